// The rows of a whole text wrapped from scratch, for the tests and the fuzz target
// to compare the cache of wrap points with: every logical line (lines end at CR LF)
// cut into rows from its own start by the row-breaking rule in its plainest form,
// written here again from its description, with no cache, no checkpoint, no fast
// path and nothing of the editor's own breaking code:
// - a row takes characters while they fit the width (the first always does);
// - it breaks after its last space or tab, or, when it has none, before the
//   character that does not fit;
// - spaces and tabs may hang past the edge, up to one more width;
// - a tab advances to the next multiple of the tab width from the row's left edge;
// - no row holds more than core::MaxRowBytes bytes;
// - without wrapping only that byte limit ends a row.
// Characters are decoded by the code page, an undecodable byte as U+FFFD, and are
// as wide as the measurer says, in single precision as the editing area keeps them.
#pragma once

#include "core/CodePage.h"
#include "core/RowLayout.h"
#include "core/WordWrap.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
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

// One decoded character of a line: where it starts and what it is.
struct TPlainChar {
    std::size_t Start = 0;
    char32_t Code = 0;
};

inline std::vector<TPlainChar> PlainChars(std::string_view line, const core::TCodePage& codePage)
{
    std::u16string units;
    std::vector<std::uint32_t> offsets;
    core::DecodeShown(line, codePage, units, offsets);
    std::vector<TPlainChar> chars;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t code = units[i];
        const std::size_t start = offsets[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        chars.push_back({start, code});
    }
    return chars;
}

// The length of the row that starts at chars[first] of a line of lineLength bytes.
inline std::size_t PlainRowLength(const std::vector<TPlainChar>& chars, std::size_t first, std::size_t lineLength,
                                  const core::TWrapParams& params, const core::TTextMeasurer& measurer)
{
    const double width = params.Wrap ? params.Width : std::numeric_limits<double>::infinity();
    const double tab = params.TabWidth > 0 ? params.TabWidth : 1;
    const std::size_t rowStart = chars[first].Start;
    double x = 0;
    std::size_t breakAfter = 0;   // the row's length after its last space or tab
    for (std::size_t i = first; i < chars.size(); ++i) {
        const std::size_t at = chars[i].Start - rowStart;
        const std::size_t next = (i + 1 < chars.size() ? chars[i + 1].Start : lineLength) - rowStart;
        if (at >= core::MaxRowBytes)
            return at;
        const char32_t code = chars[i].Code;
        const bool blank = code == U' ' || code == U'\t';
        const double advance = code == U'\t' ? (std::floor(x / tab) + 1) * tab - x
                                             : static_cast<float>(measurer.CharAdvance(code));
        if (at > 0 && x + advance > width) {
            if (!blank)
                return breakAfter > 0 ? breakAfter : at;
            if (x + advance > 2 * width)
                return at;
        }
        x += advance;
        if (blank)
            breakAfter = next;
    }
    return lineLength - rowStart;
}

inline std::vector<TWrapRow> WrapFromScratch(std::string_view text, const core::TWrapParams& params,
                                             const core::TTextMeasurer& measurer, const core::TCodePage& codePage)
{
    std::vector<TWrapRow> rows;
    std::size_t line = 0;
    std::size_t lineStart = 0;
    for (;;) {
        const std::size_t found = text.find("\r\n", lineStart);
        const std::size_t lineEnd = found == std::string_view::npos ? text.size() : found;
        const std::string_view lineText = text.substr(lineStart, lineEnd - lineStart);
        const std::vector<TPlainChar> chars = PlainChars(lineText, codePage);
        std::size_t index = 0;
        std::size_t first = 0;
        if (chars.empty())
            rows.push_back({line, index++, lineStart, lineStart, false});
        while (first < chars.size()) {
            const std::size_t start = chars[first].Start;
            const std::size_t length = PlainRowLength(chars, first, lineText.size(), params, measurer);
            rows.push_back({line, index++, lineStart + start, lineStart + start + length, false});
            if (length == 0)
                break;   // a row that takes nothing would never end; the comparison shows it
            while (first < chars.size() && chars[first].Start < start + length)
                ++first;
        }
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
