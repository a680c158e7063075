// What the editing area knows about its rows, shared by the memo's own files
// (Memo.cpp, MemoPaint.cpp, MemoInputMethod.cpp) and by no one else: the font it
// measures with, the cache of advances and wrap points, the top of the view, and
// the room around the text.
#pragma once

#include "core/EditControl.h"
#include "core/WordWrap.h"
#include "vcl/Clipboard.h"
#include "vcl/QtMeasuring.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRect>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Room between the sunken border and the text.
constexpr int MemoBorderWidth = 2;
constexpr int MemoMarginLeft = 2;
constexpr int MemoMarginRight = 2;
constexpr int MemoMarginTop = 1;

// The edit control reaches the system clipboard through this, in the memo's code page.
class TMemoClipboard : public core::TClipboardPort {
public:
    explicit TMemoClipboard(const core::TCodePage& codePage) : FCodePage(codePage) {}
    bool HasText() const override { return TClipboard::HasText(); }
    void SetText(const std::string& bytes) override { TClipboard::SetAsText(bytes, FCodePage); }
    void SetSelectedText(const core::TTextBuffer& buffer, const core::TSelection& selection) override
    {
        TClipboard::SetAsText(buffer.PieceList(selection.Start(), selection.Length()), FCodePage);
    }

private:
    const core::TCodePage& FCodePage;
};

// The top of the view is kept as the start of the first visible row (a logical
// line and a row within it, both found from that byte offset), never as a pixel
// offset over the whole text.
class TMemoView {
public:
    explicit TMemoView(const core::TTextBuffer& buffer)
        : Advances(Measurer), Layout(buffer, Advances, &RowLayout), Clipboard(buffer.GetCodePage())
    {
    }

    void SetFont(const QFont& font)
    {
        Font = font;
        // Wrap points are measured one character at a time; drawing without
        // kerning keeps the painted text exactly where the caret expects it.
        Font.setKerning(false);
        Measurer.SetFont(Font);
        RowLayout.SetFont(Font);
        Advances.Reset();
        Layout.Invalidate();
        const QFontMetricsF& metrics = Measurer.Metrics();
        RowHeight = std::max(1, static_cast<int>(std::ceil(metrics.height())));
        Ascent = metrics.ascent();
        TabWidth = 8 * std::max(1.0, metrics.averageCharWidth());
    }

    QFont Font;
    TFontMeasurer Measurer;
    core::TAdvanceCache Advances;
    TQtRowLayout RowLayout;     // rows that need shaping
    core::TWrapLayout Layout;
    TMemoClipboard Clipboard;

    int RowHeight = 1;
    double Ascent = 0;
    double TabWidth = 64;
    std::size_t TopPos = 0;     // the start of the first visible row
    double ScrollX = 0;         // without word wrap, how far the view has moved right

    // What the screen shows once the updates asked for so far are painted, so
    // that a change repaints only the rows it changes. Valid only while the view
    // stays where it was (its top, its sideways scroll, its width); a full paint
    // records it afresh.
    struct TShownRow {
        std::size_t Start = 0;
        std::size_t End = 0;
    };
    bool ShownValid = false;
    std::vector<TShownRow> ShownRows;   // the rows on screen, top to bottom
    std::vector<TShownRow> ScratchRows; // the rows after a change, to compare with them
    std::size_t ShownTop = 0;
    double ShownScrollX = 0;
    QRect ShownArea;
    std::size_t ShownSelStart = 0;      // the selection as drawn; empty when it is not shown
    std::size_t ShownSelEnd = 0;
    QRect ShownPreeditBand;             // the row that shows the pre-edit text, if any
    // Where the caret has been drawn and not painted over since: what turning it
    // off or moving it must repaint.
    QRegion CaretDrawn;
    // Rows drawn since the memo was made: what a test counts to see that a
    // change repaints only what it must.
    std::uint64_t RowsPainted = 0;
};
