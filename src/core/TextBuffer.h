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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
    bool Backspace();              // deletes the selection, or the character before the caret
    bool Delete();                 // deletes the selection, or the character after the caret
    bool DeleteSelection();        // a record of its own (Cut, the context menu's Delete)

    // Replaces the whole text: cut at the first zero byte, line breaks taken as
    // given (callers normalise), undo record emptied, caret to 0. Throws
    // EMemoCapacity and changes nothing when the text does not fit.
    // Returns false, changing nothing at all, when text equals the current text.
    bool SetText(std::string_view text);
    bool SetText(std::string&& text);   // may adopt the string's storage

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
    // Increases on every change of the text.
    std::uint64_t Revision() const { return FRevision; }

private:
    // The private section belongs to the implementation and may change freely.
    const CodePage& FCodePage;
    std::size_t FCapacity;
    std::size_t FCaret = 0;
    std::size_t FAnchor = 0;
    std::uint64_t FRevision = 0;
};

} // namespace core
