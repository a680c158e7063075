// The caret-motion commands: cluster steps, rows with their end affinity, pages.
#include "core/CaretMotion.h"

#include <algorithm>

namespace core {

// RowOf gives a wrap point to the row it starts, so the row before is tried only when the affinity
// flag is set and the place is exactly a row start. If that row ends elsewhere, the flag has no
// effect.
TWrapLayout::TRow CaretRow(TWrapLayout& layout, const TCaretPlace& place)
{
    TWrapLayout::TRow row = layout.RowOf(place.Pos);
    if (place.AtRowEnd && row.Index > 0 && row.Start == place.Pos) {
        TWrapLayout::TRow prev;
        if (layout.PrevRow(row, prev) && prev.End == place.Pos)
            return prev;
    }
    return row;
}

TCaretMoveResult MoveCaret(TWrapLayout& layout, TEditCommand move, const TCaretPlace& from,
                           const TSelection& selection, bool extend, long pageRows)
{
    const TTextBuffer& buffer = layout.Buffer();
    TCaretMoveResult result;
    result.Extend = extend;
    // Only the position is carried over. The flag and the preferred column restart at their
    // defaults, so a sideways move forgets the column.
    result.Place.Pos = from.Pos;
    const std::size_t caret = from.Pos;
    const bool selected = !selection.Empty();

    const auto vertical = [&](long rows) {
        const TWrapLayout::TRow row = CaretRow(layout, from);
        // The column aimed for is kept, not the one reached: from x = 200 through a row only 50
        // wide, the next row is again tried at 200.
        const double x = from.PreferredX >= 0 ? from.PreferredX : layout.XOf(row, caret);
        const long steps = rows < 0 ? -rows : rows;
        TWrapLayout::TRow target = row;
        bool moved = false;
        for (long index = 0; index < steps; ++index) {
            // Running out of rows keeps the steps already made: with 20 asked and 5 left, the
            // caret lands on the fifth. This relies on a failing call leaving target unchanged.
            if (!(rows < 0 ? layout.PrevRow(target, target) : layout.NextRow(target, target)))
                break;
            moved = true;
        }
        if (moved) {
            result.Place.Pos = layout.PosAtX(target, x);
            result.Place.PreferredX = x;
        } else {
            result.Place.Pos = rows < 0 ? 0 : buffer.Length();   // past either end: to the very end
        }
        // The rows asked for are reported, even if the caret moved fewer; a one-row page reports
        // none.
        if (steps > 1)
            result.ScrolledRows = rows;
    };

    switch (move) {
    case TEditCommand::CharLeft:
        result.Place.Pos = !extend && selected ? selection.Start() : PrevClusterStop(buffer.Store(), caret);
        break;
    case TEditCommand::CharRight:
        result.Place.Pos = !extend && selected ? selection.End() : NextClusterStop(buffer.Store(), caret);
        break;
    case TEditCommand::WordLeft:
        result.Place.Pos = PrevWordStart(buffer.Store(), caret);
        break;
    case TEditCommand::WordRight:
        result.Place.Pos = NextWordStart(buffer.Store(), caret);
        break;
    case TEditCommand::RowHome:
        result.Place.Pos = CaretRow(layout, from).Start;
        break;
    case TEditCommand::RowEnd: {
        // After the row's last character, drawn at the end of this row even
        // where that place is also the next row's start.
        const TWrapLayout::TRow row = CaretRow(layout, from);
        result.Place.Pos = row.End;
        result.Place.AtRowEnd = !row.Last();
        break;
    }
    case TEditCommand::TextHome:
        result.Place.Pos = 0;
        break;
    case TEditCommand::TextEnd:
        result.Place.Pos = buffer.Length();
        break;
    case TEditCommand::RowUp: vertical(-1); break;
    case TEditCommand::RowDown: vertical(1); break;
    // At least one row is needed: a count of 0 would skip the loop and send even Page Up to the
    // end of the text.
    case TEditCommand::PageUp: vertical(-std::max(1L, pageRows)); break;
    case TEditCommand::PageDown: vertical(std::max(1L, pageRows)); break;
    default: break;
    }
    return result;
}

} // namespace core
