// The caret-motion commands: cluster steps, rows with their end affinity, pages.
#include "core/CaretMotion.h"

#include <algorithm>
#include <string>
#include <vector>

namespace core {

namespace {

// The window of text around pos that cluster stops are looked for in: clusters
// longer than this are stepped over in pieces of at most this size.
constexpr std::size_t ClusterWindow = 256;

bool PlainBytes(std::string_view text, const TCodePage& codePage)
{
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80 && codePage.GetKind() != TCodePage::Kind::DoubleByte) {
            ++pos;
            continue;
        }
        std::size_t length = 1;
        if (!IsPlainChar(codePage.DecodeChar(text.substr(pos), &length)))
            return false;
        pos += std::max<std::size_t>(1, length);
    }
    return true;
}

// The cluster stops of the bytes [from, to) of the buffer, as byte positions.
std::vector<std::size_t> StopsIn(const TTextBuffer& buffer, const TRowLayout& rowLayout, std::size_t from,
                                 std::size_t to)
{
    std::u16string units;
    std::vector<std::uint32_t> offsets;
    DecodeShown(buffer.Substr(from, to - from), buffer.GetCodePage(), units, offsets);
    std::vector<std::size_t> unitStops;
    rowLayout.ClusterStops(units, unitStops);
    std::vector<std::size_t> stops;
    stops.reserve(unitStops.size() + 1);
    for (std::size_t stop : unitStops)
        if (stops.empty() || from + offsets[stop] > stops.back())
            stops.push_back(from + offsets[stop]);
    stops.push_back(to);
    return stops;
}

} // namespace

std::size_t NextClusterStop(const TTextBuffer& buffer, const TRowLayout* rowLayout, std::size_t pos)
{
    const std::size_t next = buffer.NextPos(pos);
    if (!rowLayout || next == pos)
        return next;
    const std::size_t line = buffer.LineOfPos(pos);
    const std::size_t lineEnd = buffer.LineEnd(line);
    if (pos >= lineEnd)
        return next;   // the line break
    const std::size_t to = buffer.Snap(std::min(lineEnd, pos + ClusterWindow));
    if (to <= next)
        return next;
    if (PlainBytes(buffer.Substr(pos, to - pos), buffer.GetCodePage()))
        return next;
    // The cluster that starts at pos, as the text from pos on is broken.
    const std::vector<std::size_t> stops = StopsIn(buffer, *rowLayout, pos, to);
    return stops.size() > 1 ? stops[1] : next;
}

std::size_t PrevClusterStop(const TTextBuffer& buffer, const TRowLayout* rowLayout, std::size_t pos)
{
    const std::size_t prev = buffer.PrevPos(pos);
    if (!rowLayout || prev == pos)
        return prev;
    const std::size_t line = buffer.LineOfPos(pos);
    const std::size_t lineStart = buffer.LineStart(line);
    if (pos <= lineStart)
        return prev;   // the line break before
    // Clusters are found from a place that starts one: the line's start, or far
    // enough back that the clusters before pos are the ones the whole line has.
    const std::size_t from =
        pos - lineStart <= 4 * ClusterWindow ? lineStart : buffer.Snap(pos - 4 * ClusterWindow);
    if (prev < from)
        return prev;
    if (PlainBytes(buffer.Substr(prev, pos - prev), buffer.GetCodePage()) &&
        (prev == lineStart || PlainBytes(buffer.Substr(buffer.PrevPos(prev), prev - buffer.PrevPos(prev)),
                                         buffer.GetCodePage()))) {
        // A plain character after a plain one is a cluster of its own, unless a
        // mark after it (at pos) joins it, which does not matter going back.
        return prev;
    }
    const std::vector<std::size_t> stops = StopsIn(buffer, *rowLayout, from, pos);
    // stops ends with pos itself; the one before it starts the cluster before pos.
    return stops.size() >= 2 ? stops[stops.size() - 2] : prev;
}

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

TCaretMoveResult MoveCaret(TWrapLayout& layout, TEditCommand move, const TCaretPlace& from, bool extend,
                           long pageRows)
{
    const TTextBuffer& buffer = layout.Buffer();
    const TRowLayout* rowLayout = layout.RowLayout();
    TCaretMoveResult result;
    result.Extend = extend;
    result.Place.Pos = from.Pos;
    const std::size_t caret = from.Pos;
    const bool selected = buffer.SelLength() > 0;

    const auto vertical = [&](long rows) {
        const TWrapLayout::TRow row = CaretRow(layout, from);
        const double x = from.PreferredX >= 0 ? from.PreferredX : layout.XOf(row, caret);
        const long steps = rows < 0 ? -rows : rows;
        TWrapLayout::TRow target = row;
        bool moved = false;
        for (long index = 0; index < steps; ++index) {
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
        if (steps > 1)
            result.ScrolledRows = rows;
    };

    switch (move) {
    case TEditCommand::CharLeft:
        result.Place.Pos = !extend && selected ? buffer.SelStart() : PrevClusterStop(buffer, rowLayout, caret);
        break;
    case TEditCommand::CharRight:
        result.Place.Pos = !extend && selected ? buffer.SelStart() + buffer.SelLength()
                                               : NextClusterStop(buffer, rowLayout, caret);
        break;
    case TEditCommand::WordLeft:
        result.Place.Pos = buffer.PrevWordStart(caret);
        break;
    case TEditCommand::WordRight:
        result.Place.Pos = buffer.NextWordStart(caret);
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
    case TEditCommand::PageUp: vertical(-std::max(1L, pageRows)); break;
    case TEditCommand::PageDown: vertical(std::max(1L, pageRows)); break;
    default: break;
    }
    return result;
}

} // namespace core
