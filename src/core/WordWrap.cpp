// The wrap layout: the per-line cache of wrap points over the row breaker, and the
// rows, their geometry and the caret's places that the editing area asks of it.
#include "core/WordWrap.h"

#include "core/Graphemes.h"
#include "core/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace core {

// --- TWrapLayout -----------------------------------------------------------------------

TWrapLayout::TWrapLayout(const TTextBuffer& buffer, TAdvanceCache& advances, const TRowShaper* rowShaper)
    : FBuffer(buffer), FAdvances(&advances), FRowShaper(rowShaper), FReader(buffer.GetCodePage()),
      FBreaker(advances, FReader)
{
    FBreaker.SetRowShaper(rowShaper);
    FBreaker.SetParams(FParams);
    buffer.AddObserver(*this, TNotifyOrder::Layout);
}

void TWrapLayout::SetParams(const TWrapParams& params)
{
    if (params.Width == FParams.Width && params.TabWidth == FParams.TabWidth &&
        params.Wrap == FParams.Wrap)
        return;
    FParams = params;
    FBreaker.SetParams(params);
    FLines.clear();
    FRows.Clear();
}

void TWrapLayout::Invalidate()
{
    FBreaker.Reset();
    FLines.clear();
    FRows.Clear();
}

void TWrapLayout::SetRowShaper(const TRowShaper* rowShaper)
{
    FRowShaper = rowShaper;
    FBreaker.SetRowShaper(rowShaper);
    Invalidate();
}

void TWrapLayout::TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    if (FLines.empty())
        return;
    const std::size_t removedEnd = pos + removed;
    // Lines that started inside the removed bytes are gone (or are new lines now).
    FLines.erase(FLines.upper_bound(pos), FLines.upper_bound(removedEnd));

    // The line holding pos, when it is known.
    auto holder = FLines.upper_bound(pos);
    if (holder != FLines.begin()) {
        auto& [lineStart, entry] = *std::prev(holder);
        if (lineStart + entry.Length >= pos)
            Rewrap(entry, lineStart, pos - lineStart, removed, inserted);
    }

    // Lines after the edit moved by the change in length; what they hold is
    // counted from their starts, so only the keys move. The order stays, so each
    // goes back in at the end.
    if (inserted != removed) {
        std::vector<decltype(FLines)::node_type> moved;
        for (auto it = FLines.upper_bound(removedEnd); it != FLines.end();)
            moved.push_back(FLines.extract(it++));
        for (auto& node : moved) {
            node.key() = node.key() - removed + inserted;
            FLines.insert(FLines.end(), std::move(node));
        }
    }
}

void TWrapLayout::Rewrap(TLineEntry& entry, std::size_t lineStart, std::size_t offset, std::size_t removed,
                         std::size_t inserted)
{
    const std::size_t oldLength = entry.Length;
    const std::size_t line = FBuffer.LineOfPos(lineStart);
    const std::size_t lineEnd = FBuffer.LineEnd(line);
    const std::size_t newLength = lineEnd - lineStart;
    entry.Length = newLength;
    // Its rows as they were shown are no longer found by their place.
    entry.Generation = ++FGenerations;

    // The end of row i-1 (the start of row i) is decided by the first character
    // that did not fit; that character lies in row i or starts row i+1, and its
    // cluster ends by the end of row i+1. So the start of row i stands while
    // the start of row i+2, and a few bytes after it for the cluster rule to see
    // the boundary, lie before the edit.
    constexpr std::size_t Margin = 8;

    // The starts the entry knows from a few checkpoints before the edit on, by
    // row number: the checkpoints and the run merged. Those further back stand
    // and are not looked at.
    const auto firstAfter = std::upper_bound(entry.Points.begin(), entry.Points.end(), offset,
                                             [](std::size_t value, const TPoint& p) { return value < p.Offset + Margin; });
    const auto from = entry.Points.begin() + std::max<std::ptrdiff_t>(0, (firstAfter - entry.Points.begin()) - 4);
    std::vector<TPoint> run;
    for (std::size_t i = 0; i < entry.Run.size(); ++i)
        if ((entry.Run[i] < oldLength || entry.RunFirst + i == 0) && entry.RunFirst + i >= from->Index)
            run.push_back({entry.RunFirst + i, entry.Run[i]});
    std::vector<TPoint> known(static_cast<std::size_t>(entry.Points.end() - from) + run.size());
    const auto byIndex = [](const TPoint& a, const TPoint& b) { return a.Index < b.Index; };
    std::merge(from, entry.Points.end(), run.begin(), run.end(), known.begin(), byIndex);
    known.erase(std::unique(known.begin(), known.end(),
                            [](const TPoint& a, const TPoint& b) { return a.Index == b.Index; }),
                known.end());
    std::size_t lastBefore = 0;   // the highest row number whose start lies that far before the edit
    for (const TPoint& point : known)
        if (point.Offset + Margin <= offset)
            lastBefore = point.Index;
    // The last known start that stands.
    const std::size_t bound = lastBefore >= 2 ? lastBefore - 2 : 0;
    std::size_t keep = 0;
    std::size_t keepOffset = 0;
    for (const TPoint& point : known) {
        if (point.Index <= bound) {
            keep = point.Index;
            keepOffset = point.Offset;
        }
    }

    // The old starts after the edit, moved by its length, where the new rows may
    // meet the old ones.
    std::vector<TPoint> after;
    for (const TPoint& point : known)
        if (point.Index > keep && point.Offset >= offset + removed && point.Offset < oldLength)
            after.push_back({point.Index, point.Offset - removed + inserted});
    // The old checkpoints among them (the rest came from the run), to be taken
    // back where the rows meet.
    std::vector<TPoint> afterPoints;
    for (const TPoint& point : entry.Points)
        if (point.Index > keep && point.Offset >= offset + removed && point.Offset < oldLength)
            afterPoints.push_back({point.Index, point.Offset - removed + inserted});
    // The part of the old run after the kept start, to be taken back.
    const std::size_t oldRunFirst = std::max(entry.RunFirst, keep);
    const std::vector<std::size_t> oldRun(
        entry.Run.begin() + static_cast<std::ptrdiff_t>(std::min(entry.Run.size(), oldRunFirst - entry.RunFirst)),
        entry.Run.end());

    entry.Points.erase(std::upper_bound(entry.Points.begin(), entry.Points.end(), keep,
                                        [](std::size_t index, const TPoint& point) { return index < point.Index; }),
                       entry.Points.end());
    if (!entry.Run.empty() && entry.RunFirst <= keep && keep < entry.RunFirst + entry.Run.size()) {
        entry.Run.resize(keep - entry.RunFirst + 1);
    } else {
        entry.Run.assign(1, keepOffset);
        entry.RunFirst = keep;
    }

    // A line break put in or taken out makes other lines of the rows after the
    // edit: nothing old is taken back then.
    const bool sameLine = oldLength >= offset + removed && newLength == oldLength - removed + inserted;
    if (!sameLine || after.empty())
        return;

    // Wraps the rows from the kept start on, until a row starts where an old row
    // started (moved by the edit): every row after it is the old row, moved.
    std::size_t index = keep;
    std::size_t start = keepOffset;
    std::size_t next = 0;
    const std::size_t limit = keep + 4 * CheckpointEvery + (oldRun.empty() ? 0 : oldRun.size());
    while (start < newLength && index < limit) {
        const std::size_t end = RowEndFrom(lineStart + start, lineEnd) - lineStart;
        entry.Run.push_back(end);
        NoteRowStart(entry, index, start);
        ++index;
        start = end;
        while (next < after.size() && after[next].Offset < start)
            ++next;
        if (next == after.size())
            return;
        if (after[next].Offset != start)
            continue;
        // Met: the old rows from here on, renumbered by the change in their
        // count. The old run goes on from here only when it held this row.
        const std::size_t oldIndex = after[next].Index;
        if (oldIndex >= oldRunFirst && oldIndex < oldRunFirst + oldRun.size())
            for (std::size_t i = oldIndex - oldRunFirst + 1; i < oldRun.size(); ++i)
                entry.Run.push_back(oldRun[i] - removed + inserted);
        // The old checkpoints, all after the new ones.
        for (const TPoint& point : afterPoints)
            if (point.Index >= oldIndex &&
                (entry.Points.empty() || entry.Points.back().Index < point.Index - oldIndex + index))
                entry.Points.push_back({point.Index - oldIndex + index, point.Offset});
        if (entry.Run.size() > RunMax + 1) {
            const std::size_t drop = entry.Run.size() - (RunMax + 1);
            entry.Run.erase(entry.Run.begin(), entry.Run.begin() + static_cast<std::ptrdiff_t>(drop));
            entry.RunFirst += drop;
        }
        return;
    }
}

TWrapLayout::TLineEntry& TWrapLayout::EntryFor(std::size_t lineStart, std::size_t lineLength)
{
    auto found = FLines.find(lineStart);
    if (found != FLines.end())
        return found->second;
    // A text of many lines seen from top to bottom would fill the cache without
    // end; short lines are cheap to wrap again, so forget them all now and then.
    if (FLines.size() >= 4096) {
        for (auto it = FLines.begin(); it != FLines.end();)
            it = it->second.Points.size() <= 1 ? FLines.erase(it) : std::next(it);
        if (FLines.size() >= 4096)
            FLines.clear();
    }
    TLineEntry& entry = FLines[lineStart];
    entry.Length = lineLength;
    entry.Generation = ++FGenerations;
    entry.Points.push_back({0, 0});
    return entry;
}

std::size_t TWrapLayout::RowEndFrom(std::size_t start, std::size_t lineEnd)
{
    // RowLength never goes past MaxRowBytes, so the rest of a huge line is not
    // even looked at; the margin leaves room for the character at the limit.
    const std::size_t limit = std::min(lineEnd - start, MaxRowBytes + 8);
    const auto pieces = FBuffer.Range(start, limit);
    ++FRowsWrapped;
    return start + FBreaker.RowLength(pieces.First, pieces.Second);
}

void TWrapLayout::NoteRowStart(TLineEntry& entry, std::size_t index, std::size_t offset)
{
    // Every Kth row, and on a walk past the last checkpoint also the first row
    // that starts CheckpointBytes or more after it: rows of many bytes (a wide
    // area, no wrap, characters of no width) must not leave megabytes to walk
    // again from one checkpoint to the next.
    if (index % CheckpointEvery == 0 ||
        (!entry.Points.empty() && entry.Points.back().Index < index &&
         offset >= entry.Points.back().Offset + CheckpointBytes))
        AddPoint(entry, index, offset);
}

void TWrapLayout::AddPoint(TLineEntry& entry, std::size_t index, std::size_t offset)
{
    // Walking on past the last checkpoint, the common case.
    if (entry.Points.empty() || entry.Points.back().Index < index) {
        entry.Points.push_back(TPoint{index, offset});
        return;
    }
    auto at = std::lower_bound(entry.Points.begin(), entry.Points.end(), index,
                               [](const TPoint& point, std::size_t value) { return point.Index < value; });
    if (at == entry.Points.end() || at->Index != index)
        entry.Points.insert(at, TPoint{index, offset});
}

std::size_t TWrapLayout::EndOf(TLineEntry& entry, std::size_t lineStart, std::size_t lineEnd, std::size_t index,
                               std::size_t offset)
{
    auto& run = entry.Run;
    if (index >= entry.RunFirst && index + 1 < entry.RunFirst + run.size() && run[index - entry.RunFirst] == offset)
        return run[index - entry.RunFirst + 1];
    const std::size_t end = RowEndFrom(lineStart + offset, lineEnd) - lineStart;
    if (!run.empty() && index + 1 == entry.RunFirst + run.size() && run.back() == offset) {
        run.push_back(end);
        if (run.size() > RunMax + 1) {
            // A long walk keeps its last rows: those are the ones shown next.
            const std::size_t drop = RunMax / 2;
            run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(drop));
            entry.RunFirst += drop;
        }
    } else {
        run.assign({offset, end});
        entry.RunFirst = index;
    }
    NoteRowStart(entry, index, offset);
    return end;
}

TWrapLayout::TRow TWrapLayout::MakeRow(TLineEntry& entry, std::size_t line, std::size_t lineStart,
                                       std::size_t lineEnd, std::size_t index, std::size_t offset)
{
    TRow row;
    row.Line = line;
    row.LineStart = lineStart;
    row.LineEnd = lineEnd;
    row.Index = index;
    row.Start = lineStart + offset;
    row.End = lineStart + EndOf(entry, lineStart, lineEnd, index, offset);
    return row;
}

void TWrapLayout::Advance(TLineEntry& entry, TRow& row)
{
    row.Start = row.End;
    ++row.Index;
    row.End = row.LineStart + EndOf(entry, row.LineStart, row.LineEnd, row.Index, row.Start - row.LineStart);
}

void TWrapLayout::AdvanceLean(TLineEntry& entry, TRow& row)
{
    row.Start = row.End;
    ++row.Index;
    NoteRowStart(entry, row.Index, row.Start - row.LineStart);
    row.End = RowEndFrom(row.Start, row.LineEnd);
}

TWrapLayout::TRow TWrapLayout::RunRow(const TLineEntry& entry, std::size_t line, std::size_t lineStart,
                                      std::size_t lineEnd, std::size_t i) const
{
    TRow row;
    row.Line = line;
    row.LineStart = lineStart;
    row.LineEnd = lineEnd;
    row.Index = entry.RunFirst + i;
    row.Start = lineStart + entry.Run[i];
    row.End = lineStart + entry.Run[i + 1];
    return row;
}

TWrapLayout::TRow TWrapLayout::RowOf(std::size_t pos)
{
    pos = std::min(pos, FBuffer.Length());
    const std::size_t line = FBuffer.LineOfPos(pos);
    const std::size_t lineStart = FBuffer.LineStart(line);
    const std::size_t lineEnd = FBuffer.LineEnd(line);
    TLineEntry& entry = EntryFor(lineStart, lineEnd - lineStart);
    const std::size_t offset = pos - lineStart;
    const auto& run = entry.Run;
    if (run.size() >= 2 && run.front() <= offset &&
        (offset < run.back() || run.back() == lineEnd - lineStart)) {
        // A row of the run: no wrapping at all.
        const std::size_t i = std::min<std::size_t>(
            static_cast<std::size_t>(std::upper_bound(run.begin(), run.end() - 1, offset) - run.begin()) - 1,
            run.size() - 2);
        return RunRow(entry, line, lineStart, lineEnd, i);
    }
    // From the nearest known start at or before pos.
    const auto point = std::prev(std::upper_bound(entry.Points.begin(), entry.Points.end(), offset,
                                                  [](std::size_t value, const TPoint& p) { return value < p.Offset; }));
    TPoint from = *point;
    if (!run.empty() && run.back() <= offset && run.back() > from.Offset && run.back() < lineEnd - lineStart)
        from = {entry.RunFirst + run.size() - 1, run.back()};
    TRow row = MakeRow(entry, line, lineStart, lineEnd, from.Index, from.Offset);
    // Far from pos only the checkpoints are recorded; the run is kept for the
    // rows near it, the ones that are shown.
    while (!row.Last() && pos >= row.End + LeanBytes)
        AdvanceLean(entry, row);
    while (!row.Last() && pos >= row.End)
        Advance(entry, row);
    return row;
}

TWrapLayout::TRow TWrapLayout::RowAt(std::size_t line, std::size_t index)
{
    line = std::min(line, FBuffer.LineCount() - 1);
    const std::size_t lineStart = FBuffer.LineStart(line);
    const std::size_t lineEnd = FBuffer.LineEnd(line);
    TLineEntry& entry = EntryFor(lineStart, lineEnd - lineStart);
    const auto& run = entry.Run;
    if (run.size() >= 2 && index >= entry.RunFirst &&
        (index - entry.RunFirst < run.size() - 1 || run.back() == lineEnd - lineStart)) {
        const std::size_t i = std::min(index - entry.RunFirst, run.size() - 2);
        return RunRow(entry, line, lineStart, lineEnd, i);
    }
    const auto point = std::prev(std::upper_bound(entry.Points.begin(), entry.Points.end(), index,
                                                  [](std::size_t value, const TPoint& p) { return value < p.Index; }));
    TPoint from = *point;
    if (!run.empty() && entry.RunFirst + run.size() - 1 <= index && run.back() > from.Offset &&
        run.back() < lineEnd - lineStart)
        from = {entry.RunFirst + run.size() - 1, run.back()};
    TRow row = MakeRow(entry, line, lineStart, lineEnd, from.Index, from.Offset);
    while (!row.Last() && row.Index + LeanRows < index)
        AdvanceLean(entry, row);
    while (!row.Last() && row.Index < index)
        Advance(entry, row);
    return row;
}

bool TWrapLayout::NextRow(const TRow& row, TRow& next)
{
    if (!row.Last()) {
        next = row;
        Advance(EntryFor(row.LineStart, row.LineEnd - row.LineStart), next);
        return true;
    }
    if (row.Line + 1 >= FBuffer.LineCount())
        return false;
    next = RowAt(row.Line + 1, 0);
    return true;
}

bool TWrapLayout::PrevRow(const TRow& row, TRow& prev)
{
    if (row.Index > 0) {
        prev = RowAt(row.Line, row.Index - 1);
        return true;
    }
    if (row.Line == 0)
        return false;
    prev = RowAt(row.Line - 1, std::numeric_limits<std::size_t>::max());
    return true;
}

bool TWrapLayout::AsciiOnly(const TRow& row) const
{
    if (!FReader.AsciiCompatible())
        return false;
    bool ascii = true;
    const auto pieces = FBuffer.Range(row.Start, row.End - row.Start);
    for (const std::string_view piece : {pieces.First, pieces.Second})
        for (const char byte : piece)
            ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    return ascii;
}

bool TWrapLayout::AsciiAtOnce(const TRow& row) const
{
    // Stops at the first byte beyond ASCII: a shaped row is told apart in a
    // few bytes, a row of ASCII costs what AsciiOnly costs.
    if (!FReader.AsciiCompatible())
        return false;
    const auto pieces = FBuffer.Range(row.Start, row.End - row.Start);
    for (const std::string_view piece : {pieces.First, pieces.Second})
        for (const char byte : piece)
            if (static_cast<unsigned char>(byte) >= 0x80)
                return false;
    return true;
}

bool TWrapLayout::NeedsShaping(const TRow& row, std::string& text) const
{
    // Plain rows are measured character by character, as the wrap measured them.
    // Rows of ASCII, the most common, are told apart in place, without a copy.
    if (AsciiOnly(row))
        return false;
    text = FBuffer.Substr(row.Start, row.End - row.Start);
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        if (!IsPlainChar(FReader.Read(std::string_view(text).substr(pos), length)))
            return true;
        pos += std::max<std::size_t>(1, length);
    }
    return false;
}

bool TWrapLayout::PlaceOf(const TRow& row, TRowCache::TPlace& place) const
{
    // A row made before an edit may name a line that is no longer there, or
    // one that changed: only an entry of the line as the row has it places it.
    const auto entry = FLines.find(row.LineStart);
    if (entry == FLines.end() || row.LineStart + entry->second.Length != row.LineEnd || row.End > row.LineEnd ||
        row.Start > row.End)
        return false;
    place = TRowCache::TPlace{entry->second.Generation, row.Start - row.LineStart, row.End - row.LineStart};
    return true;
}

bool TWrapLayout::Shaped(const TRow& row)
{
    if (!FRowShaper || row.End == row.Start)
        return false;
    TRowCache::TPlace place;
    if (PlaceOf(row, place)) {
        bool found = false;
        const auto shown = FRows.AtPlace(place, found);
        if (found)
            return shown != nullptr;
    }
    std::string text;
    return NeedsShaping(row, text);
}

std::shared_ptr<const TShownRow> TWrapLayout::Shown(const TRow& row)
{
    if (!FRowShaper || row.End == row.Start || AsciiAtOnce(row))
        return nullptr;
    TRowCache::TPlace place;
    const bool placed = PlaceOf(row, place);
    if (placed) {
        bool found = false;
        auto shown = FRows.AtPlace(place, found);
        if (found)
            return shown;
    }
    std::string text;
    std::shared_ptr<const TShownRow> shown;
    const bool shaped = NeedsShaping(row, text);
    const bool ascii = !shaped && text.empty();
    if (shaped) {
        // Rows of the same bytes share their shown form; a row is decoded and
        // laid out only when no row of its text is kept.
        shown = FRows.OfText(text);
        if (!shown) {
            ++FRowsDecoded;
            auto built = std::make_shared<TShownRow>();
            DecodeShown(text, FBuffer.GetCodePage(), built->Units, built->Offsets);
            // The glyphs' clusters are mapped to bytes when the caret or a
            // click first asks; a layout that keeps no glyphs gives them now.
            built->Glyphs = FRowShaper->ShapeRowKept(built->Units, FParams.TabWidth, FClusters);
            if (!built->Glyphs) {
                TRowGeometry geometry;
                geometry.Build(FClusters, built->Offsets);
                built->SetGeometry(std::move(geometry));
            }
            shown = std::move(built);
            FRows.KeepText(std::move(text), shown);
        }
    }
    // A plain row other than ASCII is kept too, as plain: it is not looked
    // at again until its line changes.
    if (placed && !ascii)
        FRows.KeepAtPlace(place, shown);
    return shown;
}

std::shared_ptr<const TRowGeometry> TWrapLayout::Geometry(const TRow& row)
{
    std::shared_ptr<const TShownRow> shown = Shown(row);
    if (!shown)
        return nullptr;
    const TRowGeometry* geometry = &shown->Geometry();
    return std::shared_ptr<const TRowGeometry>(std::move(shown), geometry);
}

double TWrapLayout::XOf(const TRow& row, std::size_t pos)
{
    pos = std::clamp(pos, row.Start, row.End);
    if (const auto geometry = Geometry(row))
        return geometry->CaretX(pos - row.Start);
    return TextWidth(FBuffer.Substr(row.Start, pos - row.Start), FParams.TabWidth, *FAdvances,
                     FReader);
}

std::size_t TWrapLayout::PosAtX(const TRow& row, double x)
{
    if (const auto geometry = Geometry(row))
        return row.Start + geometry->OffsetAtX(x, row.Last());
    const std::string text = FBuffer.Substr(row.Start, row.End - row.Start);
    double left = 0;
    std::size_t pos = 0;
    std::size_t lastStart = 0;
    while (pos < text.size()) {
        std::size_t length = 1;
        const char32_t ch = FReader.Read(std::string_view(text).substr(pos), length);
        const double advance = ch == U'\t' ? TabAdvance(left, FParams.TabWidth) : FAdvances->Advance(ch);
        if (x < left + advance / 2)
            return row.Start + pos;
        lastStart = pos;
        left += advance;
        pos += length;
    }
    return row.Last() ? row.End : row.Start + lastStart;
}

} // namespace core
