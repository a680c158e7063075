// The view of the editing area: its measuring, where it stands, its geometry
// (rows on screen, the caret's rectangle, hit testing) and the record of what the
// screen shows, from which each change learns what to repaint.
#include "vcl/MemoView.h"

#include <QFontMetricsF>
#include <QWidget>

#include <algorithm>
#include <cmath>

TMemoView::TMemoView(const core::TTextBuffer& buffer, const QWidget& area)
    : FBuffer(buffer), FArea(area), FAdvances(FMeasurer), FLayout(buffer, FAdvances, &FRowShaper)
{
}

// --- The font and the measuring ---------------------------------------------------------

void TMemoView::SetFont(const QFont& font)
{
    FFont = font;
    // Wrap points are measured one character at a time; drawing without
    // kerning keeps the painted text exactly where the caret expects it.
    FFont.setKerning(false);
    FMeasurer.SetFont(FFont);
    FRowShaper.SetFont(FFont);
    FAdvances.Reset();
    FLayout.Invalidate();
    const QFontMetricsF& metrics = FMeasurer.Metrics();
    FRowHeight = std::max(1, static_cast<int>(std::ceil(metrics.height())));
    FAscent = metrics.ascent();
    FTabWidth = 8 * std::max(1.0, metrics.averageCharWidth());
}

void TMemoView::SetRowShaper(const core::TRowShaper* rowShaper)
{
    FLayout.SetRowShaper(rowShaper ? rowShaper : &FRowShaper);
}

// --- Where the view stands ----------------------------------------------------------------

void TMemoView::SetWordWrap(bool value)
{
    FWordWrap = value;
    FScrollX = 0;
}

void TMemoView::Home()
{
    FTopPos = 0;
    FScrollX = 0;
}

void TMemoView::TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    // The wrap layout has heard of the change already (it observes the buffer
    // ahead of the view). What the screen shows is compared with the rows after the edit only while
    // the view has not moved since.
    if (!ShownRowsValid())
        FShownValid = false;
    // The top follows the text it shows; an edit that swallows it puts it at the
    // edit. An edit that starts exactly at the top leaves the top where it is, so
    // that what was put in there is shown rather than scrolled away above the
    // view; where the top is no longer a row start then, TopRow takes the start
    // of the row that now holds it.
    std::size_t& top = FTopPos;
    if (top > pos && top >= pos + removed)
        top = top - removed + inserted;
    else if (top > pos)
        top = pos;
}

void TMemoView::ShowCaret(const core::TCaretPlace& place)
{
    core::TWrapLayout& layout = Layout();
    const TRow caretRow = core::CaretRow(layout, place);
    const int onScreen = RowOnScreen(caretRow);
    if (onScreen < 0 || onScreen >= FullRows()) {
        // The view is placed from the caret's row alone: however far the caret
        // went, no row between the old view and the new one is looked at.
        const TRow top = TopRow();
        if (caretRow.Start < top.Start) {
            FTopPos = caretRow.Start;
        } else {
            // Below the view: the caret's row becomes the last fully visible one,
            // with the rows that belong above it, however long their lines are.
            // Only the lines that reach into the screen are looked at. Of those
            // above the caret's own line only the topmost can be long (every
            // line between it and the caret's is shown whole), and the last rows
            // of that one are found in one walk from its start that leaves
            // checkpoints behind: the next look at them starts from the nearest.
            TRow row = caretRow;
            for (int index = 1; index < FullRows(); ++index)
                if (!layout.PrevRow(row, row))
                    break;
            FTopPos = row.Start;
        }
    }
    if (!FWordWrap) {
        // Without wrap the view moves sideways, by a third of its width at a time.
        const double x = layout.XOf(caretRow, place.Pos);
        const double width = TextRect().width();
        if (x < FScrollX)
            FScrollX = std::max(0.0, x - width / 3);
        else if (x >= FScrollX + width - 1)
            FScrollX = x - width * 2 / 3;
    }
}

bool TMemoView::ScrollRows(long rows)
{
    core::TWrapLayout& layout = Layout();
    TRow row = TopRow();
    if (rows < 0) {
        for (long index = 0; index < -rows; ++index)
            if (!layout.PrevRow(row, row))
                break;
    } else if (rows > 0) {
        // The view stops when the last row reaches the bottom: a probe walks a
        // screenful below the top, and the top moves on only while the probe
        // can. The rows after the view are never looked at beyond that.
        TRow probe = row;
        bool room = true;
        for (int index = 1; index < FullRows() && room; ++index)
            room = layout.NextRow(probe, probe);
        for (long index = 0; index < rows && room; ++index) {
            room = layout.NextRow(probe, probe);
            if (room)
                layout.NextRow(row, row);
        }
    }
    if (row.Start == FTopPos)
        return false;
    FTopPos = row.Start;
    return true;
}

// --- Geometry -------------------------------------------------------------------------------

core::TWrapLayout& TMemoView::Layout() const
{
    core::TWrapParams params;
    // One pixel is kept free at the right so that the caret after the last
    // character of a full row is still seen.
    params.Width = std::max(1, TextRect().width() - 1);
    params.TabWidth = FTabWidth;
    params.Wrap = FWordWrap;
    FLayout.SetParams(params);
    return FLayout;
}

QRect TMemoView::InnerRect() const
{
    return FArea.rect().adjusted(MemoBorderWidth, MemoBorderWidth, -MemoBorderWidth, -MemoBorderWidth);
}

QRect TMemoView::TextRect() const
{
    return FArea.rect().adjusted(MemoBorderWidth + MemoMarginLeft, MemoBorderWidth + MemoMarginTop,
                                 -(MemoBorderWidth + MemoMarginRight), -MemoBorderWidth);
}

TMemoView::TRow TMemoView::TopRow() const
{
    const TRow row = Layout().RowOf(FTopPos);
    FTopPos = row.Start;
    return row;
}

int TMemoView::FullRows() const
{
    return std::max(1, TextRect().height() / FRowHeight);
}

int TMemoView::RowOnScreen(const TRow& target) const
{
    // The rows on screen are those shown, while the view has not moved since
    // they were: the row is looked up among them. A row that is not among
    // them is off screen unless the shown rows stop short of the rows counted
    // here (the row just below a screen of whole rows), which are walked then.
    if (!FShownRows.empty() && ShownRowsValid()) {
        const auto found =
            std::lower_bound(FShownRows.begin(), FShownRows.end(), target.Start,
                             [](const TShownRow& row, std::size_t start) { return row.Start < start; });
        if (found != FShownRows.end() && found->Start == target.Start)
            return static_cast<int>(found - FShownRows.begin());
        if (target.Start < FShownRows.front().Start ||
            FShownRows.size() >= static_cast<std::size_t>(FullRows()) + 1 ||
            FShownRows.back().End == FBuffer.Length())
            return -1;
    }
    core::TWrapLayout& layout = Layout();
    TRow row = TopRow();
    if (target.Start < row.Start)
        return -1;
    const int shown = FullRows() + 1;
    for (int index = 0; index < shown; ++index) {
        if (row == target)
            return index;
        if (!layout.NextRow(row, row))
            break;
    }
    return -1;
}

QRect TMemoView::RectInRow(const TRow& row, std::size_t pos, double extraX) const
{
    const int index = RowOnScreen(row);
    if (index < 0)
        return QRect();
    core::TWrapLayout& layout = Layout();
    double x = layout.XOf(row, pos);
    // Spaces may hang past the right edge; a caret among them stays at the edge.
    if (FWordWrap)
        x = std::min(x, layout.Params().Width);
    x += extraX - FScrollX;
    const QRect area = TextRect();
    return QRect(area.left() + static_cast<int>(std::floor(x)), area.top() + index * FRowHeight, 1, FRowHeight);
}

QRect TMemoView::RectOfPos(std::size_t pos, double extraX) const
{
    return RectInRow(Layout().RowOf(pos), pos, extraX);
}

QRect TMemoView::CaretRect(const core::TCaretPlace& place, double extraX) const
{
    return RectInRow(core::CaretRow(Layout(), place), place.Pos, extraX);
}

std::size_t TMemoView::PositionAt(const QPoint& point) const
{
    core::TWrapLayout& layout = Layout();
    const QRect area = TextRect();
    TRow row = TopRow();
    const int rows = point.y() < area.top() ? 0 : (point.y() - area.top()) / FRowHeight;
    for (int index = 0; index < rows; ++index)
        if (!layout.NextRow(row, row))
            break;
    return layout.PosAtX(row, point.x() - area.left() + FScrollX);
}

std::vector<std::size_t> TMemoView::VisibleRowStarts() const
{
    std::vector<std::size_t> starts;
    core::TWrapLayout& layout = Layout();
    TRow row = TopRow();
    const int bottom = TextRect().bottom() + 1;
    for (int y = TextRect().top(); y < bottom; y += FRowHeight) {
        starts.push_back(row.Start);
        if (!layout.NextRow(row, row))
            break;
    }
    return starts;
}

std::pair<std::size_t, std::size_t> TMemoView::RowOfPos(std::size_t pos) const
{
    const TRow row = Layout().RowOf(FBuffer.Snap(pos));
    return {row.Start, row.End};
}

QRect TMemoView::RowBand(std::size_t index) const
{
    const QRect inner = InnerRect();
    const int y = TextRect().top() + static_cast<int>(index) * FRowHeight;
    return QRect(inner.left(), y, inner.width(), FRowHeight) & inner;
}

QRect TMemoView::PreeditBand(const core::TCaretPlace& place) const
{
    core::TWrapLayout& layout = Layout();
    QRect band;
    for (const TRow& row : {core::CaretRow(layout, place), layout.RowOf(place.Pos)}) {
        const int index = RowOnScreen(row);
        if (index >= 0)
            band |= RowBand(static_cast<std::size_t>(index));
    }
    return band;
}

// --- What the screen shows ------------------------------------------------------------------

bool TMemoView::ShownRowsValid() const
{
    return FShownValid && FShownTop == FTopPos && FShownScrollX == FScrollX && FShownArea == TextRect();
}

void TMemoView::Painted(TPainted&& painted, const QRegion& region, std::size_t selStart, std::size_t selEnd,
                        const QRect& preeditBand)
{
    FCaretDrawn -= region;
    if (!painted.Caret.isNull())
        FCaretDrawn += region & painted.Caret.adjusted(-1, 0, 1, 0);
    if (!painted.Whole)
        return;
    FShownRows.swap(painted.Rows);
    FShownValid = true;
    FShownTop = FTopPos;
    FShownScrollX = FScrollX;
    FShownArea = TextRect();
    FShownSelStart = selStart;
    FShownSelEnd = selEnd;
    FShownPreeditBand = preeditBand;
}

void TMemoView::CollectShownRows() const
{
    std::vector<TShownRow>& rows = FScratchRows;
    rows.clear();
    core::TWrapLayout& layout = Layout();
    TRow row = TopRow();
    const int bottom = InnerRect().bottom();
    for (int y = TextRect().top(); y <= bottom; y += FRowHeight) {
        rows.push_back({row.Start, row.End});
        if (!layout.NextRow(row, row))
            break;
    }
}

QRegion TMemoView::TextChangeRegion(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    // The rows on screen now, against those shown before, each moved by the
    // edit: a row wholly before the edit stands where it starts and ends at the
    // same bytes, one wholly after it where both moved by the change in length.
    // Where the new rows meet the old ones again, the rows below are the old
    // ones and are not repainted; where a row was added or taken away, every
    // row below has moved and is.
    CollectShownRows();
    const std::vector<TShownRow>& was = FShownRows;
    const std::vector<TShownRow>& now = FScratchRows;
    const std::size_t removedEnd = pos + removed;
    QRegion changed;
    for (std::size_t index = 0; index < std::max(was.size(), now.size()); ++index) {
        bool same = index < was.size() && index < now.size();
        if (same) {
            const TShownRow& before = was[index];
            const TShownRow& after = now[index];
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
    std::swap(FShownRows, FScratchRows);
    FShownTop = FTopPos;
    // The selection drawn moves with the text it covers.
    const auto moved = [&](std::size_t at) {
        return at <= pos ? at : at >= removedEnd ? at - removed + inserted : pos;
    };
    FShownSelStart = moved(FShownSelStart);
    FShownSelEnd = moved(FShownSelEnd);
    return changed;
}

void TMemoView::AddBytes(QRegion& region, std::size_t from, std::size_t to) const
{
    if (from >= to)
        return;
    for (std::size_t index = 0; index < FShownRows.size(); ++index)
        if (FShownRows[index].Start < to && from < FShownRows[index].End)
            region += RowBand(index);
}

QRegion TMemoView::SelectionRegion(std::size_t start, std::size_t end, const QRect& preeditBand)
{
    // The rows where the selection begins or ends differently from what they
    // show; a shaped row is drawn whole, its fill over whole clusters.
    QRegion region;
    const std::size_t shownStart = FShownSelStart;
    const std::size_t shownEnd = FShownSelEnd;
    if (start != shownStart || end != shownEnd) {
        if (shownStart < shownEnd && start < end && start < shownEnd && shownStart < end) {
            AddBytes(region, std::min(start, shownStart), std::max(start, shownStart));
            AddBytes(region, std::min(end, shownEnd), std::max(end, shownEnd));
        } else {
            AddBytes(region, shownStart, shownEnd);
            AddBytes(region, start, end);
        }
        FShownSelStart = start;
        FShownSelEnd = end;
    }
    // The pre-edit text may have changed wherever it is shown, before and now.
    if (!FShownPreeditBand.isNull())
        region += FShownPreeditBand;
    if (!preeditBand.isNull())
        region += preeditBand;
    FShownPreeditBand = preeditBand;
    return region;
}
