// The painting of the editing area: the sunken border, the rows on screen (plain
// rows measured a character at a time, shaped rows drawn from the very layout
// they were measured on), the selection, the caret and the input method's
// pre-edit text.
#include "vcl/Memo.h"

#include "core/CaretMotion.h"
#include "core/RowLayout.h"
#include "core/WordWrap.h"
#include "vcl/MemoView.h"

#include <QPainter>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The classic two-pixel sunken 3D frame around the whole widget.
void PaintBorder(QPainter& painter, const QRect& whole, const QPalette& pal)
{
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(whole.left(), whole.top(), whole.right(), whole.top());
    painter.drawLine(whole.left(), whole.top(), whole.left(), whole.bottom());
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(whole.left(), whole.bottom(), whole.right(), whole.bottom());
    painter.drawLine(whole.right(), whole.top(), whole.right(), whole.bottom());
    painter.setPen(pal.color(QPalette::Shadow));
    painter.drawLine(whole.left() + 1, whole.top() + 1, whole.right() - 1, whole.top() + 1);
    painter.drawLine(whole.left() + 1, whole.top() + 1, whole.left() + 1, whole.bottom() - 1);
    painter.setPen(pal.color(QPalette::Button));
    painter.drawLine(whole.left() + 1, whole.bottom() - 1, whole.right() - 1, whole.bottom() - 1);
    painter.drawLine(whole.right() - 1, whole.top() + 1, whole.right() - 1, whole.bottom() - 1);
}

} // namespace

void TMemo::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRect whole = rect();
    painter.fillRect(whole, ColorToQColor(FColor, pal));
    PaintBorder(painter, whole, pal);

    const QRect inner = whole.adjusted(MemoBorderWidth, MemoBorderWidth, -MemoBorderWidth, -MemoBorderWidth);
    painter.setClipRect(inner);
    painter.setFont(FView->Font);

    core::TWrapLayout& layout = Layout();
    core::TWrapLayout::TRow row = TopRow();
    const QRect area = TextRect();
    for (int y = area.top(); y <= inner.bottom(); y += FView->RowHeight) {
        PaintRow(painter, row, y);
        if (!layout.NextRow(row, row))
            break;
    }

    if (hasFocus() && FCaretOn) {
        const QRect caret = CaretRect();
        if (!caret.isNull())
            painter.fillRect(caret, ColorToQColor(FFont.Color(), pal));
    }
}

void TMemo::PaintRow(QPainter& painter, const core::TWrapLayout::TRow& row, int y)
{
    core::TWrapLayout& layout = Layout();
    // A row that needed shaping was laid out by the row layout that measured it:
    // its glyphs are drawn shaped and in visual order, the selection over whole
    // glyphs. Any other row is drawn a character at a time, as the wrap measured it.
    const bool shaped = layout.Shaped(row);
    const QPalette& pal = palette();
    std::u16string units;
    std::vector<std::uint32_t> offsets;
    core::DecodeShown(FBuffer.Substr(row.Start, row.End - row.Start), FBuffer.GetCodePage(), units, offsets);

    const std::size_t selStart = FBuffer.SelStart();
    const std::size_t selEnd = selStart + FBuffer.SelLength();
    const bool showSelection = SelectionShown() && selEnd > selStart;
    const QColor textColor = ColorToQColor(FFont.Color(), pal);
    const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor highlightText = pal.color(QPalette::Active, QPalette::HighlightedText);
    const QRect area = TextRect();
    const double left = area.left() - FView->ScrollX;
    const double baseline = y + FView->Ascent;
    const std::size_t caret = FBuffer.Caret();
    // The pre-edit text is drawn over a shaped row at the caret; a plain row
    // makes room for it at the caret, pushing the rest of the row right.
    const bool preeditHere =
        !FPreedit.isEmpty() && (shaped ? core::CaretRow(layout, CaretPlace()) == row
                                       : caret >= row.Start && caret <= row.End && layout.RowOf(caret) == row);
    const double preeditWidth = preeditHere ? PreeditWidth() : 0;
    double preeditX = -1;

    if (shaped) {
        const auto unitOf = [&](std::size_t pos) {
            const auto offset = static_cast<std::uint32_t>(std::clamp(pos, row.Start, row.End) - row.Start);
            return static_cast<int>(std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin());
        };
        const bool selectedHere = showSelection && selEnd > row.Start && selStart < row.End;
        painter.save();
        painter.setClipRect(QRect(area.left(), y, area.width(), FView->RowHeight), Qt::IntersectClip);
        painter.setPen(textColor);
        FView->RowLayout.DrawRow(painter, units, FView->TabWidth, left, baseline, y, FView->RowHeight,
                                 selectedHere ? unitOf(selStart) : 0, selectedHere ? unitOf(selEnd) : 0, highlight,
                                 highlightText);
        painter.restore();
        if (preeditHere) {
            preeditX = layout.XOf(row, caret);
            painter.fillRect(QRectF(left + preeditX, y, preeditWidth, FView->RowHeight), ColorToQColor(FColor, pal));
        }
    } else {
        // Characters are measured one by one (the wrap did the same) and drawn in
        // runs that share a colour and hold no tab.
        double x = 0;
        QString run;
        double runX = 0;
        bool runSelected = false;
        const auto flush = [&] {
            if (run.isEmpty())
                return;
            painter.setPen(runSelected ? highlightText : textColor);
            painter.drawText(QPointF(left + runX, baseline), run);
            run.clear();
        };
        const double rightEdge = area.right() + 1 + FView->ScrollX;
        std::size_t index = 0;
        while (index < units.size()) {
            const std::size_t at = row.Start + offsets[index];
            // A character beyond the first plane comes as a surrogate pair.
            std::size_t count = 1;
            char32_t ch = units[index];
            if (QChar::isHighSurrogate(ch) && index + 1 < units.size() && QChar::isLowSurrogate(units[index + 1])) {
                ch = QChar::surrogateToUcs4(units[index], units[index + 1]);
                count = 2;
            }
            if (preeditHere && at == caret && preeditX < 0) {
                flush();
                preeditX = x;
                x += preeditWidth;
            }
            const bool tab = ch == U'\t';
            const double advance = tab ? core::TabAdvance(x, FView->TabWidth) : FView->Advances.Advance(ch);
            const bool selected = showSelection && at >= selStart && at < selEnd;
            if (selected)
                painter.fillRect(QRectF(left + x, y, advance, FView->RowHeight), highlight);
            if (tab || selected != runSelected || x > rightEdge)
                flush();
            if (x > rightEdge)
                break;
            if (!tab) {
                if (run.isEmpty()) {
                    runX = x;
                    runSelected = selected;
                }
                if (count == 2)
                    run.append(QStringView(units.data() + index, 2));
                else
                    run.append(QChar(units[index]));
            }
            x += advance;
            index += count;
        }
        flush();
        if (preeditX < 0)
            preeditX = x;
    }

    if (preeditHere) {
        QFont underlined = FView->Font;
        underlined.setUnderline(true);
        painter.setFont(underlined);
        painter.setPen(textColor);
        painter.drawText(QPointF(left + preeditX, baseline), FPreedit);
        painter.setFont(FView->Font);
    }
}
