// Tests of the block index on its own: its prefix sums and its three searches
// against a plain walk over the blocks, after random changes of counts, inserted and
// removed blocks, with empty blocks and blocks of a single byte among them.
#include "core/LineIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using core::TBlockCounts;
using core::TLineIndex;

// The block holding unit k of a field by walking: the first block whose running sum
// passes k, or the last one.
template <std::size_t TBlockCounts::*Field>
TLineIndex::TPlace Walk(const std::vector<TBlockCounts>& blocks, std::size_t k)
{
    TLineIndex::TPlace place;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (place.Before.*Field + blocks[i].*Field > k || i + 1 == blocks.size()) {
            place.Block = i;
            return place;
        }
        place.Before += blocks[i];
    }
    return place;
}

void ExpectMatches(const TLineIndex& index, const std::vector<TBlockCounts>& blocks)
{
    ASSERT_EQ(index.BlockCount(), blocks.size());
    TBlockCounts sum;
    for (std::size_t i = 0; i <= blocks.size(); ++i) {
        ASSERT_EQ(index.Before(i), sum) << "before block " << i;
        if (i < blocks.size()) {
            ASSERT_EQ(index.Block(i), blocks[i]);
            sum += blocks[i];
        }
    }
    ASSERT_EQ(index.Total(), sum);
    // Every unit of every field, and one past the end of each.
    for (std::size_t k = 0; k <= sum.Bytes; ++k) {
        const auto got = index.BlockOfByte(k), want = Walk<&TBlockCounts::Bytes>(blocks, k);
        ASSERT_EQ(got.Block, want.Block) << "byte " << k;
        ASSERT_EQ(got.Before, want.Before) << "byte " << k;
    }
    for (std::size_t k = 0; k <= sum.Breaks; ++k) {
        const auto got = index.BlockOfBreak(k), want = Walk<&TBlockCounts::Breaks>(blocks, k);
        ASSERT_EQ(got.Block, want.Block) << "break " << k;
        ASSERT_EQ(got.Before, want.Before) << "break " << k;
    }
    for (std::size_t k = 0; k <= sum.Chars; ++k) {
        const auto got = index.BlockOfChar(k), want = Walk<&TBlockCounts::Chars>(blocks, k);
        ASSERT_EQ(got.Block, want.Block) << "char " << k;
        ASSERT_EQ(got.Before, want.Before) << "char " << k;
    }
}

TEST(LineIndex, FindsTheBlockOfEveryByteBreakAndCharacter)
{
    // Empty blocks and blocks without breaks sit between the others: a search must
    // pass over them to the block that really holds the unit.
    const std::vector<TBlockCounts> blocks = {
        {3, 1, 3}, {0, 0, 0}, {1, 0, 1}, {5, 2, 4}, {0, 0, 0}, {2, 0, 1}, {4, 3, 4},
    };
    TLineIndex index;
    index.Assign(blocks);
    ExpectMatches(index, blocks);
    EXPECT_EQ(index.BlockOfByte(3).Block, 2u);   // the empty block 1 is passed over
    EXPECT_EQ(index.BlockOfBreak(1).Block, 3u);
    EXPECT_EQ(index.BlockOfByte(15).Block, 6u);  // the end of the text: the last block
}

TEST(LineIndex, ASingleEmptyBlockHoldsTheEmptyText)
{
    TLineIndex index;
    index.Assign({TBlockCounts{}});
    EXPECT_EQ(index.BlockOfByte(0).Block, 0u);
    EXPECT_EQ(index.BlockOfBreak(0).Block, 0u);
    EXPECT_EQ(index.Total(), TBlockCounts{});
}

TEST(LineIndex, StaysExactUnderRandomChangesOfBlocks)
{
    std::mt19937 random(4711);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    auto randomBlock = [&] {
        const std::size_t bytes = below(3) == 0 ? 0 : below(6);
        const std::size_t breaks = bytes / 2 == 0 ? 0 : below(bytes / 2);
        return TBlockCounts{bytes, breaks, bytes - below(bytes / 2)};
    };
    std::vector<TBlockCounts> blocks = {randomBlock()};
    TLineIndex index;
    index.Assign(blocks);
    for (int step = 0; step < 600; ++step) {
        const std::size_t kind = below(3);
        if (kind <= 1 || blocks.size() < 2) {
            // A block splits: one replaced by up to three.
            const std::size_t at = below(blocks.size() - 1);
            std::vector<TBlockCounts> fresh;
            for (std::size_t n = 1 + below(2); n > 0; --n)
                fresh.push_back(randomBlock());
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), fresh.begin(), fresh.end());
            index.Replace(at, 1, fresh);
        } else if (kind == 2) {
            // Two neighbours merge into one.
            const std::size_t at = below(blocks.size() - 2);
            TBlockCounts merged = blocks[at];
            merged += blocks[at + 1];
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at),
                         blocks.begin() + static_cast<std::ptrdiff_t>(at) + 2);
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), merged);
            index.Replace(at, 2, {merged});
        } else {
            // An edit inside one block, which may also shrink it.
            const std::size_t at = below(blocks.size() - 1);
            blocks[at] = randomBlock();
            index.Set(at, blocks[at]);
        }
        ExpectMatches(index, blocks);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(blocks.size(), 20u);
}

} // namespace
