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
// RowLength is the rule as written, one decoded character at a time. TRowBreaker
// finds exactly the same rows much faster, and is what TWrapLayout uses: reaching
// the end of a line of many megabytes means wrapping every row before it.
//
// A row that holds a character which is not plain (see RowLayout.h) is measured
// cluster by cluster when a row layout is given: such a row breaks only between
// the grapheme clusters the row layout finds, each cluster as wide as its widest
// character.
#pragma once

#include "core/CodePage.h"
#include "core/RowLayout.h"
#include "core/TextBuffer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core {

// Measures text for wrapping and for placing the caret.
class TTextMeasurer {
public:
    virtual ~TTextMeasurer() = default;
    // The advance of one character (a code point).
    virtual double CharAdvance(char32_t ch) const = 0;
    // The advance of a run of UTF-16 text.
    virtual double TextAdvance(std::u16string_view text) const = 0;
};

// Per-character advances in front of a measurer: a table for the Basic
// Multilingual Plane, a map above it. Undecodable bytes measure as U+FFFD, the
// character they are shown as.
class TAdvanceCache {
public:
    explicit TAdvanceCache(const TTextMeasurer& measurer);
    double Advance(char32_t ch)
    {
        if (ch < 0x80) {
            const float value = FAscii[ch];
            if (value >= 0)
                return value;
        } else if (ch < 0x10000 && !FBmp.empty()) {
            // Shaped text is measured a character at a time as it is wrapped.
            const float value = FBmp[ch];
            if (value >= 0)
                return value;
        } else if (ch >= 0x10000 && ch < 0x20000 && !FPlane1.empty()) {
            const float value = FPlane1[ch - 0x10000];
            if (value >= 0)
                return value;
        }
        return Slow(ch);
    }
    // Forgets every advance (after a change of font).
    void Reset();
    const TTextMeasurer& Measurer() const { return *FMeasurer; }
    // Goes up on every Reset, so that a table copied from these advances can tell
    // that it is stale.
    std::uint64_t Generation() const { return FGeneration; }

private:
    double Slow(char32_t ch);

    const TTextMeasurer* FMeasurer;
    std::uint64_t FGeneration = 0;
    float FAscii[128];
    std::vector<float> FBmp;
    std::vector<float> FPlane1;   // U+10000..U+1FFFF, emoji among them
    std::unordered_map<char32_t, float> FOther;
};

// Reads characters (code point and byte length) of a code page quickly: ASCII
// directly, UTF-8 decoded inline, single-byte sets through a table.
class TCharReader {
public:
    explicit TCharReader(const TCodePage& codePage);
    // The character starting at text[0] (text not empty); U+DC00 + byte for an
    // undecodable byte.
    char32_t Read(std::string_view text, std::size_t& length) const
    {
        const auto byte = static_cast<unsigned char>(text[0]);
        if (byte < 0x80 && FAsciiCompatible) {
            length = 1;
            return byte;
        }
        return Slow(text, length);
    }
    const TCodePage& GetCodePage() const { return *FCodePage; }
    // True when every byte below 0x80 is the ASCII character of the same number.
    bool AsciiCompatible() const { return FAsciiCompatible; }

private:
    char32_t Slow(std::string_view text, std::size_t& length) const;

    const TCodePage* FCodePage;
    TCodePage::Kind FKind;
    bool FAsciiCompatible = true;
    char32_t FSingle[256];
};

// The tab-stop rule: how far a tab at x advances, to the next multiple of
// tabWidth counted from the row's left edge.
double TabAdvance(double x, double tabWidth);

struct TWrapParams {
    double Width = 0;        // the width of the text area; ignored when not wrapping
    double TabWidth = 64;    // the distance between tab stops
    bool Wrap = true;        // false: a logical line is one row (up to MaxRowBytes)
};

// No row holds more bytes than this, whatever the widths say: characters of zero
// width or a line without wrapping must not make a row whose measuring costs the
// size of the text.
constexpr std::size_t MaxRowBytes = 65536;

// The length in bytes of the row that starts at the beginning of text, where text
// is the rest of the logical line (it holds no line break), given as two pieces so
// that a row across two blocks of the text is read in place. Returns text's length
// for the last row.
// With a row layout, a row that holds a character that is not plain is measured
// by its clusters.
std::size_t RowLength(std::string_view first, std::string_view second, const TWrapParams& params,
                      TAdvanceCache& advances, const TCharReader& reader,
                      const TRowLayout* rowLayout = nullptr);

// The same rows as RowLength, found at a small fraction of its cost. Runs of ASCII
// characters are summed from a table of advances as integers in units of 2^-24
// pixel: no decoding, no call and no floating point per character. A float advance
// of a sane size is a whole number of those units, and the sums of a row stay far
// below 2^53 of them, so the integer sum is exactly the value that RowLength's
// double sum reaches, and every comparison with the width comes out the same.
// Tabs, other characters, and advances that the units cannot hold exactly take
// RowLength's own step; after such a step the fast sum resumes when the position
// reached is still a whole number of units, and otherwise the row is finished by
// the general rule. A row that needs shaping is summed in the same units, cluster
// by cluster, from one table entry per character that holds both its advance and
// its cluster properties.
class TRowBreaker {
public:
    TRowBreaker(TAdvanceCache& advances, const TCharReader& reader);

    void SetParams(const TWrapParams& params);
    // Rows that need shaping are measured by rowLayout (none: character by character).
    void SetRowLayout(const TRowLayout* rowLayout) { FRowLayout = rowLayout; }
    // Forgets the table of advances (it is also rebuilt by itself after the
    // advance cache's Reset).
    void Reset();
    // As RowLength with this breaker's params, advances and reader.
    std::size_t RowLength(std::string_view first, std::string_view second);

private:
    // The table's entries: an advance in units, or one of these markers. They
    // are larger than any limit, so the one test of a sum against the limit
    // also catches a byte that the table does not serve.
    static constexpr std::int64_t Marker = std::int64_t(1) << 59;
    static constexpr std::int64_t Unknown = Marker;       // not asked for yet
    static constexpr std::int64_t Slow = Marker + 1;      // a tab, a non-ASCII byte, an awkward advance
    // The limit of a row without a width: beyond every real sum, below the markers.
    static constexpr std::int64_t NoLimit = std::int64_t(1) << 58;

    std::int64_t Lookup(unsigned char byte);
    // A row that needs shaping, by the rule of the shaped rows (cluster by
    // cluster, each as wide as its widest character) summed in units, with each
    // character's advance and cluster properties found in one table entry.
    // UTF-8 only; a row that meets a character the units cannot serve (a tab, an
    // awkward advance, a character above the first supplementary plane other
    // than a tag) is
    // measured again by the general shaped rule.
    std::size_t ShapedRow(std::string_view first, std::string_view second);
    // The entry of a character for ShapedRow: its advance in units in the low
    // bits, its cluster properties (TGraphemeProps) above them and ShapedBlank
    // for a space, or ShapedSlow.
    std::uint64_t LookupShaped(char32_t ch);
    static constexpr std::uint64_t ShapedUnknown = ~std::uint64_t(0);
    static constexpr std::uint64_t ShapedSlow = std::uint64_t(1) << 62;
    static constexpr int ShapedPropsShift = 48;
    static constexpr std::uint64_t ShapedUnitsMask = (std::uint64_t(1) << ShapedPropsShift) - 1;
    static constexpr std::uint64_t ShapedBlank = std::uint64_t(1) << 56;
    // Where a character's entry is: by code point up to U+1FFFF (emoji live in
    // the first supplementary plane), then the tags (U+E0000..U+E007F) that
    // spell out a subdivision flag; ShapedEntries for any other character.
    static constexpr std::size_t ShapedEntries = 0x20080;
    static constexpr std::size_t ShapedIndex(char32_t ch)
    {
        return ch < 0x20000 ? ch : ch - 0xE0000u < 0x80 ? 0x20000 + (ch - 0xE0000) : ShapedEntries;
    }
    // The same for a two- or three-byte UTF-8 character (U+0080..U+FFFF), so
    // that Latin, Greek, Cyrillic, and the characters of other scripts that
    // form clusters of their own (most Hebrew, Arabic and CJK) are summed
    // without decoding through the code page.
    std::int64_t LookupWide(char32_t ch);

    TAdvanceCache* FAdvances;
    const TCharReader* FReader;
    const TRowLayout* FRowLayout = nullptr;
    TWrapParams FParams;
    double FWidth = 0;              // the width that counts: infinite without wrapping
    bool FFast = false;             // false: every row goes to RowLength
    std::int64_t FLimit = 0;        // a row's sum may not go beyond this...
    std::int64_t FHangLimit = 0;    // ...except spaces, up to this
    std::uint64_t FGeneration = 0;
    std::int64_t FTable[256];
    bool FUtf8 = false;
    std::vector<std::int64_t> FWide;    // by code point below U+10000; empty until needed
    // ShapedRow's entries (see ShapedIndex); empty until a row needs shaping.
    std::vector<std::uint64_t> FShaped;
};

// The x position reached after the characters of a row's text, tabs included.
double TextWidth(std::string_view rowText, double tabWidth, TAdvanceCache& advances,
                 const TCharReader& reader);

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

    // rowLayout measures the rows that need shaping; without one every character
    // is measured on its own.
    TWrapLayout(const TTextBuffer& buffer, TAdvanceCache& advances, const TRowLayout* rowLayout = nullptr);

    const TWrapParams& Params() const { return FParams; }
    // New width or tab stops: forgets every wrap point.
    void SetParams(const TWrapParams& params);
    // Forgets every wrap point (after a change of font).
    void Invalidate();
    // Another row layout (none: every character is measured on its own); forgets
    // every wrap point.
    void SetRowLayout(const TRowLayout* rowLayout);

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
    // The shaped geometry of a row that needs shaping; null for a row of plain
    // text (measured character by character) or without a row layout. Valid
    // until the next call or change of the text.
    const TRowGeometry* Geometry(const TRow& row);
    // Whether the row needs shaping (Geometry would not be null), told without
    // laying it out: the painter draws such a row from the row layout's own
    // cached layout and needs no geometry for it.
    bool Shaped(const TRow& row);

    // How many rows have been wrapped (their ends found) since the layout was
    // made: what a test counts to see that a move wraps only what it must.
    std::uint64_t RowsWrapped() const { return FRowsWrapped; }

    const TCharReader& Reader() const { return FReader; }
    TAdvanceCache& Advances() { return *FAdvances; }
    const TRowLayout* RowLayout() const { return FRowLayout; }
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

    // Shaped rows recently asked for, by their text: a row's geometry depends on
    // nothing else (the font and tab stops clear the cache), so rows that an
    // edit only moved are found again.
    struct TShapedRow {
        std::size_t Start = 0, End = 0;
        std::uint64_t Revision = 0;
        const TRowGeometry* Geometry = nullptr;
    };

    const TTextBuffer& FBuffer;
    TAdvanceCache* FAdvances;
    const TRowLayout* FRowLayout;
    TCharReader FReader;
    std::unordered_map<std::string, TRowGeometry> FShaped;
    TShapedRow FLastShaped;   // the last row asked for, found without its text
    TRowBreaker FBreaker;
    std::uint64_t FRowsWrapped = 0;
    TWrapParams FParams;
    std::map<std::size_t, TLineEntry> FLines;    // by line start
};

} // namespace core
