// Word wrap for the editing area, kept free of any window system: text width comes
// through a small measuring interface, so the rules can be checked with a fake
// fixed-width measurer.
//
// A logical line is cut into visual rows. A row breaks after a space or tab; a word
// wider than the area is broken at a character boundary; spaces may hang past the
// right edge (up to one more area width, so that a huge run of spaces still makes
// rows of bounded size). Tabs advance to the next multiple of the tab width,
// counted from the row's left edge.
//
// Where a row ends depends only on where it starts, so every row start is a
// perfect place to resume wrapping. TWrapLayout keeps, per logical line, every
// Kth row start as a checkpoint (and one at least every few kilobytes, where rows
// are long), and every row start of one stretch of rows (the run: the rows walked
// last, which are the rows on screen). Checkpoints are only ever row starts found
// by wrapping from the line's start, never guessed. The row holding a position
// deep in a huge line, its last rows among them, is found from the nearest
// checkpoint once the line has been walked; the rows of the view are found again
// without wrapping. An edit wraps again only from two rows before the edited row,
// and stops where a new row start meets an old one moved by the edit's length:
// from there on every row is the old one, moved.
//
// Where one row ends is RowBreaking.h's: RowLength is the rule as written, one
// decoded character at a time, and TRowBreaker finds exactly the same rows much
// faster. TWrapLayout uses the breaker: reaching the end of a line of many
// megabytes means wrapping every row before it. Advances come from Advances.h.
//
// A row that holds a character which is not plain (see RowLayout.h) is measured
// cluster by cluster when a row shaper is given: such a row breaks only between
// the grapheme clusters the row shaper finds, each cluster as wide as its widest
// character.
#pragma once

#include "core/Advances.h"
#include "core/CodePage.h"
#include "core/RowBreaking.h"
#include "core/RowCache.h"
#include "core/RowLayout.h"
#include "core/TextBuffer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core {

// The visual rows of a text buffer, with their wrap points cached per logical line.
// The layout follows its buffer's changes as one of its observers, the first to
// hear after the selections (TNotifyOrder::Layout).
class TWrapLayout : private TTextObserver {
public:
    // A row start is kept as a checkpoint every CheckpointEvery rows of a line,
    // and besides wherever a row starts CheckpointBytes or more after the last
    // one: the row holding any place is then found by wrapping at most that
    // many rows and bytes (and one row more) from the nearest checkpoint.
    static constexpr std::size_t CheckpointEvery = 32;
    static constexpr std::size_t CheckpointBytes = 4096;

    struct TRow {
        std::size_t Line = 0;        // its logical line
        std::size_t LineStart = 0;
        std::size_t LineEnd = 0;     // the offset of the line's CR, or the text's length
        std::size_t Index = 0;       // the row's number within its line
        std::size_t Start = 0;
        std::size_t End = 0;         // the next row's start, or LineEnd for the last row
        bool Last() const { return End == LineEnd; }
        bool operator==(const TRow& other) const { return Start == other.Start && Line == other.Line; }
    };

    // rowShaper measures the rows that need shaping; without one every character
    // is measured on its own.
    TWrapLayout(const TTextBuffer& buffer, TAdvanceCache& advances, const TRowShaper* rowShaper = nullptr);

    const TWrapParams& Params() const { return FParams; }
    // New width or tab stops: forgets every wrap point.
    void SetParams(const TWrapParams& params);
    // Forgets every wrap point (after a change of font).
    void Invalidate();
    // Another row shaper (none: every character is measured on its own); forgets
    // every wrap point.
    void SetRowShaper(const TRowShaper* rowShaper);

    // The row that holds pos; a position at a wrap point belongs to the row it starts.
    TRow RowOf(std::size_t pos);
    // A row by its number within a line; numbers past the last row give the last row.
    TRow RowAt(std::size_t line, std::size_t index);
    // The neighbouring rows, false at either end of the text.
    bool NextRow(const TRow& row, TRow& next);
    bool PrevRow(const TRow& row, TRow& prev);

    // x of the caret at pos (within row) measured from the row's left edge.
    double XOf(const TRow& row, std::size_t pos);
    // The position of the visual place nearest to x within the row. A row that is
    // not the last of its line offers no position after its final character: that
    // would be the next row's start.
    std::size_t PosAtX(const TRow& row, double x);
    // The row as it is shown, for a row that needs shaping: its units with their
    // byte offsets, its geometry and the glyphs it is drawn with (see
    // RowCache.h); null for a row of plain text (measured character by
    // character) or without a row shaper. Built once per change of the row's
    // text and shared by the caret, the hit test and the painter; the handle
    // keeps the row alive whatever the cache forgets, as it was when asked.
    std::shared_ptr<const TShownRow> Shown(const TRow& row);
    // The shaped geometry of a row that needs shaping (the shown row's); null
    // as Shown is.
    std::shared_ptr<const TRowGeometry> Geometry(const TRow& row);
    // Whether the row needs shaping (Shown would not be null), told without
    // laying it out.
    bool Shaped(const TRow& row);

    // How many rows have been wrapped (their ends found) since the layout was
    // made: what a test counts to see that a move wraps only what it must.
    std::uint64_t RowsWrapped() const { return FRowsWrapped; }
    // How many shown rows have been decoded from their bytes: what a test
    // counts to see that a row is decoded once per change of its text.
    std::uint64_t RowsDecoded() const { return FRowsDecoded; }

    const TCharReader& Reader() const { return FReader; }
    TAdvanceCache& Advances() { return *FAdvances; }
    const TRowShaper* RowShaper() const { return FRowShaper; }
    const TTextBuffer& Buffer() const { return FBuffer; }

private:
    // Keeps the wrap points that an edit of the buffer's text cannot have moved.
    void TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted) override;

    // A known row start: its number within the line and its offset from the
    // line's start (offsets, not positions, so that an edit before the line
    // leaves them as they are).
    struct TPoint {
        std::size_t Index = 0;
        std::size_t Offset = 0;
    };
    struct TLineEntry {
        std::size_t Length = 0;          // the line's length as the entry knows it
        // Told apart from every other entry and from this one before any edit
        // of the line's text: the shown rows are found by it.
        std::uint64_t Generation = 0;
        std::vector<TPoint> Points;      // ascending, row 0 first; every Kth row as it is walked
        // The starts of the consecutive rows RunFirst, RunFirst + 1, ..., and after
        // them the end of the last (the line's length when it is the line's last
        // row); one entry alone is a start whose row is not measured yet.
        std::size_t RunFirst = 0;
        std::vector<std::size_t> Run;
    };
    // The longest run kept; a longer walk keeps its last rows.
    static constexpr std::size_t RunMax = 4096;

    // True when the row holds a character that is not plain; its bytes are then
    // left in text.
    bool NeedsShaping(const TRow& row, std::string& text) const;
    // Row i of the run of row starts a line keeps (its rows walked last).
    TRow RunRow(const TLineEntry& entry, std::size_t line, std::size_t lineStart, std::size_t lineEnd,
                std::size_t i) const;
    TLineEntry& EntryFor(std::size_t lineStart, std::size_t lineLength);
    std::size_t RowEndFrom(std::size_t start, std::size_t lineEnd);
    // A row of line from a known start; its end from the run, or wrapped and
    // recorded.
    TRow MakeRow(TLineEntry& entry, std::size_t line, std::size_t lineStart, std::size_t lineEnd,
                 std::size_t index, std::size_t offset);
    // The end (an offset) of the row numbered index that starts at offset.
    std::size_t EndOf(TLineEntry& entry, std::size_t lineStart, std::size_t lineEnd, std::size_t index,
                      std::size_t offset);
    void AddPoint(TLineEntry& entry, std::size_t index, std::size_t offset);
    // Keeps the start of the row numbered index as a checkpoint where the rule
    // of CheckpointEvery and CheckpointBytes puts one.
    void NoteRowStart(TLineEntry& entry, std::size_t index, std::size_t offset);
    // Moves row on to the next row of its line (row is not the last).
    void Advance(TLineEntry& entry, TRow& row);
    // The same on a long walk, far from where it goes: records the checkpoints
    // only, not the run.
    void AdvanceLean(TLineEntry& entry, TRow& row);
    // How far from its goal a walk goes lean.
    static constexpr std::size_t LeanBytes = 65536;
    static constexpr std::size_t LeanRows = 1024;
    // The rows of the line that an edit at offset changed: keeps the starts that
    // cannot depend on it, wraps again from there and takes the old rows back
    // where the new ones meet them.
    void Rewrap(TLineEntry& entry, std::size_t lineStart, std::size_t offset, std::size_t removed,
                std::size_t inserted);

    // True when the row's bytes are all ASCII, told in place.
    bool AsciiOnly(const TRow& row) const;
    // The same, looking no further than the first byte beyond ASCII.
    bool AsciiAtOnce(const TRow& row) const;
    // The place of a row in the cache of shown rows, false where its line is
    // not known as the row has it.
    bool PlaceOf(const TRow& row, TRowCache::TPlace& place) const;

    const TTextBuffer& FBuffer;
    TAdvanceCache* FAdvances;
    const TRowShaper* FRowShaper;
    TCharReader FReader;
    TRowCache FRows;
    std::vector<TCluster> FClusters;   // scratch of Shown, kept to spare allocations row after row
    std::uint64_t FGenerations = 0;
    std::uint64_t FRowsDecoded = 0;
    TRowBreaker FBreaker;
    std::uint64_t FRowsWrapped = 0;
    TWrapParams FParams;
    std::map<std::size_t, TLineEntry> FLines;    // by line start
};

} // namespace core
