// Grapheme clusters by the rules of the Unicode version that ICU carries (ICU 72:
// Unicode 15), read from ICU's character properties, never from a window
// system's older tables: what a user sees as one character, such as a letter
// with its combining marks, an Indic conjunct, a Hangul syllable of jamo, an
// emoji joined by zero-width joiners or a flag made of two regional indicators.
//
// The rule is run one character at a time (TGraphemeBreaker), so a caller that
// walks a long line in one pass finds the clusters and their widths on the way,
// without a copy of the text and without building anything per row. Most
// characters of most scripts form clusters of their own; for them a lookup in a
// table of properties and two tests are all that it costs.
//
// Text is bytes in a code page. A byte that is not a valid character is one
// cluster of its own (it reads as a lone surrogate, U+DC80 + byte, whose
// property is Control).
#pragma once

#include "core/CodePage.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Grapheme_Cluster_Break values (UAX #29).
enum class TGcb : std::uint8_t {
    Other, CR, LF, Control, Extend, ZWJ, RegionalIndicator, Prepend, SpacingMark, L, V, T, LV, LVT,
};

// What the cluster rule needs to know of a character, packed in a byte.
struct TGraphemeProps {
    std::uint8_t Bits = 0;
    TGcb Gcb() const { return static_cast<TGcb>(Bits & 0x0F); }
    bool ExtendedPictographic() const { return Bits & 0x10; }
    // ICU's aksara rule: a consonant that a virama links with the consonant
    // after it, in the scripts where the rule applies (Bengali, Devanagari,
    // Gujarati, Malayalam, Oriya, Telugu); that virama; and the combining marks
    // (a nonzero combining class, or a zero-width joiner) allowed around it.
    bool LinkingConsonant() const { return Bits & 0x20; }
    bool Virama() const { return Bits & 0x40; }
    bool ExtendCcc() const { return Bits & 0x80; }
};

namespace detail {
// Properties found so far, by code point; a low nibble of 0 means not looked up
// yet (the nibble holds the break value with its bits flipped).
extern std::atomic<std::uint8_t> GGraphemeTable[0x110000];
std::uint8_t LookUpGraphemeProps(char32_t ch);
} // namespace detail

inline TGraphemeProps GraphemePropsOf(char32_t ch)
{
    if (ch >= 0x110000)
        ch = 0xFFFD;
    const std::uint8_t stored = detail::GGraphemeTable[ch].load(std::memory_order_relaxed);
    return TGraphemeProps{static_cast<std::uint8_t>((stored & 0x0F) != 0 ? stored ^ 0x0F
                                                                        : detail::LookUpGraphemeProps(ch))};
}

// True when no context can join a and b: a boundary between them is a
// boundary wherever they stand. Walking back to such a pair gives a place from
// which the clusters can be found going forwards.
bool CertainBoundary(TGraphemeProps a, TGraphemeProps b);

namespace detail {
// The cluster rule as a table: for each state of the rule and each byte of
// properties, the next state, with the top bit set when a cluster starts. The
// states are every context the rule can be in, found once from the rule as
// written in Graphemes.cpp (which the tests check against ICU's own iterator).
struct TGraphemeTable {
    TGraphemeTable();
    std::uint8_t Next[128][256];
    // The same by state * 256 + properties, with the next state given as the
    // next state * 256 and a cluster start as 0x8000: a loop that keeps the
    // state in that form takes one addition and one lookup per character.
    std::uint16_t Wide[128 * 256];
};
// The table, built on first use (the rule's states are found by a search that a
// program showing only plain text never needs).
const TGraphemeTable& GraphemeRule();
} // namespace detail

// The extended grapheme cluster rule, fed one character at a time in order: one
// lookup per character, without a branch on what kind of character it is.
class TGraphemeBreaker {
public:
    // Forgets the text before: the next character starts a cluster.
    void Reset() { FState = 0; }
    // Takes the next character; true when a cluster starts with it (always for
    // the first character after Reset).
    bool Next(char32_t ch) { return Next(GraphemePropsOf(ch)); }
    bool Next(TGraphemeProps props)
    {
        const std::uint8_t next = FRule->Next[FState][props.Bits];
        FState = next & 0x7F;
        return next & 0x80;
    }

private:
    const detail::TGraphemeTable* FRule = &detail::GraphemeRule();
    std::uint8_t FState = 0;
};

// Reads the characters of a code page one at a time: UTF-8 inline, other sets
// through the code page. An invalid byte reads as U+DC80 + byte.
class TCodePointReader {
public:
    explicit TCodePointReader(const TCodePage& codePage) : FCodePage(&codePage), FUtf8(codePage.GetKind() == TCodePage::Kind::Utf8) {}
    // The character at text[pos] (pos < size) and its length in bytes.
    char32_t Read(std::string_view text, std::size_t pos, std::size_t& length) const;

private:
    const TCodePage* FCodePage;
    bool FUtf8;
};

// The byte offsets at which the clusters of text begin, ascending, 0 first (the
// text's length not included). text is taken to begin a cluster.
void GraphemeStops(std::string_view text, const TCodePage& codePage, std::vector<std::size_t>& stops);
// The same over UTF-16 units (a lone surrogate is a character of its own).
void GraphemeStops(std::u16string_view text, std::vector<std::size_t>& stops);

// The cluster around offset in text (as bytes of codePage): the clusters are
// found from the nearest place before offset where a boundary is certain (or
// text's start), so text should reach some way back. Returns the start of the
// cluster that holds the byte at offset (offset itself when offset is the end)
// and its end (text's end when offset is).
struct TClusterSpan {
    std::size_t Start = 0;
    std::size_t End = 0;
};
TClusterSpan ClusterAround(std::string_view text, const TCodePage& codePage, std::size_t offset);

// True when Backspace removes the cluster [start, end) of text as a whole: an
// emoji sequence (one with an Extended_Pictographic character, an emoji
// modifier, a keycap mark, a tag or an emoji presentation selector) or a flag,
// that is a cluster holding a pair of regional indicators (with any marks after
// it). Other clusters lose their last code point, so that the last mark typed
// can be corrected; a lone regional indicator with a mark after it is one of
// them, as a letter with a mark is.
bool BackspaceRemovesWhole(std::string_view cluster, const TCodePage& codePage);

} // namespace core
