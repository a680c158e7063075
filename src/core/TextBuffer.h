// The editing area's text: a byte string in the system code page in which every
// line break is CR LF and which holds no zero byte, with a caret, a selection, a
// capacity and a single-level undo record.
//
// Storage is a sequence of blocks of some hundred kilobytes each, so an edit costs
// the same wherever it lands: it changes one block (or, for a big selection, the
// blocks it covers), and the index of blocks (TLineIndex: bytes, line breaks and
// characters per block) finds the block of a position, of a line or of a character
// in O(log blocks). A block boundary never falls between CR and LF nor inside a
// character, so each block can be read on its own. A text taken over as one block
// (a file just read) is not copied: the blocks are slices of it until they are
// first written, and a written slice gives its pages back.
//
// Positions are byte offsets. The caret and both selection ends never fall between
// CR and LF nor inside a multi-byte character: every setter snaps them back to the
// start of the character (or of the CR LF pair) they fall in.
#pragma once

#include "core/CodePage.h"
#include "core/LineIndex.h"
#include "core/TextBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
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

    const TCodePage& GetCodePage() const { return FCodePage; }
    std::size_t Capacity() const { return FCapacity; }

    // --- Reading -----------------------------------------------------------
    std::size_t Length() const;
    char At(std::size_t pos) const;                       // pos < Length()
    std::string Text() const;                             // a copy of the whole text
    std::string Substr(std::size_t pos, std::size_t len) const;
    // The bytes of [pos, pos+len) as at most two pieces, without moving anything.
    // A range over more than two blocks (never one of MaxRowBytes while blocks
    // have their usual size) has its rest copied into Second, which stays valid
    // until the next change or the next call of Range or Contiguous.
    struct TRangePieces {
        std::string_view First, Second;
    };
    TRangePieces Range(std::size_t pos, std::size_t len) const;
    TRangePieces All() const { return Range(0, Length()); }
    // The bytes of [pos, pos+len) as one piece: a view into a block, or a copy with
    // the lifetime of Range's copy when the range spans blocks.
    std::string_view Contiguous(std::size_t pos, std::size_t len);
    // The bytes of [pos, pos+len) as the blocks hold them, in order, without a copy:
    // what writing a file or searching walks. Valid until the next change.
    std::vector<std::string_view> PieceList(std::size_t pos, std::size_t len) const;
    std::vector<std::string_view> PieceList() const { return PieceList(0, Length()); }
    // The whole block that holds pos (pos < Length(), or the last block) and the
    // offset of its first byte. Valid until the next change.
    std::pair<std::size_t, std::string_view> BlockAt(std::size_t pos) const;
    // True when text is byte for byte the whole text.
    bool Equals(std::string_view text) const;

    // --- Lines (logical lines, separated by CR LF) ---------------------------
    std::size_t LineCount() const;                        // CR LF pairs + 1
    std::size_t LineStart(std::size_t line) const;        // line < LineCount()
    std::size_t LineEnd(std::size_t line) const;          // offset of its CR, or Length()
    std::size_t LineOfPos(std::size_t pos) const;         // O(log lines)

    // --- Characters as accessibility counts them (see TLineIndex) ---------------
    // The characters before pos (a character that pos falls inside counts), and
    // the position of the first character start with at least chars characters
    // before it. Both O(log blocks + one block); the first question after an edit
    // counts the blocks whose count is not known yet.
    std::size_t ByteToChar(std::size_t pos) const;
    std::size_t CharToByte(std::size_t chars) const;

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
    // Inserts nothing when the result would exceed the capacity. TypePrepared
    // takes text that PrepareInsert has made as it is.
    bool Type(std::string_view bytes);
    bool TypePrepared(std::string_view prepared);
    // Pasted text: line breaks normalised to CR LF, cut at a zero byte, replaces
    // the selection; a record of its own. Nothing when it would exceed capacity.
    bool Paste(std::string_view bytes);
    // The form in which bytes are inserted: cut at a zero byte, breaks as CR LF.
    // A caller that must know the inserted size first prepares once and pastes
    // the prepared form with PastePrepared, which takes it as it is.
    std::string PrepareInsert(std::string_view bytes) const;
    bool PastePrepared(std::string_view prepared);
    // Replaces the selection with text (normalised as Paste) as an action of its
    // own; ReplacePrepared takes text that PrepareInsert has made as it is.
    bool ReplaceSelection(std::string_view bytes);
    bool ReplacePrepared(std::string_view prepared);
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
    // the blocks of the text are slices of it. The block is always consumed; when
    // the text is refused (equal, or beyond the capacity) its memory is freed.
    bool SetText(TTextBlock&& text);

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
    // Called before a change of part of the text, while the bytes [pos, pos+removed)
    // that it replaces are still there (not for SetText, which replaces them all).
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

    // One block of the text: a slice of an adopted block until its first change,
    // then bytes of its own (with some room to grow).
    struct TShared;
    struct TChunk {
        const char* Data = nullptr;
        std::size_t Size = 0;
        std::unique_ptr<char, TFree> Own;
        std::size_t Room = 0;
        std::shared_ptr<TShared> Shared;
        // The offsets just after each CR LF in the block, found when first asked for.
        mutable std::vector<std::uint32_t> Starts;
        mutable bool StartsKnown = false;
        mutable bool CharsKnown = false;
        std::string_view View() const { return std::string_view(Data, Size); }
    };
    struct TLocation {
        std::size_t Chunk;
        std::size_t Start;
    };

    TLocation Locate(std::size_t pos) const;
    const std::vector<std::uint32_t>& StartsOf(std::size_t chunk) const;
    std::size_t PairsIn(const char* data, std::size_t size, std::size_t from, std::size_t to) const;
    TBlockCounts CountChunk(const TChunk& chunk) const;
    void EnsureChars() const;
    std::size_t CharCount(std::string_view bytes, std::size_t from, std::size_t to) const;
    std::size_t NextCharIn(std::string_view bytes, std::size_t pos) const;
    // [off, off+removed) of one block becomes inserted, in place where it can be.
    void EditChunk(std::size_t chunk, std::size_t off, std::size_t removed, std::string_view inserted);
    // Puts fresh blocks made of parts in place of count blocks from first on.
    std::size_t ReplaceChunks(std::size_t first, std::size_t count, std::initializer_list<std::string_view> parts);
    // Keeps the block rules around blocks [first, last]: no boundary inside a
    // character, no block below the minimum size beside another.
    void Tidy(std::size_t first, std::size_t last);
    bool FixBoundary(std::size_t chunk);
    void ForgetHint() const { FHintSize = 0; }
    // The one primitive that changes the text: bytes [pos, pos+removed) become
    // inserted. Keeps the index; leaves caret, undo and notification to callers.
    void ReplaceRaw(std::size_t pos, std::size_t removed, std::string_view inserted);
    void Notify(std::size_t pos, std::size_t removed, std::size_t inserted);
    // Replaces the selection as an action with a record of its own.
    bool ReplaceAsAction(std::string_view text);
    // The one edit under the undo rules: [pos, pos+removed) becomes inserted, the
    // record is extended when run continues the keystrokes it holds (or a fresh
    // one is started), the caret goes after the inserted bytes, listeners hear.
    void Edit(TRun run, std::size_t pos, std::size_t removed, std::string_view inserted);
    bool InstallText(std::string_view text, std::string* source);
    bool AdoptText(TTextBlock& block, const TTextBlock::TOutline* outline);
    // The shared tail of every replacement of the whole text: block (normalised,
    // within the capacity) becomes the storage, record and caret start afresh.
    // How a taken-over text is cut into slices, with the breaks of each.
    struct TSlices;
    static TSlices CutIntoSlices(std::string_view text, std::size_t maxChunk, std::size_t blockBytes);
    bool SlicesOfOutline(const TTextBlock::TOutline& outline, TSlices& slices) const;
    // The block is cut as cut says when it was already counted for the checks.
    void TakeOver(TTextBlock&& block, const TSlices* cut);
    bool Fits(std::size_t removed, std::size_t inserted) const;

    std::size_t CharLenAt(std::size_t pos) const;
    std::size_t PrevStart(std::size_t pos) const;
    bool BreakBefore(std::size_t pos) const;
    TCharClass Classify(std::size_t start, std::size_t len) const;
    std::size_t SkipForward(std::size_t pos, TCharClass cls) const;
    std::size_t SkipBack(std::size_t pos, TCharClass cls) const;

    const TCodePage& FCodePage;
    std::size_t FCapacity;
    TCodePage::Kind FKind;
    bool FLead[256];

    std::size_t FBlockBytes;
    std::size_t FMinChunk;
    std::size_t FMaxChunk;
    std::vector<TChunk> FChunks;
    mutable TLineIndex FIndex;
    mutable bool FCharsStale = true;
    // The block the last read landed in, so that reading byte after byte does not
    // search the index for every byte.
    mutable std::size_t FHintChunk = 0;
    mutable const char* FHintData = nullptr;
    mutable std::size_t FHintStart = 0;
    mutable std::size_t FHintSize = 0;
    mutable std::string FScratch;

    TUndoRecord FUndo;
    TRun FRun = TRun::None;

    std::size_t FCaret = 0;
    std::size_t FAnchor = 0;
    std::uint64_t FRevision = 0;
};

} // namespace core
