// Where a visual row ends: the row-breaking rule as written (RowLength, one
// decoded character at a time) and its fast twin (TRowBreaker), which finds
// exactly the same rows. Both measure through the advance cache, and hand rows
// that need shaping to the row shaper, cluster by cluster.
#pragma once

#include "core/Advances.h"
#include "core/CodePage.h"
#include "core/RowLayout.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace core {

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
// With a row shaper, a row that holds a character that is not plain is measured
// by its clusters.
std::size_t RowLength(std::string_view first, std::string_view second, const TWrapParams& params,
                      TAdvanceCache& advances, const TCharReader& reader,
                      const TRowShaper* rowShaper = nullptr);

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
    // Rows that need shaping are measured by rowShaper (none: character by character).
    void SetRowShaper(const TRowShaper* rowShaper) { FRowShaper = rowShaper; }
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

    // Runs of characters of one and two bytes (Cyrillic, Greek, Hebrew, Arabic
    // with the spaces and punctuation between their words), eight bytes at a
    // time from pos (which follows a two-byte character, so that the byte
    // before it is read), without decoding: every byte is summed by one table
    // entry for it and the byte before it. ASCII after a byte that is no lead
    // is its own advance; a lead after such a byte is 0; a continuation byte
    // after a two-byte lead is the advance of their character; anything else
    // is a marker. The blocks end where the row would not hold all of a block
    // or where a marker stands; returns the position reached, the start of a
    // character, with the sum there and the break after the last space of the
    // blocks (0 when they hold none).
    struct TPairRun {
        std::size_t Pos;
        std::int64_t Sum;
        std::size_t BreakAfter;
    };
    TPairRun PairBlocks(const char* base, std::size_t pos, std::size_t runEnd, std::int64_t sum);
    // Runs of three-byte characters that are clusters of their own (CJK,
    // Hangul syllables) with the ASCII between their words, from pos (which
    // follows such a character) one character at a time, without leaving for
    // the byte table at every space. Stops before a character that the
    // tables do not serve, that the row would not hold whole, or within the
    // last bytes before runEnd; returns the position reached with the sum and
    // the break after the last space there.
    struct TWideRun {
        std::size_t Pos;
        std::int64_t Sum;
        std::size_t BreakAfter;
    };
    TWideRun WideRun(const char* base, std::size_t pos, std::size_t runEnd, std::int64_t sum, std::size_t breakAfter);
    // The entry of the pair table for a byte after prev.
    std::int64_t PairEntry(unsigned prev, unsigned cur);

    TAdvanceCache* FAdvances;
    const TCharReader* FReader;
    const TRowShaper* FRowShaper = nullptr;
    TWrapParams FParams;
    double FWidth = 0;              // the width that counts: infinite without wrapping
    bool FFast = false;             // false: every row goes to RowLength
    std::int64_t FLimit = 0;        // a row's sum may not go beyond this...
    std::int64_t FHangLimit = 0;    // ...except spaces, up to this
    std::uint64_t FGeneration = 0;
    std::int64_t FTable[256];
    bool FUtf8 = false;
    std::vector<std::int64_t> FWide;    // by code point below U+10000; empty until needed
    std::vector<std::int64_t> FPairs;   // by a byte and the one before it (PairBlocks); empty until needed
    // ShapedRow's entries (see ShapedIndex); empty until a row needs shaping.
    std::vector<std::uint64_t> FShaped;
};

// The x position reached after the characters of a row's text, tabs included.
double TextWidth(std::string_view rowText, double tabWidth, TAdvanceCache& advances,
                 const TCharReader& reader);

} // namespace core
