// The blocks of UTF-16 unit counts behind the editing area's accessible text.
#include "vcl/MemoUnitIndex.h"

#include <algorithm>
#include <string>

namespace {

// Small enough that scanning one block is cheap next to a keystroke, large
// enough that shifting the blocks after an edit is too.
constexpr std::size_t BlockBytes = 16 * 1024;

} // namespace

TMemoUnitIndex::TMemoUnitIndex(const core::TextBuffer& buffer) : FBuffer(buffer), FReader(buffer.GetCodePage()) {}

std::size_t TMemoUnitIndex::CountUnits(std::size_t from, std::size_t to) const
{
    if (to <= from)
        return 0;
    const std::string text = FBuffer.Substr(from, to - from);
    const std::string_view view(text);
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < view.size();) {
        std::size_t length = 1;
        const char32_t ch = FReader.Read(view.substr(pos), length);
        units += ch >= 0x10000 ? 2 : 1;
        pos += std::max<std::size_t>(1, length);
    }
    return units;
}

void TMemoUnitIndex::Cut(std::size_t from, std::size_t to, std::vector<TBlock>& out) const
{
    std::size_t start = from;
    do {
        std::size_t end = to;
        if (to - start > 2 * BlockBytes)
            end = std::max(start + 1, FBuffer.Snap(start + BlockBytes));
        out.push_back(TBlock{start, CountUnits(start, end)});
        start = end;
    } while (start < to);
}

void TMemoUnitIndex::Build()
{
    FBlocks.clear();
    Cut(0, FBuffer.Length(), FBlocks);
    FPrefixValid = 0;
    FBuilt = true;
}

void TMemoUnitIndex::UpdatePrefix()
{
    if (!FBuilt)
        Build();
    FPrefix.resize(FBlocks.size());
    for (std::size_t k = FPrefixValid; k < FBlocks.size(); ++k)
        FPrefix[k] = k == 0 ? 0 : FPrefix[k - 1] + FBlocks[k - 1].Units;
    FPrefixValid = FBlocks.size();
}

std::size_t TMemoUnitIndex::BlockEnd(std::size_t index) const
{
    return index + 1 < FBlocks.size() ? FBlocks[index + 1].Start : FBuffer.Length();
}

std::size_t TMemoUnitIndex::BlockOf(std::size_t bytePos) const
{
    const auto after = std::upper_bound(FBlocks.begin(), FBlocks.end(), bytePos,
                                        [](std::size_t pos, const TBlock& block) { return pos < block.Start; });
    return after == FBlocks.begin() ? 0 : static_cast<std::size_t>(after - FBlocks.begin()) - 1;
}

std::size_t TMemoUnitIndex::TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    if (!FBuilt)
        return 0;
    const std::size_t oldLength = FBuffer.Length() + removed - inserted;
    // The blocks that held the removed bytes (and the block where the insertion
    // lands) become one range, counted again; the blocks after it only move.
    const std::size_t first = BlockOf(pos);
    std::size_t last = first;
    while (last + 1 < FBlocks.size() && FBlocks[last + 1].Start < pos + removed)
        ++last;
    // A character before the edit may have joined with the inserted bytes: one
    // block back is counted again as well.
    const std::size_t from = first > 0 ? first - 1 : first;
    std::size_t oldUnits = 0;
    for (std::size_t k = from; k <= last; ++k)
        oldUnits += FBlocks[k].Units;
    const std::size_t oldEnd = last + 1 < FBlocks.size() ? FBlocks[last + 1].Start : oldLength;
    const std::size_t newEnd = oldEnd - removed + inserted;
    std::vector<TBlock> fresh;
    Cut(FBlocks[from].Start, newEnd, fresh);
    std::size_t newUnits = 0;
    for (const TBlock& block : fresh)
        newUnits += block.Units;
    for (std::size_t k = last + 1; k < FBlocks.size(); ++k)
        FBlocks[k].Start = FBlocks[k].Start - removed + inserted;
    FBlocks.erase(FBlocks.begin() + static_cast<std::ptrdiff_t>(from),
                  FBlocks.begin() + static_cast<std::ptrdiff_t>(last + 1));
    FBlocks.insert(FBlocks.begin() + static_cast<std::ptrdiff_t>(from), fresh.begin(), fresh.end());
    FPrefixValid = std::min(FPrefixValid, from);
    // The units removed: the old count of the range, less what of it is still there.
    const std::size_t insertedUnits = CountUnits(pos, pos + inserted);
    const std::size_t kept = newUnits >= insertedUnits ? newUnits - insertedUnits : 0;
    return oldUnits >= kept ? oldUnits - kept : 0;
}

void TMemoUnitIndex::Removing(std::size_t pos, std::size_t removed)
{
    // Nobody reads a megabyte of deleted text aloud.
    FHasRemoved = removed <= (std::size_t(1) << 20);
    FRemoved = FHasRemoved ? FBuffer.Substr(pos, removed) : std::string();
}

std::string TMemoUnitIndex::TakeRemoved(std::size_t removed)
{
    std::string taken;
    if (FHasRemoved && FRemoved.size() == removed)
        taken.swap(FRemoved);
    FRemoved.clear();
    FHasRemoved = false;
    return taken;
}

std::size_t TMemoUnitIndex::UnitsBefore(std::size_t bytePos)
{
    UpdatePrefix();
    bytePos = std::min(bytePos, FBuffer.Length());
    const std::size_t k = BlockOf(bytePos);
    return FPrefix[k] + CountUnits(FBlocks[k].Start, bytePos);
}

std::size_t TMemoUnitIndex::TotalUnits()
{
    UpdatePrefix();
    return FPrefix.back() + FBlocks.back().Units;
}

std::size_t TMemoUnitIndex::ByteAt(std::size_t unit)
{
    UpdatePrefix();
    const auto after = std::upper_bound(FPrefix.begin(), FPrefix.end(), unit);
    const std::size_t k = after == FPrefix.begin() ? 0 : static_cast<std::size_t>(after - FPrefix.begin()) - 1;
    std::size_t units = FPrefix[k];
    const std::size_t end = BlockEnd(k);
    const std::string text = FBuffer.Substr(FBlocks[k].Start, end - FBlocks[k].Start);
    const std::string_view view(text);
    std::size_t pos = 0;
    while (pos < view.size() && units < unit) {
        std::size_t length = 1;
        const char32_t ch = FReader.Read(view.substr(pos), length);
        units += ch >= 0x10000 ? 2 : 1;
        pos += std::max<std::size_t>(1, length);
    }
    return FBlocks[k].Start + pos;
}
