// The painter of the editing area: draws the sunken border, the rows on screen
// that meet the region asked for, the selection, the caret and the input
// method's pre-edit text, from a view it only reads and the buffer. It tells
// what it drew, for the view to record. It also draws rows off screen, as they
// will be drawn, into a picture nobody sees (see MemoPreDraw.h).
#pragma once

#include "core/CaretMotion.h"
#include "core/TextBuffer.h"
#include "vcl/MemoView.h"

#include <QColor>
#include <QPalette>
#include <QString>

#include <cstddef>
#include <cstdint>

class QPainter;
class QRegion;

// What a paint draws besides the text: the colours, the selection as it is
// drawn, the caret and the pre-edit text.
struct TMemoPaintState {
    QColor Background;
    QColor Text;
    std::size_t SelStart = 0;      // the selection drawn, [SelStart, SelEnd); empty when it is not shown
    std::size_t SelEnd = 0;
    core::TCaretPlace Caret;
    bool CaretOn = false;          // the caret is drawn (focus, and the blink's on phase)
    double CaretShift = 0;         // the pre-edit text before the method's cursor
    QString Preedit;               // shared with the input method's own (Qt shares the string)
};

class TMemoPainter {
public:
    TMemoPainter(const TMemoView& view, const core::TTextBuffer& buffer) : FView(view), FBuffer(buffer) {}

    // Paints region of the widget whose rectangle is whole, at the device pixel ratio.
    TMemoView::TPainted Paint(QPainter& painter, const QRegion& region, const QRect& whole, double ratio,
                              const QPalette& pal, const TMemoPaintState& state);
    // Rows drawn since the painter was made: what a test counts to see that a
    // change repaints only what it must.
    std::uint64_t RowsPainted() const { return FRowsPainted; }

    // Draws row where the top row of the view stands, in the colours and the
    // selection of the last paint, with neither caret nor pre-edit text: what
    // painting it will need of Qt's glyph cache and of the emoji pictures is
    // made now, wherever it will stand (a glyph is kept for where it falls
    // across a pixel, and rows differ only in their height). Counted apart
    // from the rows painted.
    void PreDrawRow(QPainter& painter, const core::TWrapLayout::TRow& row);
    std::uint64_t RowsPreDrawn() const { return FRowsPreDrawn; }

private:
    // Draws one row, plain or shaped, with its selection and any pre-edit text.
    void PaintRow(QPainter& painter, const QPalette& pal, const TMemoPaintState& state,
                  const core::TWrapLayout::TRow& row, int y);

    const TMemoView& FView;
    const core::TTextBuffer& FBuffer;
    std::uint64_t FRowsPainted = 0;
    std::uint64_t FRowsPreDrawn = 0;
    // What the last paint drew with, for the rows drawn ahead.
    QPalette FLastPalette;
    TMemoPaintState FLastState;
};
