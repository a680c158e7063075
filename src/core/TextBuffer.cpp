// The editing area's text: the facade over its store, its undo record and its
// stepping over characters and words (see TextBuffer.h): edits of a selection
// under the undo rules and the limits, and the notification of every change.
#include "core/TextBuffer.h"

#include "core/Graphemes.h"

#include "core/Exceptions.h"
#include "core/LineBreaks.h"

#include <algorithm>
#include <cstring>

namespace core {

std::string_view BeforeFirstZero(std::string_view bytes)
{
    if (bytes.empty())
        return bytes;
    if (const void* zero = std::memchr(bytes.data(), '\0', bytes.size()))
        return bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()));
    return bytes;
}

TTextBuffer::TTextBuffer(const TCodePage& codePage, std::size_t capacity, std::size_t blockBytes)
    : FStore(codePage, blockBytes), FCapacity(capacity)
{
}

TTextBuffer::~TTextBuffer()
{
    // Observers that outlive the buffer watch nothing from now on.
    for (const TObserverEntry& entry : FObservers)
        if (entry.Observer)
            entry.Observer->FObserved = nullptr;
    for (const TObserverEntry& entry : FAdded)
        entry.Observer->FObserved = nullptr;
}

// --- Observers ------------------------------------------------------------------------

void TTextObserver::TextChanging(std::size_t, std::size_t) {}

void TTextObserver::WholeTextReplaced(std::size_t oldLength, std::size_t newLength)
{
    TextChanged(0, oldLength, newLength);
}

TTextObserver::~TTextObserver()
{
    if (FObserved)
        FObserved->RemoveObserver(*this);
}

void TTextBuffer::AddObserver(TTextObserver& observer, TNotifyOrder order) const
{
    if (observer.FObserved)
        observer.FObserved->RemoveObserver(observer);
    observer.FObserved = this;
    if (FNotifying > 0) {
        FAdded.push_back({&observer, order});
        return;
    }
    const auto after = std::find_if(FObservers.begin(), FObservers.end(),
                                    [order](const TObserverEntry& entry) { return entry.Order > order; });
    FObservers.insert(after, {&observer, order});
}

void TTextBuffer::RemoveObserver(TTextObserver& observer) const
{
    if (observer.FObserved != this)
        return;
    observer.FObserved = nullptr;
    const auto same = [&observer](const TObserverEntry& entry) { return entry.Observer == &observer; };
    FAdded.erase(std::remove_if(FAdded.begin(), FAdded.end(), same), FAdded.end());
    if (FNotifying > 0) {
        // The list is being walked: the entry is emptied now and dropped after.
        for (TObserverEntry& entry : FObservers)
            if (entry.Observer == &observer) {
                entry.Observer = nullptr;
                FRemoved = true;
            }
        return;
    }
    FObservers.erase(std::remove_if(FObservers.begin(), FObservers.end(), same), FObservers.end());
}

void TTextBuffer::Compact() const
{
    if (FNotifying > 0)
        return;
    if (FRemoved) {
        FRemoved = false;
        FObservers.erase(std::remove_if(FObservers.begin(), FObservers.end(),
                                        [](const TObserverEntry& entry) { return entry.Observer == nullptr; }),
                         FObservers.end());
    }
    if (!FAdded.empty()) {
        std::vector<TObserverEntry> added;
        added.swap(FAdded);
        for (const TObserverEntry& entry : added) {
            entry.Observer->FObserved = nullptr;
            AddObserver(*entry.Observer, entry.Order);
        }
    }
}

// Walks the observers by index: one that is removed meanwhile is skipped, one that
// is added waits in FAdded, so the walk never meets a moved entry. An observer that
// throws ends the walk; the list is tidied all the same.
template <typename TCall>
void TTextBuffer::Tell(TCall call) const
{
    if (FObservers.empty())
        return;
    ++FNotifying;
    try {
        for (std::size_t i = 0; i < FObservers.size(); ++i)
            if (TTextObserver* observer = FObservers[i].Observer)
                call(*observer);
    } catch (...) {
        --FNotifying;
        Compact();
        throw;
    }
    --FNotifying;
    if (FRemoved || !FAdded.empty())
        Compact();
}

void TTextBuffer::NotifyChanging(std::size_t pos, std::size_t removed) const
{
    Tell([&](TTextObserver& observer) { observer.TextChanging(pos, removed); });
}

void TTextBuffer::Notify(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    ++FRevision;
    Tell([&](TTextObserver& observer) { observer.TextChanged(pos, removed, inserted); });
}

void TTextBuffer::NotifyReplaced(std::size_t oldLength, std::size_t newLength)
{
    ++FRevision;
    Tell([&](TTextObserver& observer) { observer.WholeTextReplaced(oldLength, newLength); });
}

void TTextBuffer::ReplaceRaw(std::size_t pos, std::size_t removed, std::string_view inserted)
{
    NotifyChanging(pos, removed);
    FStore.Replace(pos, removed, inserted);
}

// --- Caret and selection ------------------------------------------------------

void TTextBuffer::Select(TSelection& selection, std::size_t anchor, std::size_t caret) const
{
    selection.Set(Snap(anchor), Snap(caret));
}

void TTextBuffer::SetCaret(TSelection& selection, std::size_t pos, bool extend) const
{
    const std::size_t caret = Snap(pos);
    selection.Set(extend ? selection.Anchor() : caret, caret);
}

// --- Editing --------------------------------------------------------------------

void TTextBuffer::Fit(TSelection& selection) const
{
    // Only a selection beyond the end is moved: one inside the text is the
    // caller's, valid or snapped when it was set.
    if (selection.End() > Length())
        Select(selection, selection.Anchor(), selection.Caret());
}

std::string TTextBuffer::PrepareInsert(std::string_view bytes) const
{
    // Text without a lone break comes back as a plain copy.
    return NormalizeLineBreaks(BeforeFirstZero(bytes), GetCodePage());
}

bool TTextBuffer::Fits(std::size_t removed, std::size_t inserted, bool withLimit) const
{
    // The limit holds back new text only: what only removes always fits.
    const bool limited = withLimit && inserted > 0 && FLimit > 0 && FLimit < FCapacity;
    const std::size_t most = limited ? FLimit : FCapacity;
    const std::size_t rest = Length() - removed;
    return inserted <= most && rest <= most - inserted;
}

void TTextBuffer::Edit(TSelection& selection, TEditRun run, std::size_t pos, std::size_t removedLen,
                       std::string inserted)
{
    const bool extend = ExtendsRecord(FUndo, selection.Run(), run, pos, removedLen);
    const std::size_t insertedLen = inserted.size();
    // Everything that allocates happens before the text changes, so a failure
    // leaves text and record as they were.
    std::string removed = Substr(pos, removedLen);
    TUndoRecord fresh;
    if (!extend) {
        fresh = TUndoRecord{true, pos, std::move(removed), std::move(inserted)};
    } else if (run == TEditRun::Backspace) {
        removed.append(FUndo.Removed);
    } else {
        FUndo.Removed.reserve(FUndo.Removed.size() + removed.size());
        FUndo.Inserted.reserve(FUndo.Inserted.size() + inserted.size());
    }
    // A fresh record holds the inserted bytes now: the store copies them from there.
    ReplaceRaw(pos, removedLen, extend ? std::string_view(inserted) : std::string_view(fresh.Inserted));
    if (!extend) {
        FUndo = std::move(fresh);
    } else if (run == TEditRun::Backspace) {
        FUndo.Removed.swap(removed);
        FUndo.Pos = pos;
    } else {
        FUndo.Removed.append(removed);
        FUndo.Inserted.append(inserted);
    }
    // The bytes around an edit may join into one character (a lead byte typed in
    // front of a byte that can trail it, or the halves of a broken character
    // brought together), so the caret is snapped like every other position.
    selection.Edited(Snap(pos + insertedLen), run);
    Notify(pos, removedLen, insertedLen);
}

bool TTextBuffer::Type(TSelection& selection, std::string_view bytes)
{
    std::string text = PrepareInsert(bytes);
    Fit(selection);
    const std::size_t removedLen = selection.Length();
    if (text.empty() || !Fits(removedLen, text.size()))
        return false;
    Edit(selection, TEditRun::Typing, selection.Start(), removedLen, std::move(text));
    return true;
}

bool TTextBuffer::ReplaceAsAction(TSelection& selection, std::string text)
{
    Fit(selection);
    const std::size_t removedLen = selection.Length();
    if ((text.empty() && removedLen == 0) || !Fits(removedLen, text.size()))
        return false;
    Edit(selection, TEditRun::None, selection.Start(), removedLen, std::move(text));
    return true;
}

bool TTextBuffer::Paste(TSelection& selection, std::string_view bytes)
{
    // Pasting nothing is no action, even over a selection.
    std::string prepared = PrepareInsert(bytes);
    if (prepared.empty())
        return false;
    return ReplaceAsAction(selection, std::move(prepared));
}

bool TTextBuffer::PasteTaking(TSelection& selection, std::string&& bytes)
{
    bytes.resize(BeforeFirstZero(bytes).size());
    std::string prepared = NormalizeLineBreaksTaking(std::move(bytes), GetCodePage());
    if (prepared.empty())
        return false;
    return ReplaceAsAction(selection, std::move(prepared));
}

bool TTextBuffer::ReplaceSelection(TSelection& selection, std::string_view bytes)
{
    return ReplaceAsAction(selection, PrepareInsert(bytes));
}

bool TTextBuffer::DeleteSelection(TSelection& selection)
{
    Fit(selection);
    if (selection.Empty())
        return false;
    return ReplaceAsAction(selection, {});
}

bool TTextBuffer::Backspace(TSelection& selection, std::size_t from)
{
    Fit(selection);
    if (!selection.Empty())
        return DeleteSelection(selection);
    const std::size_t caret = selection.Caret();
    if (caret == 0)
        return false;
    std::size_t start = from < caret ? Snap(from) : FStore.PrevStart(caret);
    if (from >= caret && !PlainStop(FStore, start)) {
        // An emoji sequence or a flag goes as a whole; in other clusters the
        // last code point goes, so that the last mark typed can be corrected.
        const std::size_t clusterStart = ClusterAt(FStore, start).first;
        if (clusterStart < start &&
            BackspaceRemovesWhole(Substr(clusterStart, caret - clusterStart), GetCodePage()))
            start = clusterStart;
    }
    Edit(selection, TEditRun::Backspace, start, caret - start, {});
    return true;
}

bool TTextBuffer::Delete(TSelection& selection, std::size_t to)
{
    Fit(selection);
    if (!selection.Empty())
        return DeleteSelection(selection);
    const std::size_t caret = selection.Caret();
    const std::size_t len = to > caret && to != SIZE_MAX ? Snap(to) - caret
                            : caret < Length()          ? NextClusterStop(FStore, caret) - caret
                                                        : 0;
    if (len == 0)
        return false;
    Edit(selection, TEditRun::Delete, caret, len, {});
    return true;
}

// --- Replacing the whole text -------------------------------------------------

// Puts text in place of the whole text. When source is given, text is its content:
// the string is taken over and its memory given back while copying.
bool TTextBuffer::InstallText(std::string_view text, std::string* source)
{
    if (Equals(text))
        return false;
    if (text.size() > FCapacity)
        throw EMemoCapacity();

    const TTextStore::TBreakCounts counts = TTextStore::CountBreaks(text);
    if (!counts.Normalised()) {
        // Callers normalise; a text that still holds a lone CR or LF is normalised
        // here so that the buffer's rules hold. A double-byte text may keep a lone
        // CR or LF that belongs to a character; then it is taken as it is.
        std::string normalised = NormalizeLineBreaks(text, GetCodePage());
        if (normalised != text)
            return InstallText(normalised, &normalised);
    }

    TakeOver(TTextStore::BlockOf(text, source), nullptr);
    return true;
}

bool TTextBuffer::SetText(std::string_view text) { return InstallText(BeforeFirstZero(text), nullptr); }

bool TTextBuffer::SetText(std::string&& text)
{
    text.resize(BeforeFirstZero(text).size());
    return InstallText(text, &text);
}

// Puts the block's bytes in place of the whole text by making the block the
// storage that the blocks of the text are slices of. With an outline of the block
// (its text normalised, its breaks counted) the text is not read at all here.
bool TTextBuffer::AdoptText(TTextBlock& block, const TTextBlock::TOutline* outline)
{
    if (Equals(block.View()))
        return false;
    if (block.Size() > FCapacity)
        throw EMemoCapacity();

    TTextStore::TSlices slices = FStore.Cut(block, outline);
    if (!slices.Total.Normalised()) {
        // As for any other text: a lone CR or LF left by the caller is turned into
        // CR LF here, and the result is judged again. A double-byte text may keep
        // a lone CR or LF that belongs to a character.
        const std::size_t given = block.Size();
        NormalizeLineBreaksInPlace(block, GetCodePage());
        if (block.Size() != given) {
            if (Equals(block.View()))
                return false;
            if (block.Size() > FCapacity)
                throw EMemoCapacity();
            slices = FStore.CutEvenly(block.View());
        }
    }
    TakeOver(std::move(block), &slices);
    return true;
}

// What every replacement of the whole text does: the store takes the block over,
// and the record starts afresh.
void TTextBuffer::TakeOver(TTextBlock&& block, const TTextStore::TSlices* cut)
{
    const std::size_t oldLength = Length();
    const std::size_t size = block.Size();
    NotifyChanging(0, oldLength);
    FStore.TakeOver(std::move(block), cut);
    FUndo = TUndoRecord{};
    NotifyReplaced(oldLength, size);
}

bool TTextBuffer::SetText(TTextBlock&& text)
{
    // Taken over at once, so that every way out of here frees what is not adopted.
    TTextBlock block = std::move(text);
    // An outline says where the text ends; only the zero byte that ends a text
    // cut short may follow it.
    const std::unique_ptr<TTextBlock::TOutline> outline = block.TakeOutline();
    const bool known = outline != nullptr &&
                       (block.Size() == outline->TextSize ||
                        (block.Size() == outline->TextSize + 1 && block.View()[outline->TextSize] == '\0'));
    block.SetSize(known ? outline->TextSize : BeforeFirstZero(block.View()).size());
    return AdoptText(block, known ? outline.get() : nullptr);
}

// --- Undo ----------------------------------------------------------------------

bool TTextBuffer::CanUndo() const { return FUndo.Valid; }

void TTextBuffer::ClearUndo() { FUndo = TUndoRecord{}; }

bool TTextBuffer::Undo(TSelection& selection)
{
    if (!FUndo.Valid)
        return false;
    const std::size_t pos = FUndo.Pos;
    const std::size_t take = FUndo.Inserted.size();
    const std::size_t put = FUndo.Removed.size();
    if (pos + take > Length() || !Fits(take, put, false))
        return false;
    ReplaceRaw(pos, take, FUndo.Removed);
    FUndo.Removed.swap(FUndo.Inserted);
    selection.Set(Snap(pos), Snap(pos + put));
    Notify(pos, take, put);
    return true;
}

} // namespace core
