// The rows of a whole text wrapped from scratch, for the tests and the fuzz target
// to compare the cache of wrap points with: every logical line (lines end at CR LF)
// cut into rows from its own start by the row-breaking rule as written, with no
// cache, no checkpoint and no fast path.
#pragma once

#include "core/WordWrap.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace testref {

struct TWrapRow {
    std::size_t Line = 0;
    std::size_t Index = 0;   // its number within its line
    std::size_t Start = 0;
    std::size_t End = 0;     // the next row's start, or the line's end for its last row
    bool Last = false;       // the last row of its line
};

inline std::vector<TWrapRow> WrapFromScratch(std::string_view text, const core::TWrapParams& params,
                                             core::TAdvanceCache& advances, const core::TCharReader& reader)
{
    std::vector<TWrapRow> rows;
    std::size_t line = 0;
    std::size_t lineStart = 0;
    for (;;) {
        const std::size_t found = text.find("\r\n", lineStart);
        const std::size_t lineEnd = found == std::string_view::npos ? text.size() : found;
        std::size_t start = lineStart;
        std::size_t index = 0;
        do {
            const std::size_t length =
                core::RowLength(text.substr(start, lineEnd - start), {}, params, advances, reader);
            rows.push_back({line, index++, start, start + length, false});
            start += length;
            if (length == 0)
                break;   // a row that takes nothing would never end; the comparison shows it
        } while (start < lineEnd);
        rows.back().Last = true;
        if (found == std::string_view::npos)
            return rows;
        lineStart = found + 2;
        ++line;
    }
}

// The row that holds pos: a position at a wrap point belongs to the row it starts,
// the end of a line to its last row. Null for a position between CR and LF.
inline const TWrapRow* RowHolding(const std::vector<TWrapRow>& rows, std::size_t pos)
{
    // The last row starting at or before pos, found by halving.
    std::size_t low = 0, high = rows.size();
    while (high - low > 1) {
        const std::size_t middle = (low + high) / 2;
        (rows[middle].Start <= pos ? low : high) = middle;
    }
    const TWrapRow& row = rows[low];
    return pos < row.End || (row.Last && pos == row.End) ? &row : nullptr;
}

// Row index of line, or the line's last row for an index past it; null for a line
// that does not exist.
inline const TWrapRow* RowNumbered(const std::vector<TWrapRow>& rows, std::size_t line, std::size_t index)
{
    const TWrapRow* found = nullptr;
    for (const TWrapRow& row : rows) {
        if (row.Line > line)
            break;
        if (row.Line == line && (row.Index == index || (row.Last && row.Index < index)))
            found = &row;
    }
    return found;
}

inline bool SameRow(const core::TWrapLayout::TRow& row, const TWrapRow& expected)
{
    return row.Line == expected.Line && row.Index == expected.Index && row.Start == expected.Start &&
           row.End == expected.End && row.Last() == expected.Last;
}

} // namespace testref
