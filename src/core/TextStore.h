// The storage of the editing area's text: a sequence of blocks of some hundred
// kilobytes each, with an index over them (TLineIndex: bytes, line breaks and
// characters per block) that finds the block of a position, of a line or of a
// character in O(log blocks). An edit changes one block (or, for a big range, the
// blocks it covers), so it costs the same wherever it lands. A block boundary never
// falls between CR and LF nor inside a character, so each block can be read on its
// own. A text taken over as one block (a file just read) is not copied: the blocks
// are slices of it until they are first written, and a written slice gives its
// pages back. A big text put in by an edit (a whole text that Undo puts back, a
// big paste) is copied once into such a block of its own and sliced the same way.
//
// The store knows bytes, line breaks and the characters of its code page; the
// undo record and the limits belong to TTextBuffer, the facade over it, the caret
// and the selection to TSelection (Selection.h), and the stepping over clusters
// and words to the functions of TextPositions.h.
#pragma once

#include "core/CodePage.h"
#include "core/LineIndex.h"
#include "core/TextBlock.h"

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

class TTextStore {
public:
    TTextStore(const TCodePage& codePage, std::size_t blockBytes);
    TTextStore(const TTextStore&) = delete;
    TTextStore& operator=(const TTextStore&) = delete;
    ~TTextStore();

    const TCodePage& GetCodePage() const { return FCodePage; }

    // --- Reading -----------------------------------------------------------
    std::size_t Length() const { return FIndex.Total().Bytes; }
    char At(std::size_t pos) const                      // pos < Length()
    {
        if (pos - FHintStart < FHintSize)
            return FHintData[pos - FHintStart];
        return AtSlow(pos);
    }
    std::string Text() const { return Substr(0, Length()); }
    std::string Substr(std::size_t pos, std::size_t len) const;
    // The bytes of [pos, pos+len) as at most two pieces, without moving anything.
    // A range over more than two blocks (never one of MaxRowBytes while blocks
    // have their usual size) has its rest copied into Second, which stays valid
    // until the next change or the next call of Range or Contiguous.
    struct TRangePieces {
        std::string_view First, Second;
    };
    TRangePieces Range(std::size_t pos, std::size_t len) const;
    // The bytes of [pos, pos+len) as one piece: a view into a block, or a copy with
    // the lifetime of Range's copy when the range spans blocks.
    std::string_view Contiguous(std::size_t pos, std::size_t len);
    // The bytes of [pos, pos+len) as the blocks hold them, in order, without a copy.
    // Valid until the next change.
    std::vector<std::string_view> PieceList(std::size_t pos, std::size_t len) const;
    // The whole block that holds pos (pos < Length(), or the last block) and the
    // offset of its first byte. Valid until the next change.
    std::pair<std::size_t, std::string_view> BlockAt(std::size_t pos) const;
    // True when text is byte for byte the whole text.
    bool Equals(std::string_view text) const;

    // --- Lines (logical lines, separated by CR LF) ---------------------------
    std::size_t LineCount() const { return FIndex.Total().Breaks + 1; }
    std::size_t LineStart(std::size_t line) const;        // line < LineCount()
    std::size_t LineEnd(std::size_t line) const;          // offset of its CR, or Length()
    std::size_t LineOfPos(std::size_t pos) const;         // O(log lines)

    // --- Characters as accessibility counts them (see TLineIndex) ---------------
    std::size_t ByteToChar(std::size_t pos) const;
    std::size_t CharToByte(std::size_t chars) const;

    // --- Characters of the code page ------------------------------------------------
    // The length of the character that starts at pos (0 at the end). A CR LF pair
    // is one character; a multi-byte character never swallows a CR or LF.
    std::size_t CharLenAt(std::size_t pos) const;
    // The start of the character (or of the CR LF pair) that pos falls in; pos is
    // clamped to Length().
    std::size_t Snap(std::size_t pos) const;
    // The start of the character before pos, or 0.
    std::size_t PrevStart(std::size_t pos) const;
    // True when a CR LF pair ends just before pos.
    bool BreakBefore(std::size_t pos) const;
    // True when a regional indicator (half of a flag) starts at pos, and when an
    // odd number of them stands right before pos (pos at a character's start):
    // indicators pair off from the first of their run, however long the run.
    // The run last asked about is kept and follows the edits, so that stepping
    // or deleting in a long run of flags counts from where the last key left
    // off, not from the run's start each time.
    bool RegionalAt(std::size_t pos) const;
    bool OddRegionalBefore(std::size_t pos) const;
    TCodePage::Kind Kind() const { return FKind; }
    // True for a lead byte of a double-byte code page.
    bool IsLeadByte(unsigned char byte) const { return FLead[byte]; }

    // --- Changing -------------------------------------------------------------------
    // The one primitive that changes part of the text: bytes [pos, pos+removed)
    // become inserted. Keeps the index and the block rules.
    void Replace(std::size_t pos, std::size_t removed, std::string_view inserted);

    // Line feeds, CR LF pairs and carriage returns of a text: it holds only CR LF
    // line breaks when all three agree.
    struct TBreakCounts {
        std::size_t LineFeeds = 0;
        std::size_t Pairs = 0;
        std::size_t CarriageReturns = 0;
        bool Normalised() const { return LineFeeds == Pairs && CarriageReturns == Pairs; }
    };
    static TBreakCounts CountBreaks(std::string_view text);

    // The slices a text taken over is cut into, and the line breaks of each,
    // counted while the slice is in the cache: the text is read from memory once.
    // Slices cut where an outline of the block put its pieces carry the end of
    // each (Ends); slices cut evenly carry none, slice k runs from size * k / Count on.
    struct TSlices {
        std::size_t Count = 1;
        std::vector<TBreakCounts> Breaks;
        TBreakCounts Total;
        std::vector<std::size_t> Ends;
    };
    // The slices of a block: where its outline put its pieces when that works
    // with the block sizes, else cut evenly and counted.
    TSlices Cut(const TTextBlock& block, const TTextBlock::TOutline* outline) const;
    TSlices CutEvenly(std::string_view text) const;
    // A block holding text: copied, or moved from source (whose memory is given
    // back while copying) when source holds the text.
    static TTextBlock BlockOf(std::string_view text, std::string* source);
    // The block becomes the whole text, cut as cut says (null: cut evenly here).
    // Everything that can fail happens before the store changes.
    void TakeOver(TTextBlock&& block, const TSlices* cut);

private:
    struct TFree {
        void operator()(char* p) const noexcept { std::free(p); }
    };
    // An adopted block that slices of the text point into; freed with the last slice.
    struct TShared;
    // One block of the text: a slice of an adopted block until its first change,
    // then bytes of its own (with some room to grow).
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

    char AtSlow(std::size_t pos) const;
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
    bool SlicesOfOutline(const TTextBlock::TOutline& outline, TSlices& slices) const;
    void ForgetHint() const { FHintSize = 0; }

    const TCodePage& FCodePage;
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
    // A run of regional indicators found before: [Start, End) holds indicators
    // only, and none ends just before Start.
    struct TRegionalRun {
        bool Known = false;
        std::size_t Start = 0;
        std::size_t End = 0;
    };
    mutable TRegionalRun FRegionalRun;
    // Keeps the run right across an edit of [pos, pos+removed), or forgets it.
    void RegionalRunEdited(std::size_t pos, std::size_t removed, std::size_t inserted);
};

} // namespace core
