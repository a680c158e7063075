// The index over the text buffer's blocks: per-block counts of bytes, line breaks
// and characters in Fenwick trees, searched by prefix sums.
#include "core/LineIndex.h"

#include <utility>

namespace core {

namespace {

std::size_t LowBit(std::size_t i) { return i & (~i + 1); }

TBlockCounts Minus(const TBlockCounts& a, const TBlockCounts& b)
{
    return TBlockCounts{a.Bytes - b.Bytes, a.Breaks - b.Breaks, a.Chars - b.Chars};
}

} // namespace

void TLineIndex::Assign(std::vector<TBlockCounts> blocks)
{
    FBlocks = std::move(blocks);
    Rebuild();
}

void TLineIndex::Rebuild()
{
    // The linear construction: each node passes its sum on to its parent.
    std::vector<TBlockCounts> tree(FBlocks.size() + 1);
    TBlockCounts total;
    for (std::size_t i = 1; i <= FBlocks.size(); ++i) {
        tree[i] += FBlocks[i - 1];
        total += FBlocks[i - 1];
        const std::size_t parent = i + LowBit(i);
        if (parent <= FBlocks.size())
            tree[parent] += tree[i];
    }
    FTree.swap(tree);
    FTotal = total;
}

void TLineIndex::Set(std::size_t block, const TBlockCounts& counts)
{
    const TBlockCounts old = FBlocks[block];
    if (old == counts)
        return;
    FBlocks[block] = counts;
    // Unsigned arithmetic wraps, so adding the difference works both ways.
    const TBlockCounts delta = Minus(counts, old);
    for (std::size_t i = block + 1; i < FTree.size(); i += LowBit(i))
        FTree[i] += delta;
    FTotal += delta;
}

void TLineIndex::Replace(std::size_t first, std::size_t count, const std::vector<TBlockCounts>& blocks)
{
    const auto at = FBlocks.begin() + static_cast<std::ptrdiff_t>(first);
    FBlocks.erase(at, at + static_cast<std::ptrdiff_t>(count));
    FBlocks.insert(FBlocks.begin() + static_cast<std::ptrdiff_t>(first), blocks.begin(), blocks.end());
    Rebuild();
}

TBlockCounts TLineIndex::Before(std::size_t block) const
{
    TBlockCounts sum;
    for (std::size_t i = block; i > 0; i -= LowBit(i))
        sum += FTree[i];
    return sum;
}

// Descends the tree to the last block whose prefix sum (the blocks before it) of
// Field is at most target, skipping blocks where Field is zero at the end.
template <std::size_t TBlockCounts::*Field> TLineIndex::TPlace TLineIndex::Find(std::size_t target) const
{
    TPlace place;
    if (FBlocks.empty())
        return place;
    std::size_t step = 1;
    while (step * 2 < FTree.size())
        step *= 2;
    // pos ends as the number of leading blocks whose sum of Field is <= target.
    std::size_t pos = 0;
    for (; step > 0; step /= 2) {
        const std::size_t next = pos + step;
        if (next < FTree.size() && FTree[next].*Field <= target) {
            pos = next;
            place.Before += FTree[next];
            target -= FTree[next].*Field;
        }
    }
    // pos blocks lie wholly at or before target; the block holding it is the next
    // one, unless target is at or beyond the total.
    if (pos >= FBlocks.size()) {
        place.Block = FBlocks.size() - 1;
        place.Before = Minus(FTotal, FBlocks.back());
        return place;
    }
    place.Block = pos;
    return place;
}

TLineIndex::TPlace TLineIndex::BlockOfByte(std::size_t pos) const { return Find<&TBlockCounts::Bytes>(pos); }

TLineIndex::TPlace TLineIndex::BlockOfBreak(std::size_t k) const { return Find<&TBlockCounts::Breaks>(k); }

TLineIndex::TPlace TLineIndex::BlockOfChar(std::size_t c) const { return Find<&TBlockCounts::Chars>(c); }

} // namespace core
