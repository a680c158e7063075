// Whether the rows an editing area shows are the rows that belong there: the
// wrap reference (tests/support/WrapReference.h, the row-breaking rule written
// again from its description) cuts the logical lines around the view into rows
// from each line's own start, and the rows shown must be consecutive rows of
// that cut, with the caret among them, and no blank area where text is above or
// below. The reference takes each grapheme cluster as wide as its widest
// character, as the wrap does; clusters are found by ICU's own break iterator,
// not by the editor's rule, and widths come from the font measurer of the memo's
// font. A long line is cut a window at a time, so that the check of a 20 MB line
// holds a few hundred kilobytes; the rows of a line are kept until the text
// changes.
#pragma once

#include "../tests/support/WrapReference.h"
#include "vcl/Memo.h"
#include "vcl/QtMeasuring.h"

#include <QFontMetricsF>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace memobench {

// The measurer of the reference: each character's advance in the memo's font
// (kept, as the memo keeps it), and for a cluster of several characters (given as
// a code above Unicode's range) the advance of its widest character.
class TClusterMeasurer : public core::TTextMeasurer {
public:
    explicit TClusterMeasurer(const QFont& font) : FAdvances(0x110000, -1)
    {
        QFont unkerned = font;
        unkerned.setKerning(false);
        FFont.SetFont(unkerned);
    }
    double CharAdvance(char32_t ch) const override
    {
        if (ch >= 0x110000)
            return FClusters[ch - 0x110000];
        double& advance = FAdvances[ch];
        if (advance < 0)
            advance = FFont.CharAdvance(ch);
        return advance;
    }
    double TextAdvance(std::u16string_view text) const override { return FFont.TextAdvance(text); }
    // A code that stands for a cluster as wide as width.
    char32_t Cluster(double width) const
    {
        FClusters.push_back(width);
        return static_cast<char32_t>(0x110000 + FClusters.size() - 1);
    }
    void ForgetClusters() const { FClusters.clear(); }

private:
    TFontMeasurer FFont;
    mutable std::vector<double> FAdvances;
    mutable std::vector<double> FClusters;
};

class TScreenCheck {
public:
    struct TRow {
        std::size_t Start = 0, End = 0;
        bool Last = false;
    };

    explicit TScreenCheck(TMemo& memo) : FMemo(memo), FMeasurer(memo.Font()->ToQFont())
    {
        QFont font = memo.Font()->ToQFont();
        font.setKerning(false);
        const int rowHeight = std::max(1, static_cast<int>(std::ceil(QFontMetricsF(font).height())));
        FFullRows = std::max(1, memo.TextRect().height() / rowHeight);
        FParams.Width = std::max(1, memo.TextRect().width() - 1);
        FParams.TabWidth = 8 * std::max(1.0, QFontMetricsF(font).averageCharWidth());
        FParams.Wrap = memo.WordWrap();
    }

    // Empty when the screen is right, else what is wrong. withCaret: the caret's
    // row must be among the rows shown; afterAnEdit: the screen follows an edit,
    // not a move, and may end short of the area's bottom at the text's end.
    std::string Check(bool withCaret = true, bool afterAnEdit = false)
    {
        const core::TTextBuffer& buffer = FMemo.Buffer();
        if (buffer.Revision() != FRevision || FLines.size() > 64) {
            FLines.clear();
            FRevision = buffer.Revision();
        }
        const std::vector<std::size_t> starts = FMemo.VisibleRowStarts();
        if (starts.empty())
            return "no row is shown";
        std::size_t line = buffer.LineOfPos(starts[0]);
        std::size_t k = 0;
        for (const TRow* row; (row = RowAt(line, k)) && row->Start < starts[0];)
            ++k;
        if (!RowAt(line, k) || RowAt(line, k)->Start != starts[0])
            return "the top row starts at " + std::to_string(starts[0]) + ", where the reference starts no row";
        TRow last;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            if (!RowAt(line, k)) {
                ++line;
                if (line >= buffer.LineCount())
                    return "row " + std::to_string(i) + " is shown past the end of the text";
                k = 0;
            }
            const TRow* row = RowAt(line, k);
            if (row->Start != starts[i])
                return "row " + std::to_string(i) + " on screen starts at " + std::to_string(starts[i]) +
                       ", the reference's at " + std::to_string(row->Start);
            last = *row;
            ++k;
        }
        const bool moreBelow = RowAt(line, k) != nullptr || line + 1 < buffer.LineCount();
        if (static_cast<int>(starts.size()) < FFullRows) {
            if (moreBelow)
                return "the view stops at row " + std::to_string(starts.size()) + " where the text goes on";
            // After a move the view is full wherever the text has the rows; an
            // edit that takes rows away at the end keeps the top where it was,
            // as the platform's edit control does.
            if (starts[0] > 0 && !afterAnEdit)
                return "only " + std::to_string(starts.size()) + " of " + std::to_string(FFullRows) +
                       " rows are shown, with text above them";
        }
        if (withCaret) {
            const std::size_t caret = FMemo.Selection().Caret();
            if (caret < starts[0] || caret > last.End || (caret == last.End && !last.Last && moreBelow))
                return "the caret at " + std::to_string(caret) + " is not on screen [" + std::to_string(starts[0]) +
                       ", " + std::to_string(last.End) + ")";
        }
        return {};
    }

    int FullRows() const { return FFullRows; }

private:
    // The rows of one logical line found so far, and where the cut goes on.
    struct TLine {
        std::vector<TRow> Rows;
        std::size_t Next = 0, End = 0;
        bool Done = false;
    };

    // Row k of line, cut as far as needed; null past the line's last row.
    const TRow* RowAt(std::size_t line, std::size_t k)
    {
        auto found = FLines.find(line);
        if (found == FLines.end()) {
            TLine fresh;
            fresh.Next = FMemo.Buffer().LineStart(line);
            fresh.End = FMemo.Buffer().LineEnd(line);
            found = FLines.emplace(line, std::move(fresh)).first;
        }
        TLine& rows = found->second;
        while (k >= rows.Rows.size() && !rows.Done)
            Extend(rows);
        return k < rows.Rows.size() ? &rows.Rows[k] : nullptr;
    }

    // The characters of bytes as the code page decodes them, an undecodable byte
    // as U+FFFD. Not testref::PlainChars: it goes through core::DecodeShown,
    // which takes the low half of a surrogate pair in DC80..DCFF (the second
    // unit of U+1F480..U+1F4FF, for one) for an undecodable byte's escape.
    std::vector<testref::TPlainChar> Decoded(const std::string& bytes) const
    {
        std::u16string units;
        std::vector<std::uint32_t> offsets;
        FMemo.Buffer().GetCodePage().Decode(bytes, units, &offsets);
        std::vector<testref::TPlainChar> chars;
        chars.reserve(units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t unit = units[i];
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] < 0xE000) {
                chars.push_back({offsets[i], 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00)});
                ++i;
            } else {
                chars.push_back({offsets[i], core::IsEscapedByte(unit) ? char32_t(0xFFFD) : char32_t(unit)});
            }
        }
        return chars;
    }

    // The characters of bytes with the clusters of several characters each as one.
    std::vector<testref::TPlainChar> Clustered(const std::string& bytes)
    {
        const std::vector<testref::TPlainChar> chars = Decoded(bytes);
        FMeasurer.ForgetClusters();
        UErrorCode status = U_ZERO_ERROR;
        UText* text = utext_openUTF8(nullptr, bytes.data(), static_cast<int64_t>(bytes.size()), &status);
        UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        ubrk_setUText(breaks, text, &status);
        std::vector<testref::TPlainChar> out;
        out.reserve(chars.size());
        std::size_t i = 0;
        for (int32_t end = ubrk_next(breaks); end != UBRK_DONE && U_SUCCESS(status); end = ubrk_next(breaks)) {
            const std::size_t first = i;
            double width = 0;
            while (i < chars.size() && chars[i].Start < static_cast<std::size_t>(end)) {
                width = std::max(width, static_cast<double>(static_cast<float>(FMeasurer.CharAdvance(chars[i].Code))));
                ++i;
            }
            if (i - first == 1)
                out.push_back(chars[first]);
            else if (i > first)
                out.push_back({chars[first].Start, FMeasurer.Cluster(width)});
        }
        for (; i < chars.size(); ++i)
            out.push_back(chars[i]);
        ubrk_close(breaks);
        utext_close(text);
        return out;
    }

    // Cuts one more window of the line into rows, as the wrap reference cuts a
    // line from its start (a row never needs more than MaxRowBytes and a
    // character beyond its start, so a window's rows are whole while that much
    // of it is left).
    void Extend(TLine& line)
    {
        constexpr std::size_t Window = 512 * 1024;
        constexpr std::size_t Margin = core::MaxRowBytes + 256;
        if (line.Next == line.End) {
            if (line.Rows.empty())
                line.Rows.push_back({line.Next, line.End, true});
            line.Done = true;
            return;
        }
        const std::size_t pos = line.Next;
        const std::size_t length = std::min(Window, line.End - pos);
        const bool final = pos + length == line.End;
        const std::string bytes = FMemo.Buffer().Substr(pos, length);
        const std::vector<testref::TPlainChar> chars = Clustered(bytes);
        std::size_t first = 0;
        while (first < chars.size()) {
            if (!final && chars[first].Start + Margin > bytes.size())
                break;
            const std::size_t start = chars[first].Start;
            const std::size_t rowLength = testref::PlainRowLength(chars, first, bytes.size(), FParams, FMeasurer);
            line.Rows.push_back({pos + start, pos + start + rowLength, false});
            if (rowLength == 0)
                break;   // a row that takes nothing: the comparison shows it
            while (first < chars.size() && chars[first].Start < start + rowLength)
                ++first;
        }
        if (final || first >= chars.size() || line.Rows.back().End == line.Rows.back().Start) {
            line.Rows.back().Last = true;
            line.Rows.back().End = line.End;
            line.Done = true;
            return;
        }
        line.Next = pos + chars[first].Start;
    }

    TMemo& FMemo;
    TClusterMeasurer FMeasurer;
    core::TWrapParams FParams;
    int FFullRows = 1;
    std::uint64_t FRevision = ~std::uint64_t{0};
    std::map<std::size_t, TLine> FLines;
};

} // namespace memobench
