// The view of the editing area, private to the memo's files: the font it
// measures with, the cache of advances and wrap points, the top of the view and
// how far it has moved sideways, the room around the text, and what the screen
// shows. Every question of geometry is answered here (which rows are on screen,
// where a position is drawn, which position a point hits) from the buffer and
// the widget's rectangle alone; the view calls nothing of the memo.
#pragma once

#include "core/CaretMotion.h"
#include "core/TextBuffer.h"
#include "core/WordWrap.h"
#include "vcl/QtMeasuring.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class QWidget;

// Room between the sunken border and the text.
constexpr int MemoBorderWidth = 2;
constexpr int MemoMarginLeft = 2;
constexpr int MemoMarginRight = 2;
constexpr int MemoMarginTop = 1;

// The top of the view is kept as the start of the first visible row (a logical
// line and a row within it, both found from that byte offset), never as a pixel
// offset over the whole text.
//
// The geometry queries are const. What they bring up to date on the way (the
// wrap cache, the advances measured, the top snapped to the start of the row
// that holds it, the rows gathered to compare with the screen) is a cache: it
// changes no answer that any query gives, and so it is no part of the view's
// visible state, which is why it is mutable here.
class TMemoView {
public:
    using TRow = core::TWrapLayout::TRow;

    // A row as the screen shows it.
    struct TShownRow {
        std::size_t Start = 0;
        std::size_t End = 0;
    };

    // What one paint drew, for the view to record.
    struct TPainted {
        bool Whole = false;                // the whole area was painted
        std::vector<TShownRow> Rows;       // then: the rows drawn, top to bottom
        QRect Caret;                       // where the caret was drawn; null when it was not
    };

    // The view fills area, whose rectangle it reads; the memo owns the view, the
    // buffer and the area, and they outlive it.
    TMemoView(const core::TTextBuffer& buffer, const QWidget& area);
    TMemoView(const TMemoView&) = delete;
    TMemoView& operator=(const TMemoView&) = delete;

    // --- The font and the measuring

    // Drawing without kerning keeps the painted text exactly where the caret
    // expects it. Forgets every advance and wrap point.
    void SetFont(const QFont& font);
    const QFont& Font() const { return FFont; }
    const TFontMeasurer& Measurer() const { return FMeasurer; }
    const TQtRowShaper& RowShaper() const { return FRowShaper; }
    // The advance of one character as the wrap measured it.
    double Advance(char32_t ch) const { return FAdvances.Advance(ch); }
    int RowHeight() const { return FRowHeight; }
    double Ascent() const { return FAscent; }
    double TabWidth() const { return FTabWidth; }
    // For tests: rows are laid out through rowShaper (null: the view's own).
    void SetRowShaper(const core::TRowShaper* rowShaper);
    std::uint64_t RowsWrapped() const { return FLayout.RowsWrapped(); }

    // --- Where the view stands

    bool WordWrap() const { return FWordWrap; }
    // Also puts the view back at its left edge.
    void SetWordWrap(bool value);
    double ScrollX() const { return FScrollX; }
    // The start of the first visible row.
    std::size_t Top() const { return FTopPos; }
    // Back to the start of the text (after the whole text was replaced).
    void Home();
    // After a change of the text: the wrap cache follows, and so does the top,
    // which stays on the text it shows.
    void TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted);
    // Brings the caret's row (and, without word wrap, its column) into view.
    void ShowCaret(const core::TCaretPlace& place);
    // Moves the top by rows (up when negative), no further than the text goes;
    // true when it moved.
    bool ScrollRows(long rows);

    // --- Geometry

    // The wrap layout with the current width, tab stops and wrap setting.
    core::TWrapLayout& Layout() const;
    // The widget's rectangle inside the border.
    QRect InnerRect() const;
    // The area the text is laid out in (inside the border and the margin).
    QRect TextRect() const;
    TRow TopRow() const;
    // Rows that fit the area completely (at least one).
    int FullRows() const;
    // The row's place from the top of the view, -1 when it is not shown.
    int RowOnScreen(const TRow& row) const;
    // A one-pixel-wide rectangle at pos in row (shifted right by extraX), null
    // when the row is not on screen.
    QRect RectInRow(const TRow& row, std::size_t pos, double extraX) const;
    QRect RectOfPos(std::size_t pos, double extraX = 0) const;
    // The caret's rectangle, shifted right by extraX (the pre-edit text before
    // the method's cursor).
    QRect CaretRect(const core::TCaretPlace& place, double extraX) const;
    // The byte position nearest to a point.
    std::size_t PositionAt(const QPoint& point) const;
    // The byte offsets at which the rows on screen begin, top to bottom.
    std::vector<std::size_t> VisibleRowStarts() const;
    // The wrapped row that holds pos as [its first byte, its end).
    std::pair<std::size_t, std::size_t> RowOfPos(std::size_t pos) const;
    // The band of the index-th row from the top, across the inner rectangle.
    QRect RowBand(std::size_t index) const;
    // The band of the rows that show pre-edit text at the caret: a plain row
    // shows it in the row that holds the caret's byte, a shaped one in the
    // caret's row; both, where they differ.
    QRect PreeditBand(const core::TCaretPlace& place) const;

    // --- What the screen shows
    //
    // What the screen shows once the updates asked for so far are painted, so
    // that a change repaints only the rows it changes. Valid only while the view
    // stays where it was (its top, its sideways scroll, its width); a paint of
    // the whole area records it afresh. Each change returns the region to
    // repaint.

    // Whether the shown rows still stand where the view is now.
    bool ShownRowsValid() const;
    bool ShownValid() const { return FShownValid; }
    // Everything will be painted again.
    void ForgetShown() { FShownValid = false; }
    // Records a paint of region: the rows and the selection drawn when it was
    // the whole area, and where the caret is drawn now.
    void Painted(TPainted&& painted, const QRegion& region, std::size_t selStart, std::size_t selEnd,
                 const QRect& preeditBand);
    // After a change of the text, while the shown rows are valid: the rows on
    // screen that differ from those shown, each moved by the edit.
    QRegion TextChangeRegion(std::size_t pos, std::size_t removed, std::size_t inserted);
    // After a move of the caret or the selection (drawn as [start, end), empty
    // when it is not shown): the rows whose selection changed and the pre-edit
    // text's band before and now.
    QRegion SelectionRegion(std::size_t start, std::size_t end, const QRect& preeditBand);
    // Where the caret has been drawn and not painted over since: what turning it
    // off or moving it must repaint.
    const QRegion& CaretDrawn() const { return FCaretDrawn; }

private:
    // The rows on screen now, into FScratchRows.
    void CollectShownRows() const;
    void AddBytes(QRegion& region, std::size_t from, std::size_t to) const;

    const core::TTextBuffer& FBuffer;
    const QWidget& FArea;

    QFont FFont;
    TFontMeasurer FMeasurer;
    mutable core::TAdvanceCache FAdvances;
    TQtRowShaper FRowShaper;     // rows that need shaping
    mutable core::TWrapLayout FLayout;

    int FRowHeight = 1;
    double FAscent = 0;
    double FTabWidth = 64;
    bool FWordWrap = true;
    // The start of the first visible row; a query may snap it to the start of the
    // row that holds it (after an edit at the top), which names the same row.
    mutable std::size_t FTopPos = 0;
    double FScrollX = 0;         // without word wrap, how far the view has moved right

    bool FShownValid = false;
    std::vector<TShownRow> FShownRows;           // the rows on screen, top to bottom
    mutable std::vector<TShownRow> FScratchRows; // the rows after a change, to compare with them
    std::size_t FShownTop = 0;
    double FShownScrollX = 0;
    QRect FShownArea;
    std::size_t FShownSelStart = 0;      // the selection as drawn; empty when it is not shown
    std::size_t FShownSelEnd = 0;
    QRect FShownPreeditBand;             // the row that shows the pre-edit text, if any
    QRegion FCaretDrawn;
};
