// The editing area's text: a byte string in the system code page in which every
// line break is CR LF and which holds no zero byte, with a capacity, a limit and a
// single-level undo record.
//
// TTextBuffer is the facade over three units: the storage of the text in blocks
// (TTextStore, TextStore.h), the undo record with its merge rule (UndoRecord.h),
// and the stepping over characters and words (TextPositions.h). It makes every
// edit under the undo rules and the limits, and tells its observers
// (TextObserver.h) about each change.
//
// It keeps no caret: each edit is given the selection it acts on (Selection.h,
// owned by the edit control), replaces what that covers, and leaves it collapsed
// after what it put in, with the run of keystrokes it continues; the selection's
// run is what decides whether the undo record grows. Replacing the whole text
// touches no selection: their owners hear of it (WholeTextReplaced) and start
// again at 0.
//
// Positions are byte offsets. The caret and both selection ends never fall between
// CR and LF nor inside a multi-byte character: every setter snaps them back to the
// start of the character (or of the CR LF pair) they fall in.
#pragma once

#include "core/CodePage.h"
#include "core/Selection.h"
#include "core/TextBlock.h"
#include "core/TextObserver.h"
#include "core/TextPositions.h"
#include "core/TextStore.h"
#include "core/UndoRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

// The part of bytes before its first zero byte: the editing area never holds a zero
// byte, so every text handed to it ends there.
std::string_view BeforeFirstZero(std::string_view bytes);

class TTextBuffer {
public:
    static constexpr std::size_t DefaultCapacity = 2147483646;
    // The size blocks are cut to: a block holds between about half and twice as
    // much. Blocks never hold less than a row of MaxRowBytes (tests choose tiny
    // blocks to cross many boundaries; that only makes some reads copy).
    static constexpr std::size_t DefaultBlockBytes = 128u << 10;

    explicit TTextBuffer(const TCodePage& codePage = TCodePage::System(),
                        std::size_t capacity = DefaultCapacity,
                        std::size_t blockBytes = DefaultBlockBytes);
    TTextBuffer(const TTextBuffer&) = delete;
    TTextBuffer& operator=(const TTextBuffer&) = delete;
    ~TTextBuffer();

    const TCodePage& GetCodePage() const { return FStore.GetCodePage(); }
    std::size_t Capacity() const { return FCapacity; }
    // The limit that typing, pasting and replacing the selection keep within, as
    // they keep within the capacity: an edit that inserts and whose result would
    // be longer inserts nothing. The text is measured as it will be, line breaks
    // as CR LF. 0 is no limit. Deleting, Undo and replacing the whole text
    // (SetText) are held to the capacity only.
    std::size_t Limit() const { return FLimit; }
    void SetLimit(std::size_t limit) { FLimit = limit; }

    // --- Reading (see TTextStore) ----------------------------------------------
    std::size_t Length() const { return FStore.Length(); }
    char At(std::size_t pos) const { return FStore.At(pos); }      // pos < Length()
    std::string Text() const { return FStore.Text(); }             // a copy of the whole text
    std::string Substr(std::size_t pos, std::size_t len) const { return FStore.Substr(pos, len); }
    // The bytes of [pos, pos+len) as at most two pieces, without moving anything;
    // a rest beyond the second block is copied (valid until the next change).
    using TRangePieces = TTextStore::TRangePieces;
    TRangePieces Range(std::size_t pos, std::size_t len) const { return FStore.Range(pos, len); }
    TRangePieces All() const { return Range(0, Length()); }
    // The bytes of [pos, pos+len) as one piece: a view into a block, or a copy.
    std::string_view Contiguous(std::size_t pos, std::size_t len) { return FStore.Contiguous(pos, len); }
    // The bytes of [pos, pos+len) as the blocks hold them, in order, without a copy:
    // what writing a file or searching walks. Valid until the next change.
    std::vector<std::string_view> PieceList(std::size_t pos, std::size_t len) const
    {
        return FStore.PieceList(pos, len);
    }
    std::vector<std::string_view> PieceList() const { return PieceList(0, Length()); }
    // The whole block that holds pos and the offset of its first byte.
    std::pair<std::size_t, std::string_view> BlockAt(std::size_t pos) const { return FStore.BlockAt(pos); }
    // True when text is byte for byte the whole text.
    bool Equals(std::string_view text) const { return FStore.Equals(text); }

    // --- Lines (logical lines, separated by CR LF) ---------------------------
    std::size_t LineCount() const { return FStore.LineCount(); }                   // CR LF pairs + 1
    std::size_t LineStart(std::size_t line) const { return FStore.LineStart(line); } // line < LineCount()
    std::size_t LineEnd(std::size_t line) const { return FStore.LineEnd(line); }   // its CR, or Length()
    std::size_t LineOfPos(std::size_t pos) const { return FStore.LineOfPos(pos); } // O(log lines)

    // --- Characters as accessibility counts them (see TLineIndex) ---------------
    // The characters before pos (a character that pos falls inside counts), and
    // the position of the first character start with at least chars characters
    // before it. Both O(log blocks + one block); the first question after an edit
    // counts the blocks whose count is not known yet.
    std::size_t ByteToChar(std::size_t pos) const { return FStore.ByteToChar(pos); }
    std::size_t CharToByte(std::size_t chars) const { return FStore.CharToByte(chars); }

    // --- Positions -------------------------------------------------------------
    // The nearest valid caret position at or before pos (pos clamped to Length()).
    std::size_t Snap(std::size_t pos) const { return FStore.Snap(pos); }
    // Stepping over characters, clusters and words is done on the store, by the
    // functions of TextPositions.h: NextClusterStop(buffer.Store(), pos) and so on.
    const TTextStore& Store() const { return FStore; }

    // --- Selections (see Selection.h) ---------------------------------------------
    // Both ends snapped; ends any run of typing or deleting (the undo rules).
    void Select(TSelection& selection, std::size_t anchor, std::size_t caret) const;
    // The caret to pos (snapped); extend keeps the anchor.
    void SetCaret(TSelection& selection, std::size_t pos, bool extend = false) const;
    void SelectAll(TSelection& selection) const { Select(selection, 0, Length()); }
    // The bytes the selection covers.
    std::string SelText(const TSelection& selection) const { return Substr(selection.Start(), selection.Length()); }

    // --- Editing (each follows the undo rules; false when nothing changed) --------
    // Every edit acts on the selection given and leaves it after what it put in,
    // nothing selected. A selection that reaches beyond the text (one left over
    // from before another selection's edit) is first snapped back into it.
    // Typed text (a character, or "\r\n" for Enter). Replaces the selection.
    // Inserts nothing when the result would exceed the capacity or the limit.
    bool Type(TSelection& selection, std::string_view bytes);
    // Pasted text: line breaks normalised to CR LF, cut at a zero byte, replaces
    // the selection; a record of its own. Nothing when it would exceed the
    // capacity or the limit.
    bool Paste(TSelection& selection, std::string_view bytes);
    // The same, taking the string over: a text that needs no change on the way
    // (no zero byte, no lone break) is inserted without a copy.
    bool PasteTaking(TSelection& selection, std::string&& bytes);
    // Replaces the selection with text (normalised as Paste) as an action of its
    // own, within the capacity and the limit.
    bool ReplaceSelection(TSelection& selection, std::string_view bytes);
    // Deletes the selection, or before the caret: a whole emoji sequence or flag
    // (see BackspaceRemovesWhole), else the last code point of the cluster before
    // the caret; given from (before the caret), the bytes from there to the caret
    // (Ctrl+Backspace's word).
    bool Backspace(TSelection& selection, std::size_t from = SIZE_MAX);
    // Deletes the selection, or the whole grapheme cluster after the caret; given
    // to (after the caret), the bytes from the caret to there (Ctrl+Delete's word).
    bool Delete(TSelection& selection, std::size_t to = SIZE_MAX);
    // A record of its own (Cut, the context menu's Delete).
    bool DeleteSelection(TSelection& selection);

    // Replaces the whole text: cut at the first zero byte, line breaks taken as
    // given (callers normalise; a lone CR or LF still left is turned into CR LF
    // here so the rules above hold), undo record emptied; the observers hear
    // WholeTextReplaced, on which the owners of selections put them at 0. Throws
    // EMemoCapacity and changes nothing when the text does not fit.
    // Returns false, changing nothing at all, when text equals the current text.
    bool SetText(std::string_view text);
    bool SetText(std::string&& text);   // may adopt the string's storage
    bool SetText(const char* text) { return SetText(std::string_view(text)); }
    // The same, taking the block over as the buffer's own storage without a copy:
    // the blocks of the text are slices of it. The block is always consumed; when
    // the text is refused (equal, or beyond the capacity) its memory is freed.
    bool SetText(TTextBlock&& text);

    // --- Undo ------------------------------------------------------------------
    bool CanUndo() const;
    // Swaps the record: puts back what it removed, takes out what it inserted,
    // makes selection what it put back and keeps the inverse, so a second Undo
    // redoes. The selection is left alone when there is nothing to undo.
    bool Undo(TSelection& selection);
    void ClearUndo();

    // --- Observers (see TextObserver.h) ------------------------------------------
    // Every change of the text is told to the observers, before it and after it,
    // SetText included: first TextChanging, while the bytes it replaces are still
    // there, then TextChanged (WholeTextReplaced for SetText). They hear in the
    // order of TNotifyOrder, observers of one order in the order they were added.
    // Observing changes nothing in the text, so a const buffer can be observed.
    // Adding an observer that watches another buffer takes it from there; adding
    // it again here only gives it the new order.
    void AddObserver(TTextObserver& observer, TNotifyOrder order) const;
    void RemoveObserver(TTextObserver& observer) const;
    // Increases on every change of the text.
    std::uint64_t Revision() const { return FRevision; }

private:
    // Tells the observers, in their order, that a change is coming, that one
    // happened, or that the whole text was replaced.
    void NotifyChanging(std::size_t pos, std::size_t removed) const;
    void Notify(std::size_t pos, std::size_t removed, std::size_t inserted);
    void NotifyReplaced(std::size_t oldLength, std::size_t newLength);
    // Calls call on each observer in order (TextBuffer.cpp).
    template <typename TCall>
    void Tell(TCall call) const;
    // Drops the entries of observers removed while a change was told and puts
    // those added meanwhile in place.
    void Compact() const;
    // Bytes [pos, pos+removed) become inserted in the store; observers are told
    // first. Leaves the selection, undo and the notification after the change to
    // callers.
    void ReplaceRaw(std::size_t pos, std::size_t removed, std::string_view inserted);
    // Snaps the ends of a selection that reaches beyond the text back into it.
    void Fit(TSelection& selection) const;
    // Replaces the selection as an action with a record of its own, which takes
    // the string over.
    bool ReplaceAsAction(TSelection& selection, std::string text);
    // The one edit under the undo rules: [pos, pos+removed) becomes inserted, the
    // record is extended when run continues the keystrokes it holds, as the
    // selection's run tells (or a fresh one is started), the selection goes after
    // the inserted bytes with run as its run, observers hear.
    // A fresh record takes the inserted string over rather than copying it.
    void Edit(TSelection& selection, TEditRun run, std::size_t pos, std::size_t removed, std::string inserted);
    bool InstallText(std::string_view text, std::string* source);
    bool AdoptText(TTextBlock& block, const TTextBlock::TOutline* outline);
    // The shared tail of every replacement of the whole text: block (normalised,
    // within the capacity) becomes the storage, the record starts afresh.
    // The block is cut as cut says when it was already counted for the checks.
    void TakeOver(TTextBlock&& block, const TTextStore::TSlices* cut);
    // The form in which bytes are inserted: cut at a zero byte, breaks as CR LF.
    std::string PrepareInsert(std::string_view bytes) const;
    // True when an edit that removes and inserts so many bytes keeps the text
    // within the capacity, and, when it inserts, within the limit unless
    // withLimit is false (Undo puts back what was there).
    bool Fits(std::size_t removed, std::size_t inserted, bool withLimit = true) const;

    TTextStore FStore;
    std::size_t FCapacity;
    std::size_t FLimit = 0;

    TUndoRecord FUndo;
    std::uint64_t FRevision = 0;

    struct TObserverEntry {
        TTextObserver* Observer;   // null once removed while a change was told
        TNotifyOrder Order;
    };
    // Sorted by order, stable within one.
    mutable std::vector<TObserverEntry> FObservers;
    // Observers added while a change was told, put in place after it.
    mutable std::vector<TObserverEntry> FAdded;
    // How deep changes are being told (an observer may change the text again),
    // and whether an entry was removed meanwhile.
    mutable int FNotifying = 0;
    mutable bool FRemoved = false;
};

} // namespace core
