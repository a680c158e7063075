// The painting of the editing area: the sunken border, the rows on screen (plain
// rows measured a character at a time, shaped rows drawn from the very layout
// they were measured on), the selection, the caret and the input method's
// pre-edit text.
#include "vcl/Memo.h"

#include "core/CaretMotion.h"
#include "core/RowLayout.h"
#include "core/WordWrap.h"
#include "vcl/MemoView.h"

#include <QPaintEvent>
#include <QPainter>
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

void TMemo::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    TMemoView& view = *FView;
    const QPalette& pal = palette();
    const QRect whole = rect();
    const QRegion& region = event->region();
    const QRect bounds = region.boundingRect();
    // Qt clips the painter to the region asked for; what lies outside it is
    // neither filled nor drawn.
    painter.fillRect(bounds & whole, ColorToQColor(FColor, pal));
    PaintBorder(painter, whole, pal);

    const QRect inner = whole.adjusted(MemoBorderWidth, MemoBorderWidth, -MemoBorderWidth, -MemoBorderWidth);
    painter.setClipRect(inner);
    painter.setFont(view.Font);

    // A paint of the whole area records what it shows, so that the next change
    // compares with it; any other paint draws only the rows that meet its
    // region. At a scale that is not whole, a device pixel may straddle the
    // line between two rows: the rows beside the region are drawn too then,
    // clipped to the region, so that the pixel gets what a whole paint gives it.
    const bool all = (QRegion(inner) - region).isEmpty();
    const qreal ratio = devicePixelRatioF();
    const int reach = std::floor(ratio) == ratio ? 0 : 1;
    const int regionBottom = bounds.bottom() + reach;
    if (all)
        view.ShownRows.clear();

    core::TWrapLayout& layout = Layout();
    core::TWrapLayout::TRow row = TopRow();
    const QRect area = TextRect();
    for (int y = area.top(); y <= inner.bottom(); y += view.RowHeight) {
        if (y > regionBottom && !all)
            break;
        if (all || region.intersects(QRect(inner.left(), y - reach, inner.width(), view.RowHeight + 2 * reach)))
            PaintRow(painter, row, y);
        if (all)
            view.ShownRows.push_back({row.Start, row.End});
        if (!layout.NextRow(row, row))
            break;
    }

    view.CaretDrawn -= region;
    if (hasFocus() && FCaretOn) {
        const QRect caret = CaretRect();
        if (!caret.isNull() && region.intersects(caret)) {
            painter.fillRect(caret, ColorToQColor(FFont.Color(), pal));
            view.CaretDrawn += region & caret.adjusted(-1, 0, 1, 0);
        }
    }

    if (all) {
        view.ShownValid = true;
        view.ShownTop = view.TopPos;
        view.ShownScrollX = view.ScrollX;
        view.ShownArea = area;
        const bool selection = SelectionShown() && FBuffer.SelLength() > 0;
        view.ShownSelStart = selection ? FBuffer.SelStart() : 0;
        view.ShownSelEnd = selection ? FBuffer.SelStart() + FBuffer.SelLength() : 0;
        view.ShownPreeditBand = PreeditBand();
    }
}

void TMemo::PaintRow(QPainter& painter, const core::TWrapLayout::TRow& row, int y)
{
    ++FView->RowsPainted;
    core::TWrapLayout& layout = Layout();
    // A row that needed shaping was laid out by the row layout that measured it:
    // its glyphs are drawn shaped and in visual order, the selection over whole
    // glyphs. Any other row is drawn a character at a time, as the wrap measured it.
    // A shaped row comes decoded and laid out with its glyphs, once per change.
    const std::shared_ptr<const core::TShownRow> shown = layout.Shown(row);
    const bool shaped = shown != nullptr;
    const QPalette& pal = palette();
    std::u16string plainUnits;
    std::vector<std::uint32_t> plainOffsets;
    if (!shaped)
        core::DecodeShown(FBuffer.Substr(row.Start, row.End - row.Start), FBuffer.GetCodePage(), plainUnits,
                          plainOffsets);
    const std::u16string& units = shaped ? shown->Units : plainUnits;
    const std::vector<std::uint32_t>& offsets = shaped ? shown->Offsets : plainOffsets;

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
        FView->RowLayout.DrawRow(painter, *shown, FView->TabWidth, left, baseline, y, FView->RowHeight,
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

// --- What to repaint ---------------------------------------------------------------------

std::uint64_t TMemo::RowsPainted() const
{
    return FView->RowsPainted;
}

std::uint64_t TMemo::RowsDecoded() const
{
    return FView->Layout.RowsDecoded();
}

void TMemo::UpdateAll()
{
    FView->ShownValid = false;
    update();
}

bool TMemo::ShownRowsValid() const
{
    const TMemoView& view = *FView;
    return view.ShownValid && view.ShownTop == view.TopPos && view.ShownScrollX == view.ScrollX &&
           view.ShownArea == TextRect();
}

void TMemo::CollectShownRows() const
{
    std::vector<TMemoView::TShownRow>& rows = FView->ScratchRows;
    rows.clear();
    core::TWrapLayout& layout = Layout();
    core::TWrapLayout::TRow row = TopRow();
    const int bottom = rect().bottom() - MemoBorderWidth;
    for (int y = TextRect().top(); y <= bottom; y += FView->RowHeight) {
        rows.push_back({row.Start, row.End});
        if (!layout.NextRow(row, row))
            break;
    }
}

QRect TMemo::RowBand(std::size_t index) const
{
    const QRect inner = rect().adjusted(MemoBorderWidth, MemoBorderWidth, -MemoBorderWidth, -MemoBorderWidth);
    const int y = TextRect().top() + static_cast<int>(index) * FView->RowHeight;
    return QRect(inner.left(), y, inner.width(), FView->RowHeight) & inner;
}

QRect TMemo::CaretCell() const
{
    const QRect caret = CaretRect();
    return caret.isNull() ? QRect() : caret.adjusted(-1, 0, 1, 0);
}

QRect TMemo::PreeditBand() const
{
    if (FPreedit.isEmpty())
        return QRect();
    // A plain row shows it in the row that holds the caret's byte, a shaped one
    // in the caret's row: both, where they differ.
    core::TWrapLayout& layout = Layout();
    QRect band;
    for (const core::TWrapLayout::TRow& row : {core::CaretRow(layout, CaretPlace()), layout.RowOf(FBuffer.Caret())}) {
        const int index = RowOnScreen(row);
        if (index >= 0)
            band |= RowBand(static_cast<std::size_t>(index));
    }
    return band;
}

void TMemo::UpdateBytes(std::size_t from, std::size_t to)
{
    if (from >= to)
        return;
    const std::vector<TMemoView::TShownRow>& rows = FView->ShownRows;
    for (std::size_t index = 0; index < rows.size(); ++index)
        if (rows[index].Start < to && from < rows[index].End)
            update(RowBand(index));
}

void TMemo::UpdateTextChange(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    TMemoView& view = *FView;
    if (!view.ShownValid || !isVisible()) {
        UpdateAll();
        return;
    }
    // The rows on screen now, against those shown before, each moved by the
    // edit: a row wholly before the edit stands where it starts and ends at the
    // same bytes, one wholly after it where both moved by the change in length.
    // Where the new rows meet the old ones again, the rows below are the old
    // ones and are not repainted; where a row was added or taken away, every
    // row below has moved and is.
    CollectShownRows();
    const std::vector<TMemoView::TShownRow>& was = view.ShownRows;
    const std::vector<TMemoView::TShownRow>& now = view.ScratchRows;
    const std::size_t removedEnd = pos + removed;
    QRegion changed;
    for (std::size_t index = 0; index < std::max(was.size(), now.size()); ++index) {
        bool same = index < was.size() && index < now.size();
        if (same) {
            const TMemoView::TShownRow& before = was[index];
            const TMemoView::TShownRow& after = now[index];
            if (before.End <= pos)
                same = after.Start == before.Start && after.End == before.End;
            else if (before.Start >= removedEnd)
                same = after.Start == before.Start - removed + inserted && after.End == before.End - removed + inserted;
            else
                same = false;
        }
        if (!same)
            changed += RowBand(index);
    }
    std::swap(view.ShownRows, view.ScratchRows);
    view.ShownTop = view.TopPos;
    // The selection drawn moves with the text it covers.
    const auto moved = [&](std::size_t at) {
        return at <= pos ? at : at >= removedEnd ? at - removed + inserted : pos;
    };
    view.ShownSelStart = moved(view.ShownSelStart);
    view.ShownSelEnd = moved(view.ShownSelEnd);
    update(changed);
}

void TMemo::UpdateCaretAndSelection()
{
    TMemoView& view = *FView;
    if (!isVisible() || !ShownRowsValid()) {
        UpdateAll();
        return;
    }
    // The rows where the selection begins or ends differently from what they
    // show; a shaped row is drawn whole, its fill over whole clusters.
    const bool selection = SelectionShown() && FBuffer.SelLength() > 0;
    const std::size_t start = selection ? FBuffer.SelStart() : 0;
    const std::size_t end = selection ? FBuffer.SelStart() + FBuffer.SelLength() : 0;
    const std::size_t shownStart = view.ShownSelStart;
    const std::size_t shownEnd = view.ShownSelEnd;
    if (start != shownStart || end != shownEnd) {
        if (shownStart < shownEnd && start < end && start < shownEnd && shownStart < end) {
            UpdateBytes(std::min(start, shownStart), std::max(start, shownStart));
            UpdateBytes(std::min(end, shownEnd), std::max(end, shownEnd));
        } else {
            UpdateBytes(shownStart, shownEnd);
            UpdateBytes(start, end);
        }
        view.ShownSelStart = start;
        view.ShownSelEnd = end;
    }
    // The pre-edit text may have changed wherever it is shown, before and now.
    const QRect band = PreeditBand();
    if (!view.ShownPreeditBand.isNull())
        update(view.ShownPreeditBand);
    if (!band.isNull())
        update(band);
    view.ShownPreeditBand = band;
    UpdateCaret();
}

void TMemo::UpdateCaret()
{
    update(FView->CaretDrawn);
    const QRect cell = CaretCell();
    if (!cell.isNull())
        update(cell);
}
