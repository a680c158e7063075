// The painting of the editing area: the sunken border, the rows on screen (plain
// rows measured a character at a time, shaped rows drawn from the very layout
// they were measured on), the selection, the caret and the input method's
// pre-edit text; and rows off screen drawn ahead into a picture nobody sees.
#include "vcl/MemoPainter.h"

#include "core/CaretMotion.h"
#include "core/RowLayout.h"
#include "core/WordWrap.h"

#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QStringView>

#include <algorithm>
#include <cmath>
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

TMemoView::TPainted TMemoPainter::Paint(QPainter& painter, const QRegion& region, const QRect& whole, double ratio,
                                        const QPalette& pal, const TMemoPaintState& state)
{
    const TMemoView& view = FView;
    TMemoView::TPainted painted;
    FLastPalette = pal;
    FLastState = state;
    FLastState.CaretOn = false;
    FLastState.Preedit.clear();
    const QRect bounds = region.boundingRect();
    // Qt clips the painter to the region asked for; what lies outside it is
    // neither filled nor drawn.
    painter.fillRect(bounds & whole, state.Background);
    PaintBorder(painter, whole, pal);

    const QRect inner = whole.adjusted(MemoBorderWidth, MemoBorderWidth, -MemoBorderWidth, -MemoBorderWidth);
    painter.setClipRect(inner);
    painter.setFont(view.Font());

    // A paint of the whole area records what it shows, so that the next change
    // compares with it; any other paint draws only the rows that meet its
    // region. At a scale that is not whole, a device pixel may straddle the
    // line between two rows: the rows beside the region are drawn too then,
    // clipped to the region, so that the pixel gets what a whole paint gives it.
    const bool all = (QRegion(inner) - region).isEmpty();
    const int reach = std::floor(ratio) == ratio ? 0 : 1;
    const int regionBottom = bounds.bottom() + reach;
    painted.Whole = all;

    core::TWrapLayout& layout = view.Layout();
    core::TWrapLayout::TRow row = view.TopRow();
    const QRect area = view.TextRect();
    const int rowHeight = view.RowHeight();
    for (int y = area.top(); y <= inner.bottom(); y += rowHeight) {
        if (y > regionBottom && !all)
            break;
        if (all || region.intersects(QRect(inner.left(), y - reach, inner.width(), rowHeight + 2 * reach))) {
            ++FRowsPainted;
            PaintRow(painter, pal, state, row, y);
        }
        if (all)
            painted.Rows.push_back({row.Start, row.End});
        if (!layout.NextRow(row, row))
            break;
    }

    if (state.CaretOn) {
        const QRect caret = view.CaretRect(state.Caret, state.CaretShift);
        if (!caret.isNull() && region.intersects(caret)) {
            painter.fillRect(caret, state.Text);
            painted.Caret = caret;
        }
    }
    return painted;
}

void TMemoPainter::PreDrawRow(QPainter& painter, const core::TWrapLayout::TRow& row)
{
    ++FRowsPreDrawn;
    const TMemoView& view = FView;
    painter.setClipRect(view.InnerRect());
    painter.setFont(view.Font());
    PaintRow(painter, FLastPalette, FLastState, row, view.TextRect().top());
}

void TMemoPainter::PaintRow(QPainter& painter, const QPalette& pal, const TMemoPaintState& state,
                            const core::TWrapLayout::TRow& row, int y)
{
    const TMemoView& view = FView;
    core::TWrapLayout& layout = view.Layout();
    // A row that needed shaping was laid out by the row shaper that measured it:
    // its glyphs are drawn shaped and in visual order, the selection over whole
    // glyphs. Any other row is drawn a character at a time, as the wrap measured it.
    // A shaped row comes decoded and laid out with its glyphs, once per change.
    const std::shared_ptr<const core::TShownRow> shown = layout.Shown(row);
    const bool shaped = shown != nullptr;
    std::u16string plainUnits;
    std::vector<std::uint32_t> plainOffsets;
    if (!shaped)
        core::DecodeShown(FBuffer.Substr(row.Start, row.End - row.Start), FBuffer.GetCodePage(), plainUnits,
                          plainOffsets);
    const std::u16string& units = shaped ? shown->Units : plainUnits;
    const std::vector<std::uint32_t>& offsets = shaped ? shown->Offsets : plainOffsets;

    const std::size_t selStart = state.SelStart;
    const std::size_t selEnd = state.SelEnd;
    const bool showSelection = selEnd > selStart;
    const QColor textColor = state.Text;
    const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor highlightText = pal.color(QPalette::Active, QPalette::HighlightedText);
    const QRect area = view.TextRect();
    const double left = area.left() - view.ScrollX();
    const double baseline = y + view.Ascent();
    const int rowHeight = view.RowHeight();
    const std::size_t caret = state.Caret.Pos;
    const QString& preedit = state.Preedit;
    // The pre-edit text is drawn over a shaped row at the caret; a plain row
    // makes room for it at the caret, pushing the rest of the row right.
    const bool preeditHere =
        !preedit.isEmpty() && (shaped ? core::CaretRow(layout, state.Caret) == row
                                      : caret >= row.Start && caret <= row.End && layout.RowOf(caret) == row);
    const double preeditWidth =
        preeditHere ? view.Measurer().TextAdvance(std::u16string_view(
                          reinterpret_cast<const char16_t*>(preedit.utf16()), static_cast<std::size_t>(preedit.size())))
                    : 0;
    double preeditX = -1;

    if (shaped) {
        const auto unitOf = [&](std::size_t pos) {
            const auto offset = static_cast<std::uint32_t>(std::clamp(pos, row.Start, row.End) - row.Start);
            return static_cast<int>(std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin());
        };
        const bool selectedHere = showSelection && selEnd > row.Start && selStart < row.End;
        painter.save();
        painter.setClipRect(QRect(area.left(), y, area.width(), rowHeight), Qt::IntersectClip);
        painter.setPen(textColor);
        view.RowShaper().DrawRow(painter, *shown, view.TabWidth(), left, baseline, y, rowHeight,
                                 selectedHere ? unitOf(selStart) : 0, selectedHere ? unitOf(selEnd) : 0, highlight,
                                 highlightText);
        painter.restore();
        if (preeditHere) {
            preeditX = layout.XOf(row, caret);
            painter.fillRect(QRectF(left + preeditX, y, preeditWidth, rowHeight), state.Background);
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
        const double rightEdge = area.right() + 1 + view.ScrollX();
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
            const double advance = tab ? core::TabAdvance(x, view.TabWidth()) : view.Advance(ch);
            const bool selected = showSelection && at >= selStart && at < selEnd;
            if (selected)
                painter.fillRect(QRectF(left + x, y, advance, rowHeight), highlight);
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
        QFont underlined = view.Font();
        underlined.setUnderline(true);
        painter.setFont(underlined);
        painter.setPen(textColor);
        painter.drawText(QPointF(left + preeditX, baseline), preedit);
        painter.setFont(view.Font());
    }
}
