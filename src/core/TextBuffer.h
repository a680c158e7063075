// The editing area's text: a byte string in the system code page in which every
// line break is CR LF and which holds no zero byte, with a caret, a selection, a
// capacity and a single-level undo record.
//
// Storage is a gap buffer, so a local edit costs no more than moving the gap; an
// index of line starts is kept in a gap of its own and updated locally, so finding
// the line of a position or the start of a line never scans the text.
//
// Positions are byte offsets. The caret and both selection ends never fall between
// CR and LF nor inside a multi-byte character: every setter snaps them back to the
// start of the character (or of the CR LF pair) they fall in.
#pragma once

#include "core/CodePage.h"
#include "core/TextBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

class TextBuffer {
public:
    static constexpr std::size_t DefaultCapacity = 2147483646;

    explicit TextBuffer(const CodePage& codePage = CodePage::System(),
                        std::size_t capacity = DefaultCapacity);

    const CodePage& GetCodePage() const { return FCodePage; }
    std::size_t Capacity() const { return FCapacity; }

    // --- Reading -----------------------------------------------------------
    std::size_t Length() const;
    char At(std::size_t pos) const;                       // pos < Length()
    std::string Text() const;                             // a copy of the whole text
    std::string Substr(std::size_t pos, std::size_t len) const;
    // The bytes of [pos, pos+len) as at most two pieces, without moving the gap.
    struct Pieces {
        std::string_view First, Second;
    };
    Pieces Range(std::size_t pos, std::size_t len) const;
    Pieces All() const { return Range(0, Length()); }
    // The bytes of [pos, pos+len) as one piece; may move the gap out of the range.
    std::string_view Contiguous(std::size_t pos, std::size_t len);

    // --- Lines (logical lines, separated by CR LF) ---------------------------
    std::size_t LineCount() const;                        // CR LF pairs + 1
    std::size_t LineStart(std::size_t line) const;        // line < LineCount()
    std::size_t LineEnd(std::size_t line) const;          // offset of its CR, or Length()
    std::size_t LineOfPos(std::size_t pos) const;         // O(log lines)

    // --- Positions -------------------------------------------------------------
    // The nearest valid caret position at or before pos (pos clamped to Length()).
    std::size_t Snap(std::size_t pos) const;
    std::size_t NextPos(std::size_t pos) const;           // one character on; CR LF is one step
    std::size_t PrevPos(std::size_t pos) const;
    // Word motion as Ctrl+Right / Ctrl+Left do it: to the start of the next word,
    // to the start of this or the previous word.
    std::size_t NextWordStart(std::size_t pos) const;
    std::size_t PrevWordStart(std::size_t pos) const;
    // The word (or run of spaces, or punctuation) around pos, for a double click.
    std::pair<std::size_t, std::size_t> WordAt(std::size_t pos) const;

    // --- Caret and selection -----------------------------------------------------
    std::size_t Caret() const { return FCaret; }           // the moving end
    std::size_t Anchor() const { return FAnchor; }         // the fixed end
    std::size_t SelStart() const { return FCaret < FAnchor ? FCaret : FAnchor; }
    std::size_t SelLength() const { return FCaret < FAnchor ? FAnchor - FCaret : FCaret - FAnchor; }
    std::string SelText() const;
    // Both ends snapped; ends any run of typing or deleting (the undo rules).
    void SetSelection(std::size_t anchor, std::size_t caret);
    void SetCaret(std::size_t pos, bool extend = false);
    void SelectAll();

    // --- Editing (each follows the undo rules; false when nothing changed) --------
    // Typed text (a character, or "\r\n" for Enter). Replaces the selection.
    // Inserts nothing when the result would exceed the capacity.
    bool Type(std::string_view bytes);
    // Pasted text: line breaks normalised to CR LF, cut at a zero byte, replaces
    // the selection; a record of its own. Nothing when it would exceed capacity.
    bool Paste(std::string_view bytes);
    // Replaces the selection with text (normalised as Paste) as an action of its own.
    bool ReplaceSelection(std::string_view bytes);
    // Deletes the selection, or the character before the caret; given from (before
    // the caret), the bytes from there to the caret (Ctrl+Backspace's word).
    bool Backspace(std::size_t from = SIZE_MAX);
    // Deletes the selection, or the character after the caret; given to (after
    // the caret), the bytes from the caret to there (Ctrl+Delete's word).
    bool Delete(std::size_t to = SIZE_MAX);
    bool DeleteSelection();        // a record of its own (Cut, the context menu's Delete)

    // Replaces the whole text: cut at the first zero byte, line breaks taken as
    // given (callers normalise; a lone CR or LF still left is turned into CR LF
    // here so the rules above hold), undo record emptied, caret to 0. Throws
    // EMemoCapacity and changes nothing when the text does not fit.
    // Returns false, changing nothing at all, when text equals the current text.
    bool SetText(std::string_view text);
    bool SetText(std::string&& text);   // may adopt the string's storage
    bool SetText(const char* text) { return SetText(std::string_view(text)); }
    // The same, taking the block over as the buffer's own storage without a copy:
    // the room after its bytes becomes the gap. The block is always consumed; when
    // the text is refused (equal, or beyond the capacity) its memory is freed.
    bool SetText(TextBlock&& text);

    // --- Undo ------------------------------------------------------------------
    bool CanUndo() const;
    // Swaps the record: puts back what it removed, takes out what it inserted,
    // selects what it put back and keeps the inverse, so a second Undo redoes.
    bool Undo();
    void ClearUndo();

    // --- Change notification -------------------------------------------------------
    // Called after every change of the text: at pos, removed bytes were replaced by
    // inserted bytes. SetText reports (0, oldLength, newLength).
    std::function<void(std::size_t pos, std::size_t removed, std::size_t inserted)> OnChange;
    // Called just before a change of part of the text (not before a replacement
    // of the whole text): the bytes [pos, pos+removed) are about to go, so that
    // a listener that must tell what was removed can still read them.
    std::function<void(std::size_t pos, std::size_t removed)> OnChanging;
    // Increases on every change of the text.
    std::uint64_t Revision() const { return FRevision; }

private:
    // The private section belongs to the implementation and may change freely.
    struct TFree {
        void operator()(char* p) const noexcept { std::free(p); }
    };
    enum class TCharClass { Space, Break, Word, Punct };
    // Which run of keystrokes the undo record may still be extended by.
    enum class TRun { None, Typing, Backspace, Delete };
    struct TUndoRecord {
        bool Valid = false;
        std::size_t Pos = 0;
        std::string Removed;
        std::string Inserted;
    };

    std::size_t GapLength() const { return FGapEnd - FGapStart; }
    void MoveGap(std::size_t pos);
    void EnsureGap(std::size_t bytes);
    void ShrinkGap();
    // The one primitive that changes the text: bytes [pos, pos+removed) become
    // inserted. Keeps the line index; leaves caret, undo and notification to callers.
    void ReplaceRaw(std::size_t pos, std::size_t removed, std::string_view inserted);
    void Notify(std::size_t pos, std::size_t removed, std::size_t inserted);
    // Replaces the selection as an action with a record of its own.
    bool ReplaceAsAction(std::string_view text);
    bool InstallText(std::string_view text, std::string* source);
    bool AdoptText(TextBlock& block);
    bool HoldsText(std::string_view text) const;
    std::string PrepareInsert(std::string_view bytes) const;
    bool Fits(std::size_t removed, std::size_t inserted) const;

    // Line starts: the positions after each CR LF, in a gap array. Entries before the
    // gap are absolute; entries after it are distances from the end of the text, so
    // an edit leaves them untouched.
    template <class F> decltype(auto) VisitStarts(F&& f);
    template <class F> decltype(auto) VisitStarts(F&& f) const;
    std::size_t StartCount() const;
    std::size_t StartAt(std::size_t k) const;

    std::size_t CharLenAt(std::size_t pos) const;
    std::size_t PrevStart(std::size_t pos) const;
    bool BreakBefore(std::size_t pos) const;
    TCharClass Classify(std::size_t start, std::size_t len) const;
    std::size_t SkipForward(std::size_t pos, TCharClass cls) const;
    std::size_t SkipBack(std::size_t pos, TCharClass cls) const;

    const CodePage& FCodePage;
    std::size_t FCapacity;
    CodePage::Kind FKind;
    bool FLead[256];

    // The gap buffer: FBuf holds FBufSize bytes, [FGapStart, FGapEnd) is the gap.
    std::unique_ptr<char, TFree> FBuf;
    std::size_t FBufSize = 0;
    std::size_t FGapStart = 0;
    std::size_t FGapEnd = 0;

    // 32-bit entries while the capacity fits them, 64-bit beyond.
    bool FWideStarts;
    std::vector<std::uint32_t> FStarts32;
    std::vector<std::uint64_t> FStarts64;
    std::size_t FStartsGap0 = 0;
    std::size_t FStartsGap1 = 0;

    TUndoRecord FUndo;
    TRun FRun = TRun::None;

    std::size_t FCaret = 0;
    std::size_t FAnchor = 0;
    std::uint64_t FRevision = 0;
};

} // namespace core
