// The events of the accessible text. A change is told in its second half, with
// the text it removed (kept from the first half) and the text it inserted; a
// selection is told when it differs from the one the tools last heard of.
#include "vcl/AccessibleEvents.h"

#include "core/TextBuffer.h"
#include "vcl/AccessibleOffsets.h"
#include "vcl/Memo.h"

#include <QAccessible>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Changes up to this size are reported with all their text; of a bigger one (a
// file loaded, a whole text deleted) the tools get the first this many bytes,
// not megabytes they did not ask for.
constexpr std::size_t MaxEventTextBytes = 1 << 20;

// The bytes [pos, pos+length) as an event hands them over: all of them up to
// MaxEventTextBytes, the first MaxEventTextBytes (to a character start) beyond.
QString EventText(const core::TTextBuffer& buffer, std::size_t pos, std::size_t length)
{
    const std::size_t end = length <= MaxEventTextBytes ? pos + length : buffer.Snap(pos + MaxEventTextBytes);
    return AccessibleText(buffer, pos, end);
}

// The text about to be removed by the change under way (cut as an event hands
// it over), kept from the first half of the notification to the second.
struct TPendingChange {
    QPointer<TMemo> Memo;
    std::size_t Pos = 0;
    std::size_t Removed = 0;
    QString RemovedText;
};

TPendingChange& Pending()
{
    static TPendingChange pending;
    return pending;
}

// The selection each memo had when the tools last heard of it, in bytes: a
// change of it is told whether or not the caret moved with it.
struct TSelectionSeen {
    QPointer<TMemo> Memo;
    std::size_t Start = 0;
    std::size_t End = 0;
};

std::vector<TSelectionSeen>& SelectionsSeen()
{
    static std::vector<TSelectionSeen> seen;
    return seen;
}

} // namespace

void NotifyAccessibleCaret(TMemo* memo)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(memo, TAccessibleOffsets(*memo).OffsetOf(memo->Selection().Caret()));
    QAccessible::updateAccessibility(&event);
}

void NotifyAccessibleSelection(TMemo* memo)
{
    const std::size_t start = memo->Selection().Start();
    const std::size_t end = start + memo->Selection().Length();
    std::vector<TSelectionSeen>& seen = SelectionsSeen();
    std::erase_if(seen, [](const TSelectionSeen& entry) { return entry.Memo.isNull(); });
    auto entry = std::find_if(seen.begin(), seen.end(), [memo](const TSelectionSeen& e) { return e.Memo == memo; });
    if (entry == seen.end())
        entry = seen.insert(seen.end(), TSelectionSeen{memo, start, start});
    // One empty selection is as good as another: the caret's move tells where.
    const bool changed = (entry->Start != start || entry->End != end) && (entry->Start != entry->End || start != end);
    entry->Start = start;
    entry->End = end;
    if (!changed || !QAccessible::isActive())
        return;
    const TAccessibleOffsets offsets(*memo);
    const int from = offsets.OffsetOf(start);
    const int to = start == end ? from : offsets.OffsetOf(end);
    QAccessibleTextSelectionEvent event(memo, from, to);
    QAccessible::updateAccessibility(&event);
}

void NotifyAccessibleTextChanging(TMemo* memo, std::size_t pos, std::size_t removed)
{
    TPendingChange& pending = Pending();
    pending = TPendingChange();
    if (!QAccessible::isActive())
        return;
    pending.Memo = memo;
    pending.Pos = pos;
    pending.Removed = removed;
    pending.RemovedText = EventText(memo->Buffer(), pos, removed);
}

void NotifyAccessibleTextChanged(TMemo* memo, std::size_t pos, std::size_t removed, std::size_t inserted)
{
    TAccessibleOffsets::TextChanged(*memo, pos);
    TPendingChange pending = std::move(Pending());
    Pending() = TPendingChange();
    if (!QAccessible::isActive())
        return;
    // A change whose first half went unheard (the tools arrived in between) is
    // announced as new content to be read again: what it removed is unknown.
    if (pending.Memo != memo || pending.Pos != pos || pending.Removed != removed) {
        QAccessibleEvent event(memo, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
        return;
    }
    // Every change is told with its text, a large one with the first part of
    // it: a screen reader needs the place and what happened there, not all of
    // a file that was loaded or deleted.
    const int position = TAccessibleOffsets(*memo).OffsetOf(pos);
    const QString insertedText = EventText(memo->Buffer(), pos, inserted);
    if (removed == 0) {
        QAccessibleTextInsertEvent event(memo, position, insertedText);
        QAccessible::updateAccessibility(&event);
    } else if (inserted == 0) {
        QAccessibleTextRemoveEvent event(memo, position, pending.RemovedText);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(memo, position, pending.RemovedText, insertedText);
        QAccessible::updateAccessibility(&event);
    }
}
