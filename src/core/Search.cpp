// The search behind Find Next. Matching with case is a byte search whose hits are
// kept only where they start and end on character boundaries: two of the pattern's
// bytes, the least frequent in a sample of the text, are compared sixteen places at
// a time, forwards or backwards, and the pattern where both stand. (memmem, and a
// skip by the pattern's last bytes, slow down to a byte at a time where its first
// or last bytes are frequent, as the lead bytes of Thai, Devanagari or kana are at
// every character.) Matching without case compares characters after case
// folding: instead of decoding the whole text, it finds the places where a match may
// start and decodes only there. In UTF-8 it skips through the text by grams of two or
// four bytes that no spelling of the pattern holds, as a Horspool search does (a
// pattern whose characters have no other case form is simply searched with case);
// elsewhere, and in text where the pattern's grams are frequent, it filters with
// memchr or SSE2 for the first two bytes of the pattern's case forms. A pattern of
// ASCII in UTF-8 is filtered sixty-four places at a time by its two rarest bytes in
// either case, as the search with case does: only the places within its length
// before the first bytes of a case form beyond ASCII of its letters (the Kelvin
// sign, the long s, the Turkish i), which are rare in text of any script, go to the
// general filter. Every stretch of the text is looked at once, but for the small
// samples the searches take of a long stretch: no scan reaches past the stretch it
// answers for.
//
// Case folding is lower(upper(c)) in the C.UTF-8 locale (or en_US.UTF-8 when that is
// missing; ASCII only when neither exists). That folds "Σ", "σ" and "ς" together, and
// "ſ" and the Kelvin sign with "s" and "k", as Unicode's simple case folding does; it
// also folds the Turkish dotted and dotless i with "i", which simple folding leaves
// apart but a user searching for "i" is glad to find. The folded forms of a character
// may take a different number of bytes, so a match's length is counted in the text.
#include "core/Search.h"

#include "core/CaseFolding.h"
#include "core/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace {

bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// Every character whose folded form differs from itself, as (folded, character)
// pairs sorted by the folded form: the case variants of a folded character are found
// here by binary search. Characters with case all lie below U+20000.
const std::vector<std::pair<char32_t, char32_t>>& FoldedVariants()
{
    static const std::vector<std::pair<char32_t, char32_t>> table = [] {
        std::vector<std::pair<char32_t, char32_t>> pairs;
        for (char32_t code = 0; code < 0x20000; ++code) {
            if (IsSurrogate(code))
                continue;
            const char32_t folded = FoldCase(code);
            if (folded != code)
                pairs.emplace_back(folded, code);
        }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return table;
}

std::vector<char32_t> VariantsOf(char32_t folded)
{
    std::vector<char32_t> variants;
    if (FoldCase(folded) == folded)
        variants.push_back(folded);
    const auto& table = FoldedVariants();
    auto it = std::lower_bound(table.begin(), table.end(), std::make_pair(folded, char32_t(0)));
    for (; it != table.end() && it->first == folded; ++it)
        variants.push_back(it->second);
    return variants;
}

// A set of byte values, tested sixteen at a time with SSE2 when it is small.
class TByteSet {
public:
    void Add(unsigned char byte)
    {
        if (FMember[byte])
            return;
        FMember[byte] = true;
        FBytes.push_back(byte);
#if defined(__SSE2__)
        // Unused slots repeat the last byte, so that every test makes the same fixed
        // number of comparisons and the compiler can keep them all in registers.
        if (FBytes.size() <= MaxVector)
            for (std::size_t i = FBytes.size() - 1; i < MaxVector; ++i)
                FWanted[i] = _mm_set1_epi8(static_cast<char>(byte));
#endif
    }

    bool Empty() const { return FBytes.empty(); }
    std::size_t Size() const { return FBytes.size(); }
    bool Has(unsigned char byte) const { return FMember[byte]; }
    unsigned char Only() const { return FBytes.front(); }

#if defined(__SSE2__)
    // The first byte of an ASCII letter with forms beyond ASCII and the lead and
    // second bytes of those forms make up to seven: "is" starts with one of i, I,
    // C4 followed by one of B0, B1, s, S, C5.
    static constexpr std::size_t MaxVector = 8;
    bool Vectorizable() const { return FBytes.size() <= MaxVector; }
    bool Eight() const { return FBytes.size() > 4; }
    __m128i Wanted(std::size_t i) const { return FWanted[i]; }

    // The places of block holding a byte of wanted, the first four or all eight.
    template <bool Eight>
    static __m128i MatchAny(__m128i block, const __m128i* wanted)
    {
        __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, wanted[0]), _mm_cmpeq_epi8(block, wanted[1])),
            _mm_or_si128(_mm_cmpeq_epi8(block, wanted[2]), _mm_cmpeq_epi8(block, wanted[3])));
        if constexpr (Eight)
            hits = _mm_or_si128(
                hits, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, wanted[4]), _mm_cmpeq_epi8(block, wanted[5])),
                                   _mm_or_si128(_mm_cmpeq_epi8(block, wanted[6]), _mm_cmpeq_epi8(block, wanted[7]))));
        return hits;
    }

    __m128i Match(__m128i block) const
    {
        __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, FWanted[0]), _mm_cmpeq_epi8(block, FWanted[1])),
            _mm_or_si128(_mm_cmpeq_epi8(block, FWanted[2]), _mm_cmpeq_epi8(block, FWanted[3])));
        if (FBytes.size() > 4)
            hits = _mm_or_si128(
                hits,
                _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(block, FWanted[4]), _mm_cmpeq_epi8(block, FWanted[5])),
                    _mm_or_si128(_mm_cmpeq_epi8(block, FWanted[6]), _mm_cmpeq_epi8(block, FWanted[7]))));
        return hits;
    }
#endif

private:
    bool FMember[256] = {};
    std::vector<unsigned char> FBytes;
#if defined(__SSE2__)
    __m128i FWanted[MaxVector] = {};
#endif
};

// Finds the places where a match may start: the byte there is in First and, when
// Second is in use, the byte after it is in Second. Two bytes filter far better
// than one in text where the pattern's first letter is common, or where, as in
// Cyrillic UTF-8, every letter begins with the same byte.
//
// Every scan is bounded by the stretch the caller works on: it stops at the end of
// that stretch (looking at most sixteen bytes beyond it), so that no byte is
// scanned again by the next call. Each adds the bytes it looked at to looked.
class TCandidateSkipper {
public:
    TByteSet First;
    TByteSet Second;
    bool UseSecond = false;

    // The candidates among the sixteen places from pos, one bit each (pos + 17 <= size).
    unsigned Mask16(const unsigned char* data, std::size_t pos, std::size_t size) const
    {
#if defined(__SSE2__)
        if (Vectorizable()) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
            __m128i hits = First.Match(block);
            if (UseSecond) {
                const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 1));
                hits = _mm_and_si128(hits, Second.Match(next));
            }
            return static_cast<unsigned>(_mm_movemask_epi8(hits));
        }
#endif
        unsigned mask = 0;
        for (std::size_t i = 0; i < 16; ++i)
            if (IsCandidate(data, pos + i, size))
                mask |= 1u << i;
        return mask;
    }

    // First candidate in [pos, end), or end (end <= size).
    std::size_t Forward(const unsigned char* data, std::size_t pos, std::size_t end, std::size_t size,
                        std::size_t& looked) const
    {
        if (pos >= end)
            return end;
        const std::size_t begin = pos;
        if (!UseSecond && First.Size() == 1) {
            const void* hit = std::memchr(data + pos, First.Only(), end - pos);
            const std::size_t found =
                hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data) : end;
            looked += std::min(found + 1, end) - begin;
            return found;
        }
#if defined(__SSE2__)
        if (Vectorizable()) {
            std::size_t hit = end;
            bool found = false;
            found = WithShape([&]<bool Two, bool EightFirst, bool EightSecond>() {
                return ScanForward<Two, EightFirst, EightSecond>(data, pos, end, size, hit);
            });
            if (found) {
                looked += std::min(pos + 16, end) - begin;
                return std::min(hit, end);
            }
        }
#endif
        for (; pos < end; ++pos) {
            if (IsCandidate(data, pos, size)) {
                looked += pos + 1 - begin;
                return pos;
            }
        }
        looked += std::max(pos, begin) - begin;
        return end;
    }

    // Last candidate in [lo, pos), or npos (pos <= size).
    std::size_t Backward(const unsigned char* data, std::size_t lo, std::size_t pos, std::size_t size,
                         std::size_t& looked) const
    {
        constexpr std::size_t none = std::string_view::npos;
        if (pos <= lo)
            return none;
        const std::size_t begin = pos;
        if (!UseSecond && First.Size() == 1) {
            const void* hit = memrchr(data + lo, First.Only(), pos - lo);
            const std::size_t found =
                hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data) : lo;
            looked += begin - found;
            return hit ? found : none;
        }
        if (pos == size) {
            // The last byte has no byte after it to load.
            --pos;
            if (IsCandidate(data, pos, size)) {
                looked += 1;
                return pos;
            }
        }
#if defined(__SSE2__)
        if (Vectorizable()) {
            std::size_t hit = none;
            bool found = false;
            found = WithShape([&]<bool Two, bool EightFirst, bool EightSecond>() {
                return ScanBackward<Two, EightFirst, EightSecond>(data, lo, pos, size, hit);
            });
            if (found) {
                looked += begin - std::max(pos - 16, lo);
                return hit >= lo ? hit : none;
            }
        }
#endif
        while (pos > lo) {
            --pos;
            if (IsCandidate(data, pos, size)) {
                looked += begin - pos;
                return pos;
            }
        }
        looked += begin - std::min(pos, begin);
        return none;
    }

private:
#if defined(__SSE2__)
    // Which comparisons a block takes: 1 the second byte too, 2 eight first bytes,
    // 4 eight second bytes.
    int Shape() const { return (UseSecond ? 1 : 0) | (First.Eight() ? 2 : 0) | (UseSecond && Second.Eight() ? 4 : 0); }
    // Runs scan, a lambda templated on the comparisons, in the instance for this
    // filter's shape, so that each block's loop is compiled for it.
    template <class TScan>
    bool WithShape(TScan&& scan) const
    {
        switch (Shape()) {
        case 0: return scan.template operator()<false, false, false>();
        case 1: return scan.template operator()<true, false, false>();
        case 2: return scan.template operator()<false, true, false>();
        case 3: return scan.template operator()<true, true, false>();
        case 5: return scan.template operator()<true, false, true>();
        default: return scan.template operator()<true, true, true>();
        }
    }

    // Sixteen places at a time from pos while pos < end; true with the first
    // candidate's place in hit, and pos at the block that holds it. The bytes
    // compared are copied out first, so the loop keeps them at hand.
    template <bool Two, bool EightFirst, bool EightSecond>
    bool ScanForward(const unsigned char* data, std::size_t& pos, std::size_t end, std::size_t size,
                     std::size_t& hit) const
    {
        __m128i first[TByteSet::MaxVector], second[TByteSet::MaxVector];
        for (std::size_t i = 0; i < TByteSet::MaxVector; ++i) {
            first[i] = First.Wanted(i);
            second[i] = Second.Wanted(i);
        }
        while (pos < end && pos + 17 <= size) {
            __m128i hits = TByteSet::MatchAny<EightFirst>(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos)), first);
            if constexpr (Two)
                hits = _mm_and_si128(hits, TByteSet::MatchAny<EightSecond>(
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 1)),
                                               second));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            if (mask != 0) {
                hit = pos + static_cast<std::size_t>(__builtin_ctz(mask));
                return true;
            }
            pos += 16;
        }
        return false;
    }

    // Sixteen places at a time below pos while pos > lo; true with the last
    // candidate's place in hit, and pos just above the block that holds it.
    template <bool Two, bool EightFirst, bool EightSecond>
    bool ScanBackward(const unsigned char* data, std::size_t lo, std::size_t& pos, std::size_t size,
                      std::size_t& hit) const
    {
        __m128i first[TByteSet::MaxVector], second[TByteSet::MaxVector];
        for (std::size_t i = 0; i < TByteSet::MaxVector; ++i) {
            first[i] = First.Wanted(i);
            second[i] = Second.Wanted(i);
        }
        while (pos > lo && pos >= 16 && pos + 1 <= size) {
            __m128i hits = TByteSet::MatchAny<EightFirst>(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos - 16)), first);
            if constexpr (Two)
                hits = _mm_and_si128(hits, TByteSet::MatchAny<EightSecond>(
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos - 15)),
                                               second));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            if (mask != 0) {
                hit = pos - 16 + 31 - static_cast<std::size_t>(__builtin_clz(mask));
                return true;
            }
            pos -= 16;
        }
        return false;
    }
#endif

    bool Vectorizable() const
    {
#if defined(__SSE2__)
        return First.Vectorizable() && (!UseSecond || Second.Vectorizable());
#else
        return false;
#endif
    }

    bool IsCandidate(const unsigned char* data, std::size_t pos, std::size_t size) const
    {
        return First.Has(data[pos]) && (!UseSecond || (pos + 1 < size && Second.Has(data[pos + 1])));
    }
};

// A Horspool search over short runs of bytes (grams of two or four) for every
// spelling of a pattern whose characters have case forms, of the same or of
// different lengths, in UTF-8. A match is at least as long as the shortest
// spelling, so each place where a match may start is looked at through a window of
// that length (at most 64 bytes): the gram at the window's far end tells how far
// the window may move before some spelling can hold that gram there, and whether
// the place itself is worth comparing. Which grams a spelling holds at which
// offset is worked out from the forms of each character and the offsets they can
// start at, so the spellings (thousands, for a word of letters with three forms)
// are never listed.
//
// Grams share the entries of a small table, which stays in the first-level cache
// (a table for every pair, of 64 KB or more, costs a cache miss per move and
// halves the speed); grams that share an entry take the shorter move. Four bytes
// are read where the window is long enough: in Cyrillic or Greek a pair of bytes
// is one letter, and the pattern's frequent letters would stop the window every
// few bytes, where two letters in a row rarely stand in the pattern. A word of
// five such letters is long enough: read by pairs, its window moves by up to nine
// bytes but stops wherever any of its letters stands in the text at any of nine
// places (a Russian word holding "о" stops at one move in twelve, each stop a
// wrongly predicted branch, and the search takes twice as long as for a word of
// rarer letters); read by fours, it moves by up to seven and almost never stops.
// Where a pair may hold two characters, as in ASCII, it is selective enough, and
// the longer move of pairs wins below sixteen bytes.
class TGramSkip {
public:
    static constexpr std::size_t MaxWindow = 64;
    static constexpr std::size_t QuadWindow = 16;       // the shortest window read by fours
    static constexpr std::size_t WideQuadWindow = 10;   // the same where a pair is at most one character

    // forms[i]: the bytes of every case form of character i. Down: the window's
    // last gram decides, moving forwards; up: its first gram, moving backwards.
    // False when the shortest spelling is shorter than minWindow.
    bool Prepare(const std::vector<std::vector<std::string>>& forms, bool down, std::size_t minWindow)
    {
        std::size_t shortest = 0;
        for (const auto& charForms : forms) {
            if (charForms.empty())
                return false;
            std::size_t least = charForms.front().size();
            for (const std::string& form : charForms)
                least = std::min(least, form.size());
            shortest += least;
        }
        if (shortest < std::max<std::size_t>(minWindow, 2))
            return false;
        FWindow = std::min(shortest, MaxWindow);
        const bool wide = shortest >= 2 * forms.size();
        FGram = FWindow >= QuadWindow || (wide && FWindow >= WideQuadWindow) ? 4 : 2;
        FDown = down;
        const std::size_t window = FWindow, gram = FGram;
        FTable.assign(FGram == 4 ? QuadTableSize : PairTableSize, static_cast<std::uint8_t>(Whole()));
        // reach[i][offset]: character i can start at this offset of a spelling;
        // only offsets where a gram can still begin inside the window matter.
        std::vector<std::vector<bool>> reach(forms.size() + 1, std::vector<bool>(window, false));
        reach[0][0] = true;
        std::string bytes;
        for (std::size_t i = 0; i < forms.size(); ++i) {
            for (std::size_t offset = 0; offset + gram <= window; ++offset) {
                if (!reach[i][offset])
                    continue;
                for (const std::string& form : forms[i]) {
                    for (std::size_t k = 0; k < form.size() && offset + k + gram <= window; ++k) {
                        bytes.assign(form, k);
                        Gather(forms, i + 1, bytes, offset + k);
                    }
                    if (offset + form.size() + gram <= window)
                        reach[i + 1][offset + form.size()] = true;
                }
            }
        }
        return true;
    }

    std::size_t Window() const { return FWindow; }
    std::size_t Gram() const { return FGram; }
    // Where in the window the gram read starts.
    std::size_t ReadOffset() const { return FDown ? FWindow - FGram : 0; }
    // The move when no spelling holds the gram read anywhere in the window.
    std::size_t Whole() const { return FWindow - FGram + 1; }

    // The entry for the gram at data: how far to move (Move), and Candidate when
    // the place the window stands for may start a match.
    std::uint8_t AtPair(const unsigned char* data) const { return FTable[PairIndex(data)]; }
    std::uint8_t AtQuad(const unsigned char* data) const { return FTable[QuadIndex(data)]; }

    static constexpr std::uint8_t Candidate = 0x80;
    static constexpr std::uint8_t Move = 0x7F;

private:
    static constexpr std::size_t PairTableSize = 4096;
    static constexpr std::size_t QuadTableBits = 14;
    static constexpr std::size_t QuadTableSize = std::size_t(1) << QuadTableBits;

    // The low six bits of the first byte tell apart the lead bytes of a script and
    // the continuation bytes of its letters, and ASCII letters from each other.
    static std::size_t PairIndex(const unsigned char* data)
    {
        return ((static_cast<std::size_t>(data[0]) << 6) ^ data[1]) & (PairTableSize - 1);
    }

    static std::size_t QuadIndex(const unsigned char* data)
    {
        std::uint32_t value;
        std::memcpy(&value, data, sizeof value);
        return static_cast<std::uint32_t>(value * 0x9E3779B1u) >> (32 - QuadTableBits);
    }

    // Completes the gram begun in bytes with the forms of the characters from
    // next on, and marks each one found at offset.
    void Gather(const std::vector<std::vector<std::string>>& forms, std::size_t next, std::string& bytes,
                std::size_t offset)
    {
        if (bytes.size() >= FGram) {
            Mark(reinterpret_cast<const unsigned char*>(bytes.data()), offset);
            return;
        }
        // Every spelling is at least a window long, so the pattern never ends first.
        if (next >= forms.size())
            return;
        const std::size_t kept = bytes.size();
        for (const std::string& form : forms[next]) {
            bytes.resize(kept);
            bytes += form;
            Gather(forms, next + 1, bytes, offset);
        }
        bytes.resize(kept);
    }

    // Some spelling holds this gram at this offset.
    void Mark(const unsigned char* gram, std::size_t offset)
    {
        std::uint8_t& entry = FTable[FGram == 4 ? QuadIndex(gram) : PairIndex(gram)];
        const std::size_t here = ReadOffset();
        if (offset == here) {
            entry |= Candidate;
            return;
        }
        const std::size_t move = FDown ? here - offset : offset;
        if (move < (entry & Move))
            entry = static_cast<std::uint8_t>((entry & Candidate) | move);
    }

    std::size_t FWindow = 0;
    std::size_t FGram = 2;
    bool FDown = true;
    std::vector<std::uint8_t> FTable;
};

class TSearcher {
public:
    TSearcher(std::string_view pattern, const TSearchOptions& options, const TCodePage& codePage)
        : FPattern(pattern), FOptions(options), FCodePage(codePage), FKind(codePage.GetKind())
    {
        if (!FPattern.empty() && !FOptions.MatchCase)
            PrepareFolding();
    }

    // The most bytes of the text a match can take: a character of the pattern
    // matches at most four bytes (a case form may be longer than the character).
    std::size_t MaxMatchBytes() const { return FOptions.MatchCase ? FPattern.size() : 4 * FPattern.size(); }

    // Searches window, a stretch of the text that starts at a character start and
    // holds the bytes around every match that can start in [lo, hi) (relative to
    // the window): the first match starting in [max(lo, from), hi) downwards, or
    // the last match starting in [lo, hi) and ending at or before from upwards.
    std::optional<TSearchMatch> FindIn(std::string_view window, std::size_t lo, std::size_t hi, std::size_t from)
    {
        FText = window;
        FData = reinterpret_cast<const unsigned char*>(window.data());
        FLo = lo;
        FHi = std::min(hi, window.size());
        from = std::min(from, FText.size());
        if (FPattern.empty() || FLo >= FHi)
            return std::nullopt;
        if (FOptions.Down)
            from = std::max(from, FLo);
        return FOptions.MatchCase ? FindExact(from) : FindFolded(from);
    }

    // Bytes looked at outside FindIn (a copy across a block boundary).
    void Count(std::size_t bytes) { FLooked += bytes; }
    std::size_t Looked() const { return FLooked; }

private:
    // ---- character boundaries and words ----

    bool IsStart(std::size_t pos) const
    {
        if (pos == 0 || pos >= FText.size() || FKind == TCodePage::Kind::SingleByte)
            return true;
        // In UTF-8 only a continuation byte can lie inside a character.
        if (FKind == TCodePage::Kind::Utf8 && (FData[pos] & 0xC0) != 0x80)
            return true;
        return FCodePage.IsCharStart(FText, pos);
    }

    bool IsWholeWord(std::size_t start, std::size_t end) const
    {
        if (start > 0) {
            const std::size_t before = FCodePage.PrevCharStart(FText, start);
            FLooked += start - before;
            if (IsWordChar(FCodePage.DecodeChar(FText.substr(before))))
                return false;
        }
        if (end < FText.size()) {
            std::size_t length = 0;
            const char32_t after = FCodePage.DecodeChar(FText.substr(end), &length);
            FLooked += std::max<std::size_t>(length, 1);
            if (IsWordChar(after))
                return false;
        }
        return true;
    }

    bool Accept(std::size_t start, std::size_t end) const
    {
        return !FOptions.WholeWord || IsWholeWord(start, end);
    }

    // ---- with case: bytes ----

    std::optional<TSearchMatch> FindExact(std::size_t from)
    {
        const std::size_t length = FPattern.size();
        if (length > FText.size())
            return std::nullopt;
        // A match starting before FHi ends at or before the end of the text.
        const std::size_t starts = std::min(FHi, FText.size() - length + 1);
        if (FOptions.Down) {
            if (from >= starts)
                return std::nullopt;
            ChoosePair(from, starts);
            return PairForward(from, starts);
        }
        if (from < length)
            return std::nullopt;
        // The last place a match ending at or before from can start.
        const std::size_t top = std::min(starts - 1, from - length);
        if (starts == 0 || top < FLo)
            return std::nullopt;
        ChoosePair(FLo, top + 1);
        return PairBackward(FLo, top + 1);
    }

    // Chooses the two bytes of the pattern that the search with case compares first,
    // once a stretch of at least SampleStretch bytes is searched: the two least
    // frequent in a sample of it, one from each of two characters where the pattern
    // has two. Before that, and for a pattern the sample leaves undecided, the last
    // byte of a character is preferred: in UTF-8 the lead bytes of a script (E0 B8
    // in Thai, E0 A4 in Devanagari, E3 81 for kana) stand at nearly every character
    // and a filter on them passes nearly every place, while the last bytes vary.
    void ChoosePair(std::size_t lo, std::size_t hi)
    {
        if (FPairSampled || (FPairChosen && hi - lo < SampleStretch))
            return;
        std::size_t counts[256] = {};
        if (hi - lo >= SampleStretch) {
            // A few pieces spread over the stretch, so that one passage does not decide.
            for (std::size_t piece = 0; piece < SamplePieces; ++piece) {
                const std::size_t at = lo + (hi - lo - SamplePiece) / (SamplePieces - 1) * piece;
                for (std::size_t i = 0; i < SamplePiece; ++i)
                    ++counts[FData[at + i]];
            }
            FLooked += SamplePieces * SamplePiece;
            FPairSampled = true;
        }
        const std::size_t length = FPattern.size();
        std::vector<std::size_t> score(length), character(length);
        std::size_t index = 0;
        for (std::size_t k = 0; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(FPattern[k]);
            const bool continuation = FKind == TCodePage::Kind::Utf8 && (byte & 0xC0) == 0x80;
            if (k > 0 && !continuation)
                ++index;
            character[k] = index;
            const bool ends = k + 1 == length || FKind != TCodePage::Kind::Utf8
                              || (static_cast<unsigned char>(FPattern[k + 1]) & 0xC0) != 0x80;
            std::size_t penalty = 0;
            if (FKind == TCodePage::Kind::Utf8 && byte >= 0xC0)
                penalty = 6;
            else if (byte == ' ')
                penalty = 6;
            else if (byte < 0x80)
                penalty = 2;
            else if (!ends)
                penalty = 4;
            score[k] = counts[byte] * 8 + penalty;
        }
        std::size_t first = 0;
        for (std::size_t k = 1; k < length; ++k)
            if (score[k] < score[first])
                first = k;
        std::size_t second = first;
        for (std::size_t k = 0; k < length; ++k) {
            if (k == first)
                continue;
            const bool better = second == first
                                || (character[k] != character[first]) > (character[second] != character[first])
                                || ((character[k] != character[first]) == (character[second] != character[first])
                                    && score[k] < score[second]);
            if (better)
                second = k;
        }
        FPairNear = std::min(first, second);
        FPairFar = std::max(first, second);
        FPairChosen = true;
    }

    // Whether the pattern stands at pos on character boundaries as a match, its two
    // chosen bytes already found there.
    bool PairMatches(std::size_t pos) const
    {
        const std::size_t length = FPattern.size();
        FLooked += length;
        return std::memcmp(FData + pos, FPattern.data(), length) == 0 && IsStart(pos) && IsStart(pos + length)
               && Accept(pos, pos + length);
    }

    // The first match starting in [pos, end), end no more than the last place a
    // match fits before the end of the text: every load stays inside the match
    // that may start at a place, so nothing past the stretch's matches is read.
    std::optional<TSearchMatch> PairForward(std::size_t pos, std::size_t end) const
    {
        const std::size_t length = FPattern.size();
        const unsigned char* near = FData + FPairNear;
        const unsigned char* far = FData + FPairFar;
        const auto nearByte = static_cast<unsigned char>(FPattern[FPairNear]);
        const auto farByte = static_cast<unsigned char>(FPattern[FPairFar]);
        const std::size_t begin = pos;
        // Counted here and added once: the loop reads the text through pointers to
        // bytes, which could alias the searcher's counters.
        const auto finish = [&](std::size_t at) { FLooked += at - begin; };
#if defined(__SSE2__)
        const TBytePair pair = BytePair();
        const auto hits = [&](std::size_t at) { return pair.Hits(at); };
        const auto block = [&](std::size_t at) { return static_cast<std::uint64_t>(_mm_movemask_epi8(hits(at))); };
        while (pos + 16 <= end) {
            std::uint64_t mask;
            std::size_t span = 16;
            if (pos + 64 <= end) {
                // Sixty-four places with one test, while none is a candidate.
                const __m128i a = hits(pos), b = hits(pos + 16), c = hits(pos + 32), d = hits(pos + 48);
                if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
                    pos += 64;
                    continue;
                }
                mask = Mask64(a, b, c, d);
                span = 64;
            } else {
                mask = block(pos);
            }
            while (mask != 0) {
                const std::size_t c = pos + static_cast<std::size_t>(__builtin_ctzll(mask));
                if (PairMatches(c)) {
                    finish(c + 1);
                    return TSearchMatch{c, length};
                }
                mask &= mask - 1;
            }
            pos += span;
        }
#endif
        for (; pos < end; ++pos) {
            if (near[pos] == nearByte && far[pos] == farByte && PairMatches(pos)) {
                finish(pos + 1);
                return TSearchMatch{pos, length};
            }
        }
        finish(std::max(pos, begin));
        return std::nullopt;
    }

    // The last match starting in [lo, top), top no more than the last place a match
    // ending at or before from can start.
    std::optional<TSearchMatch> PairBackward(std::size_t lo, std::size_t top) const
    {
        const std::size_t length = FPattern.size();
        const unsigned char* near = FData + FPairNear;
        const unsigned char* far = FData + FPairFar;
        const auto nearByte = static_cast<unsigned char>(FPattern[FPairNear]);
        const auto farByte = static_cast<unsigned char>(FPattern[FPairFar]);
        std::size_t pos = top;
        const auto finish = [&](std::size_t at) { FLooked += top - at; };
#if defined(__SSE2__)
        const TBytePair pair = BytePair();
        const auto hits = [&](std::size_t at) { return pair.Hits(at); };
        while (pos >= lo + 16) {
            std::uint64_t mask;
            std::size_t span = 16;
            if (pos >= lo + 64) {
                const __m128i a = hits(pos - 64), b = hits(pos - 48), c = hits(pos - 32), d = hits(pos - 16);
                if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
                    pos -= 64;
                    continue;
                }
                mask = Mask64(a, b, c, d);
                span = 64;
            } else {
                mask = static_cast<std::uint64_t>(_mm_movemask_epi8(hits(pos - 16)));
            }
            while (mask != 0) {
                const unsigned bit = 63u - static_cast<unsigned>(__builtin_clzll(mask));
                const std::size_t c = pos - span + bit;
                if (PairMatches(c)) {
                    finish(c);
                    return TSearchMatch{c, length};
                }
                mask &= ~(std::uint64_t(1) << bit);
            }
            pos -= span;
        }
#endif
        while (pos > lo) {
            --pos;
            if (near[pos] == nearByte && far[pos] == farByte && PairMatches(pos)) {
                finish(pos);
                return TSearchMatch{pos, length};
            }
        }
        finish(pos);
        return std::nullopt;
    }

    // ---- without case: folded characters ----

    // The folded character at pos (a character start) and its length in bytes.
    char32_t FoldedAt(std::size_t pos, std::size_t& length) const
    {
        const unsigned char byte = FData[pos];
        if (FSingle[byte] != NotSingle) {
            length = 1;
            return FSingle[byte];
        }
        char32_t code = 0;
        if (FKind == TCodePage::Kind::Utf8) {
            length = DecodeUtf8(FText, pos, code);
            if (length != 0)
                return FoldCase(code);
        }
        code = FCodePage.DecodeChar(FText.substr(pos), &length);
        if (length == 0)
            length = 1;
        return FoldCase(code);
    }

    // The end of a match starting at pos (already known to be a character start), or
    // npos; the comparison of the first character may already have been done.
    std::size_t MatchFrom(std::size_t pos, std::size_t firstIndex) const
    {
        for (std::size_t i = firstIndex; i < FFolded.size(); ++i) {
            if (pos >= FText.size())
                return std::string_view::npos;
            std::size_t length = 0;
            const char32_t folded = FoldedAt(pos, length);
            FLooked += length;
            if (folded != FFolded[i])
                return std::string_view::npos;
            pos += length;
        }
        return pos;
    }

    std::size_t MatchAt(std::size_t pos) const
    {
        ++FCandidates;
        if (FKind == TCodePage::Kind::Utf8) {
            // ASCII always starts a character and folds through the table.
            if (FData[pos] < 0x80)
                return MatchFrom(pos, 0);
            if (!FFirstEncodings.empty()) {
                // The first character's UTF-8 forms are compared as bytes: cheaper
                // than decoding at every candidate of a script whose letters share
                // their lead bytes.
                for (const std::string& encoding : FFirstEncodings) {
                    if (FText.size() - pos < encoding.size())
                        continue;
                    std::size_t i = 0;
                    while (i < encoding.size() && FText[pos + i] == encoding[i])
                        ++i;
                    FLooked += std::min(i + 1, encoding.size());
                    if (i == encoding.size())
                        return MatchFrom(pos + encoding.size(), 1);
                }
                return std::string_view::npos;
            }
        }
        if (!IsStart(pos))
            return std::string_view::npos;
        return MatchFrom(pos, 0);
    }

    void PrepareFolding()
    {
        std::vector<std::string_view> spelled;   // the pattern's own bytes per character
        for (std::size_t pos = 0; pos < FPattern.size();) {
            std::size_t length = 0;
            const char32_t code = FCodePage.DecodeChar(FPattern.substr(pos), &length);
            FFolded.push_back(FoldCase(code));
            length = std::max<std::size_t>(length, 1);
            spelled.push_back(FPattern.substr(pos, length));
            pos += length;
        }

        // Bytes that always stand for a character of their own fold through a table.
        for (int byte = 0; byte < 256; ++byte) {
            FSingle[byte] = NotSingle;
            const bool single = FKind == TCodePage::Kind::SingleByte
                                || (FKind == TCodePage::Kind::Utf8 && byte < 0x80)
                                || (FKind == TCodePage::Kind::DoubleByte
                                    && !FCodePage.IsLeadByte(static_cast<unsigned char>(byte)));
            if (single) {
                const char ch = static_cast<char>(byte);
                FSingle[byte] = FoldCase(FCodePage.DecodeChar(std::string_view(&ch, 1)));
            }
        }

        // Candidates are filtered by the first byte of the first character's case
        // forms and by the byte after it: the second byte of a form that takes
        // several, or the first byte of the next character's forms.
        const std::vector<std::string> firstForms = EncodingsOf(FFolded[0]);
        bool singleByteForm = false;
        for (const std::string& form : firstForms) {
            FSkipper.First.Add(static_cast<unsigned char>(form[0]));
            if (form.size() >= 2) {
                FSkipper.Second.Add(static_cast<unsigned char>(form[1]));
                FSkipper.UseSecond = true;
            } else {
                singleByteForm = true;
            }
        }
        if (singleByteForm) {
            if (FFolded.size() >= 2) {
                FSkipper.UseSecond = true;
                for (const std::string& form : EncodingsOf(FFolded[1]))
                    FSkipper.Second.Add(static_cast<unsigned char>(form[0]));
            } else {
                // A one-character pattern may be followed by anything.
                FSkipper.UseSecond = false;
            }
        }
        if (FKind == TCodePage::Kind::Utf8 && !IsSurrogate(FFolded[0]))
            FFirstEncodings = firstForms;

        // A pattern in UTF-8 whose every character has no other case form (Hebrew,
        // Arabic, Thai, the Indic scripts, CJK, digits and punctuation) is found
        // where its bytes are, on character boundaries: the search with case.
        if (FKind == TCodePage::Kind::Utf8) {
            FOwnFormsOnly = true;
            for (std::size_t i = 0; i < FFolded.size() && FOwnFormsOnly; ++i) {
                const std::vector<std::string> forms = EncodingsOf(FFolded[i]);
                FOwnFormsOnly = forms.size() == 1 && forms[0] == spelled[i];
            }
        }

        // A pattern of ASCII in UTF-8 text is first looked for by two of its bytes
        // in either case, sixty-four places at a time: a match spelled in ASCII has
        // exactly the pattern's bytes in their places. Only when a case form of the
        // pattern's letters lies beyond ASCII (the long s, the Kelvin sign, the
        // Turkish i), and only near the first two bytes of such a form, the general
        // filter looks again; those bytes are kept here.
        FAsciiFilter = FKind == TCodePage::Kind::Utf8 && FPattern.size() >= 2 && FPattern.size() <= 17;
        for (const char c : FPattern)
            if (static_cast<unsigned char>(c) >= 0x80)
                FAsciiFilter = false;
        if (FAsciiFilter)
            for (const char32_t folded : FFolded)
                for (const std::string& form : EncodingsOf(folded)) {
                    if (static_cast<unsigned char>(form[0]) < 0x80)
                        continue;
                    // A form beyond ASCII takes two bytes or more in UTF-8.
                    FWideForms = true;
                    const auto lead = static_cast<unsigned char>(form[0]);
                    const auto second = static_cast<unsigned char>(form[1]);
                    FWideLeads.Add(lead);
                    FWideSeconds.Add(second);
                    if (std::find(FWidePairs.begin(), FWidePairs.end(), std::make_pair(lead, second))
                        == FWidePairs.end())
                        FWidePairs.emplace_back(lead, second);
                }

        // A pattern with case forms may skip through the text by grams of bytes. A
        // pattern of ASCII without forms beyond it needs no skip: the ASCII filter
        // passes over bytes beyond ASCII sixteen at a time.
        if (FKind == TCodePage::Kind::Utf8 && !FOwnFormsOnly && (!FAsciiFilter || FWideForms)) {
            std::vector<std::vector<std::string>> forms;
            for (const char32_t folded : FFolded)
                forms.push_back(EncodingsOf(folded));
            FSkipReady = FSkip.Prepare(forms, FOptions.Down, MinSkipWindow);
        }
    }

    // Chooses the two bytes of an ASCII pattern that its filter compares, as the
    // search with case does: the two least frequent in a sample of a long stretch,
    // either case of a letter counted as one. Before that, the first and the last.
    void ChooseAsciiPair(std::size_t lo, std::size_t hi)
    {
        if (FAsciiSampled || (FAsciiChosen && hi - lo < SampleStretch))
            return;
        FAsciiChosen = true;
        FAsciiNear = 0;
        FAsciiFar = FPattern.size() - 1;
        if (hi - lo < SampleStretch)
            return;
        std::size_t counts[256] = {};
        for (std::size_t piece = 0; piece < SamplePieces; ++piece) {
            const std::size_t at = lo + (hi - lo - SamplePiece) / (SamplePieces - 1) * piece;
            for (std::size_t i = 0; i < SamplePiece; ++i)
                ++counts[FData[at + i]];
        }
        FLooked += SamplePieces * SamplePiece;
        FAsciiSampled = true;
        // A lead byte more than once in 256 bytes would stand in most blocks of 64
        // places: the byte after it is compared too, after the one such lead alone
        // where it has at most two second bytes, else after every lead.
        std::size_t frequent = 0;
        for (int byte = 0x80; byte < 256; ++byte) {
            if (FWideLeads.Has(static_cast<unsigned char>(byte)) && counts[byte] * 256 > SamplePieces * SamplePiece) {
                ++frequent;
                FPairedLead = static_cast<unsigned char>(byte);
            }
        }
        const auto secondsOf = [&](unsigned char lead) {
            return static_cast<std::size_t>(std::count_if(FWidePairs.begin(), FWidePairs.end(),
                                                          [&](const auto& pair) { return pair.first == lead; }));
        };
        FPaired = 0;
        if (frequent == 1 && secondsOf(FPairedLead) <= 2)
            FPaired = 1;
        else if (frequent >= 1 && FWideSeconds.Size() <= 4)
            FPaired = 2;
        const auto score = [&](std::size_t k) {
            const auto byte = static_cast<unsigned char>(FPattern[k]);
            const std::size_t count = counts[byte] + (CaseBitOf(byte) != 0 ? counts[byte ^ 0x20] : 0);
            return count * 8 + (byte == ' ' ? 6 : 0);
        };
        std::size_t first = 0;
        for (std::size_t k = 1; k < FPattern.size(); ++k)
            if (score(k) < score(first))
                first = k;
        std::size_t second = first == 0 ? 1 : 0;
        for (std::size_t k = 0; k < FPattern.size(); ++k)
            if (k != first && score(k) < score(second))
                second = k;
        FAsciiNear = std::min(first, second);
        FAsciiFar = std::max(first, second);
    }

    // The bit that tells the cases of an ASCII letter apart, or 0 for any other byte.
    static unsigned char CaseBitOf(unsigned char byte)
    {
        const unsigned char lower = byte | 0x20;
        return lower >= 'a' && lower <= 'z' ? 0x20 : 0;
    }

    // Whether the bytes at q begin a case form beyond ASCII of one of the pattern's
    // letters (the Kelvin sign, the long s, the Turkish i): E2 84, C5 BF, C4 B0, C4 B1.
    bool IsWideLead(std::size_t q) const
    {
        if (q + 1 >= FText.size())
            return false;
        for (const auto& [lead, second] : FWidePairs)
            if (FData[q] == lead && FData[q + 1] == second)
                return true;
        return false;
    }

#if defined(__SSE2__)
    // The places in [pos, pos + count) (count 16 or 64, pos + count + 17 within the
    // text) where a match spelled with a case form beyond ASCII may start, one bit
    // each: a match without one has the pattern's bytes in the pattern's places, a
    // match with one has its first such form within the pattern's length of its
    // start. So the places up to that length before each pair of bytes that begins
    // such a form are the ones the ASCII filter cannot answer for. The pairs are
    // found sixteen places at a time, a lead byte of the forms followed by a second
    // byte of them (in text of emoji E2 begins many other characters), and each
    // then compared as a pair.
    std::uint64_t WideStarts(std::size_t pos, std::size_t count) const
    {
        const std::size_t blocks = count / 16 + 1;
        const std::size_t last = FPattern.size() - 1;
        const bool vector = FWideLeads.Vectorizable() && FWideSeconds.Vectorizable();
        std::uint64_t wide = 0;
        for (std::size_t i = 0; i < blocks; ++i) {
            const unsigned char* at = FData + pos + 16 * i;
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            auto leads = static_cast<unsigned>(_mm_movemask_epi8(
                vector ? _mm_and_si128(FWideLeads.Match(block),
                                       FWideSeconds.Match(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1))))
                       : block));
            while (leads != 0) {
                const std::size_t offset = 16 * i + static_cast<std::size_t>(__builtin_ctz(leads));
                leads &= leads - 1;
                if (offset >= count + last || !IsWideLead(pos + offset))
                    continue;
                // The places offset - last to offset, those inside [0, count).
                const std::size_t from = offset > last ? offset - last : 0;
                const std::size_t to = std::min(offset + 1, count);
                if (from < to)
                    wide |= (to - from == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << (to - from)) - 1)) << from;
            }
        }
        return wide;
    }

    // The candidates of the general filter among the places of wide (from pos).
    std::uint64_t WideCandidates(std::size_t pos, std::uint64_t wide, std::size_t& blocks) const
    {
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < 64; i += 16) {
            const std::uint64_t part = (wide >> i) & 0xFFFF;
            if (part == 0)
                continue;
            ++blocks;
            mask |= (static_cast<std::uint64_t>(FSkipper.Mask16(FData, pos + i, FText.size())) & part) << i;
        }
        return mask;
    }

    // mask with its places of wide characters among the count from pos replaced
    // by the general filter's candidates there.
    std::uint64_t WithWideCandidates(std::uint64_t mask, std::size_t pos, std::size_t count,
                                     std::size_t& blocks) const
    {
        const std::uint64_t wide = WideStarts(pos, count);
        return wide == 0 ? mask : (mask & ~wide) | WideCandidates(pos, wide, blocks);
    }

    // The hits of four blocks of sixteen places as one mask of 64.
    static std::uint64_t Mask64(__m128i a, __m128i b, __m128i c, __m128i d)
    {
        return static_cast<std::uint64_t>(_mm_movemask_epi8(a)) |
               (static_cast<std::uint64_t>(_mm_movemask_epi8(b)) << 16) |
               (static_cast<std::uint64_t>(_mm_movemask_epi8(c)) << 32) |
               (static_cast<std::uint64_t>(_mm_movemask_epi8(d)) << 48);
    }

    // The two chosen bytes of a byte pattern at the sixteen places from at.
    struct TBytePair {
        const unsigned char* Near;
        const unsigned char* Far;
        __m128i NearWanted, FarWanted;

        __m128i Hits(std::size_t at) const
        {
            return _mm_and_si128(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Near + at)), NearWanted),
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Far + at)), FarWanted));
        }
    };

    TBytePair BytePair() const
    {
        return {FData + FPairNear, FData + FPairFar, _mm_set1_epi8(FPattern[FPairNear]),
                _mm_set1_epi8(FPattern[FPairFar])};
    }

    // The two chosen bytes of the pattern, either case, at the sixteen places from at.
    struct TAsciiPair {
        const unsigned char* Near;
        const unsigned char* Far;
        __m128i NearBit, NearWanted, FarBit, FarWanted;

        __m128i Hits(std::size_t at) const
        {
            return _mm_and_si128(
                _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Near + at)), NearBit),
                               NearWanted),
                _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Far + at)), FarBit),
                               FarWanted));
        }
    };

    TAsciiPair AsciiPair() const
    {
        const auto nearByte = static_cast<unsigned char>(FPattern[FAsciiNear]);
        const auto farByte = static_cast<unsigned char>(FPattern[FAsciiFar]);
        return {FData + FAsciiNear, FData + FAsciiFar, _mm_set1_epi8(static_cast<char>(CaseBitOf(nearByte))),
                _mm_set1_epi8(static_cast<char>(nearByte | CaseBitOf(nearByte))),
                _mm_set1_epi8(static_cast<char>(CaseBitOf(farByte))),
                _mm_set1_epi8(static_cast<char>(farByte | CaseBitOf(farByte)))};
    }
#endif

#if defined(__SSE2__)
    // How the ASCII filter looks for the first bytes of the case forms beyond ASCII
    // of the pattern's letters: 0 it has none, 1 to 4 compared with each (there are
    // three at most, E2, C4 and C5, for the Kelvin sign, the Turkish i and the long
    // s), 5 any byte beyond ASCII. In text where those lead bytes are frequent (E2
    // begins many symbols and emoji, C4 and C5 many letters of Central Europe), the
    // byte after them is compared too (FPaired).
    int LeadShape() const
    {
        if (!FWideForms)
            return 0;
        return FWideLeads.Size() <= 4 ? static_cast<int>(FWideLeads.Size()) : 5;
    }

    // Runs scan, a lambda templated on the lead shape and on how the bytes after
    // the leads are compared, in the instance for this pattern's, so that each
    // block's loop is compiled for it.
    template <class TScan>
    auto WithLeadShape(TScan&& scan) const
    {
        const int paired = FPaired;
        switch (LeadShape()) {
        case 0: return scan.template operator()<0, 0>();
        case 1:
            return paired == 1 ? scan.template operator()<1, 1>()
                               : paired == 2 ? scan.template operator()<1, 2>() : scan.template operator()<1, 0>();
        case 2:
            return paired == 1 ? scan.template operator()<2, 1>()
                               : paired == 2 ? scan.template operator()<2, 2>() : scan.template operator()<2, 0>();
        case 3:
            return paired == 1 ? scan.template operator()<3, 1>()
                               : paired == 2 ? scan.template operator()<3, 2>() : scan.template operator()<3, 0>();
        case 4:
            return paired == 1 ? scan.template operator()<4, 1>()
                               : paired == 2 ? scan.template operator()<4, 2>() : scan.template operator()<4, 0>();
        default: return scan.template operator()<5, 0>();
        }
    }

    // Whether a case form beyond ASCII of the pattern's letters may begin among the
    // eighty bytes from at (or the thirty-two, for sixteen places): a first test for
    // any byte beyond ASCII, then one comparison for each lead byte. Paired 1: the
    // first lead, the frequent one, only where one of its own second bytes
    // follows; 2: every lead where a second byte of any follows. The bytes
    // compared with are copied out first, so the loop keeps them at hand.
    template <int Leads, int Paired>
    struct TLeadTest {
        __m128i Wanted[4];
        __m128i Seconds[4];

        __m128i Hits(__m128i block, const unsigned char* next) const
        {
            if constexpr (Leads == 5) {
                (void)next;
                return block;   // the high bit is what is tested
            } else {
                __m128i hits = _mm_cmpeq_epi8(block, Wanted[0]);
                if constexpr (Paired == 1) {
                    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
                    hits = _mm_and_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(after, Seconds[0]),
                                                            _mm_cmpeq_epi8(after, Seconds[1])));
                }
                if constexpr (Leads > 1)
                    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, Wanted[1]));
                if constexpr (Leads > 2)
                    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, Wanted[2]));
                if constexpr (Leads > 3)
                    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, Wanted[3]));
                if constexpr (Paired == 2) {
                    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
                    hits = _mm_and_si128(
                        hits, _mm_or_si128(
                                  _mm_or_si128(_mm_cmpeq_epi8(after, Seconds[0]), _mm_cmpeq_epi8(after, Seconds[1])),
                                  _mm_or_si128(_mm_cmpeq_epi8(after, Seconds[2]), _mm_cmpeq_epi8(after, Seconds[3]))));
                }
                return hits;
            }
        }

        template <std::size_t Blocks>
        bool Near(const unsigned char* at) const
        {
            if constexpr (Leads == 0) {
                return false;
            } else {
                __m128i blocks[Blocks];
                __m128i high = _mm_setzero_si128();
                for (std::size_t i = 0; i < Blocks; ++i) {
                    blocks[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
                    high = _mm_or_si128(high, blocks[i]);
                }
                if (_mm_movemask_epi8(high) == 0)
                    return false;
                if constexpr (Leads == 5)
                    return true;
                __m128i hits = Hits(blocks[0], at + 1);
                for (std::size_t i = 1; i < Blocks; ++i)
                    hits = _mm_or_si128(hits, Hits(blocks[i], at + 16 * i + 1));
                return _mm_movemask_epi8(hits) != 0;
            }
        }

        // The hits of the sixteen bytes at at, to carry into the next test.
        __m128i BlockHits(const unsigned char* at) const
        {
            if constexpr (Leads == 0) {
                (void)at;
                return _mm_setzero_si128();
            } else {
                return Hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), at + 1);
            }
        }

        // Near over eighty bytes whose sixteen nearest the last test were tested
        // there, their hits in carry: the other sixty-four from at (after them
        // forwards, before them backwards) are tested, and the sixteen farthest
        // from the last test left in carry for the next. Sixty-four places at a
        // time look at each block once.
        template <bool Down>
        bool NearCarried(const unsigned char* at, __m128i& carry) const
        {
            if constexpr (Leads == 0) {
                (void)at;
                (void)carry;
                return false;
            } else {
                __m128i blocks[4];
                __m128i high = _mm_setzero_si128();
                for (std::size_t i = 0; i < 4; ++i) {
                    blocks[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
                    high = _mm_or_si128(high, blocks[i]);
                }
                if (_mm_movemask_epi8(high) == 0) {
                    const bool near = _mm_movemask_epi8(carry) != 0;
                    carry = _mm_setzero_si128();
                    return near;
                }
                constexpr std::size_t farthest = Down ? 3 : 0;
                __m128i hits = carry;
                for (std::size_t i = 0; i < 4; ++i)
                    if (i != farthest)
                        hits = _mm_or_si128(hits, Hits(blocks[i], at + 16 * i + 1));
                carry = Hits(blocks[farthest], at + 16 * farthest + 1);
                return _mm_movemask_epi8(_mm_or_si128(hits, carry)) != 0;
            }
        }
    };

    template <int Leads, int Paired>
    TLeadTest<Leads, Paired> LeadTest() const
    {
        TLeadTest<Leads, Paired> test;
        if constexpr (Paired == 1) {
            // The frequent lead first, with its own second bytes; the others after it.
            unsigned char leads[4] = {FPairedLead}, seconds[2] = {};
            std::size_t leadCount = 1, secondCount = 0;
            for (const auto& [lead, second] : FWidePairs) {
                if (lead == FPairedLead && secondCount < 2)   // FPaired 1 is chosen for two at most
                    seconds[secondCount++] = second;
                else if (std::find(leads, leads + leadCount, lead) == leads + leadCount)
                    leads[leadCount++] = lead;
            }
            for (std::size_t i = 0; i < 4; ++i) {
                test.Wanted[i] = _mm_set1_epi8(static_cast<char>(leads[std::min(i, leadCount - 1)]));
                test.Seconds[i] = _mm_set1_epi8(static_cast<char>(seconds[std::min<std::size_t>(i, secondCount - 1)]));
            }
        } else {
            for (std::size_t i = 0; i < 4; ++i) {
                test.Wanted[i] = FWideLeads.Wanted(i);
                test.Seconds[i] = FWideSeconds.Wanted(i);
            }
        }
        return test;
    }
#endif

    // The first match at or after from found by the ASCII filter, or where to go on
    // with the general search (the last stretch, too short for sixteen places).
    // Sixty-four places are tested at once while none is a candidate: the places
    // whose chosen bytes are the pattern's in either case, and, where a case form
    // beyond ASCII of its letters may be near, the general filter's.
    std::optional<TSearchMatch> FindAsciiForward(std::size_t& from, std::size_t hi) const
    {
#if defined(__SSE2__)
        return WithLeadShape([&]<int Leads, int Paired>() { return AsciiForward<Leads, Paired>(from, hi); });
#else
        (void)hi;
        (void)from;
        return std::nullopt;
#endif
    }

    // The last match starting in [lo, pos) and ending at or before from found by
    // the ASCII filter, sixty-four or sixteen places at a time from pos down; pos
    // is left at the places still to search (those nearer lo than sixteen, and
    // those within seventeen bytes of the end of the text, which the caller searched).
    std::optional<TSearchMatch> FindAsciiBackward(std::size_t& pos, std::size_t lo, std::size_t from) const
    {
#if defined(__SSE2__)
        return WithLeadShape([&]<int Leads, int Paired>() { return AsciiBackward<Leads, Paired>(pos, lo, from); });
#else
        (void)pos;
        (void)lo;
        (void)from;
        return std::nullopt;
#endif
    }

#if defined(__SSE2__)
    template <int Leads, int Paired>
    std::optional<TSearchMatch> AsciiForward(std::size_t& from, std::size_t hi) const
    {
        constexpr std::size_t none = std::string_view::npos;
        std::size_t pos = from;
        const std::size_t size = FText.size();
        const TAsciiPair pair = AsciiPair();
        const TLeadTest<Leads, Paired> leads = LeadTest<Leads, Paired>();
        // Counted here and added once: the loop reads the text through a pointer
        // to bytes, which could alias the searcher's counters.
        std::size_t wideBlocks = 0;
        const std::size_t begin = pos;
        const auto finish = [&](std::size_t at) {
            FLooked += at - begin;
            FWideWindows += wideBlocks;
            from = at;
        };
        // The first match among the candidates of mask (from at), or none; done
        // when the candidates reach past the places searched.
        bool done = false;
        const auto verify = [&](std::uint64_t mask, std::size_t at) -> std::optional<TSearchMatch> {
            while (mask != 0) {
                const std::size_t c = at + static_cast<std::size_t>(__builtin_ctzll(mask));
                if (c >= FHi) {
                    done = true;
                    return std::nullopt;
                }
                const std::size_t end = MatchAt(c);
                if (end != none && Accept(c, end)) {
                    done = true;
                    return TSearchMatch{c, end - c};
                }
                mask &= mask - 1;
            }
            return std::nullopt;
        };
        __m128i carry = _mm_setzero_si128();
        if (pos + 64 <= hi && pos + 81 <= size)
            carry = leads.BlockHits(FData + pos);
        while (pos + 64 <= hi && pos + 81 <= size) {
            const __m128i a = pair.Hits(pos), b = pair.Hits(pos + 16), c = pair.Hits(pos + 32), d = pair.Hits(pos + 48);
            const bool wideNear = leads.template NearCarried<true>(FData + pos + 16, carry);
            if (!wideNear && _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
                pos += 64;
                continue;
            }
            std::uint64_t mask = Mask64(a, b, c, d);
            if (wideNear)
                mask = WithWideCandidates(mask, pos, 64, wideBlocks);
            auto match = verify(mask, pos);
            if (done) {
                finish(match ? match->Start + 1 : std::max(pos + 64, FHi));
                return match;
            }
            pos += 64;
        }
        while (pos < hi && pos + 33 <= size) {
            std::uint64_t mask = static_cast<unsigned>(_mm_movemask_epi8(pair.Hits(pos)));
            if (leads.template Near<2>(FData + pos))
                mask = WithWideCandidates(mask, pos, 16, wideBlocks);
            auto match = verify(mask, pos);
            if (done) {
                finish(match ? match->Start + 1 : std::max(pos + 16, FHi));
                return match;
            }
            pos += 16;
        }
        finish(pos);
        return std::nullopt;
    }

    template <int Leads, int Paired>
    std::optional<TSearchMatch> AsciiBackward(std::size_t& pos, std::size_t lo, std::size_t from) const
    {
        constexpr std::size_t none = std::string_view::npos;
        const std::size_t size = FText.size();
        const TAsciiPair pair = AsciiPair();
        const TLeadTest<Leads, Paired> leads = LeadTest<Leads, Paired>();
        std::size_t wideBlocks = 0;
        const std::size_t top = pos;
        std::size_t at = pos;
        const auto finish = [&](std::size_t stop) {
            FLooked += top - stop;
            FWideWindows += wideBlocks;
            pos = stop;
        };
        const auto verify = [&](std::uint64_t mask, std::size_t base) -> std::optional<TSearchMatch> {
            while (mask != 0) {
                const unsigned bit = 63u - static_cast<unsigned>(__builtin_clzll(mask));
                const std::size_t c = base + bit;
                const std::size_t end = MatchAt(c);
                if (end != none && end <= from && Accept(c, end))
                    return TSearchMatch{c, end - c};
                mask &= ~(std::uint64_t(1) << bit);
            }
            return std::nullopt;
        };
        __m128i carry = _mm_setzero_si128();
        if (at >= lo + 64 && at + 17 <= size)
            carry = leads.BlockHits(FData + at);
        while (at >= lo + 64 && at + 17 <= size) {
            const std::size_t base = at - 64;
            const __m128i a = pair.Hits(base), b = pair.Hits(base + 16), c = pair.Hits(base + 32),
                          d = pair.Hits(base + 48);
            const bool wideNear = leads.template NearCarried<false>(FData + base, carry);
            if (!wideNear && _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
                at = base;
                continue;
            }
            std::uint64_t mask = Mask64(a, b, c, d);
            if (wideNear)
                mask = WithWideCandidates(mask, base, 64, wideBlocks);
            if (auto match = verify(mask, base)) {
                finish(match->Start);
                return match;
            }
            at = base;
        }
        while (at >= lo + 16 && at + 17 <= size) {
            const std::size_t base = at - 16;
            std::uint64_t mask = static_cast<unsigned>(_mm_movemask_epi8(pair.Hits(base)));
            if (leads.template Near<2>(FData + base))
                mask = WithWideCandidates(mask, base, 16, wideBlocks);
            if (auto match = verify(mask, base)) {
                finish(match->Start);
                return match;
            }
            at = base;
        }
        finish(at);
        return std::nullopt;
    }
#endif

    // The bytes of every character of the text whose folded form is folded.
    std::vector<std::string> EncodingsOf(char32_t folded) const
    {
        std::vector<std::string> forms;
        if (IsSurrogate(folded)) {
            // A byte that is no character matches only itself.
            if (folded >= 0xDC00)
                forms.emplace_back(1, static_cast<char>(folded - 0xDC00));
            return forms;
        }
        if (FKind == TCodePage::Kind::Utf8) {
            for (const char32_t variant : VariantsOf(folded)) {
                std::string form;
                AppendUtf8(form, variant);
                forms.push_back(std::move(form));
            }
            return forms;
        }
        for (int byte = 0; byte < 256; ++byte)
            if (FSingle[byte] == folded)
                forms.emplace_back(1, static_cast<char>(byte));
        if (FKind == TCodePage::Kind::DoubleByte) {
            for (const char32_t variant : VariantsOf(folded)) {
                std::u16string units;
                if (variant >= 0x10000) {
                    units += static_cast<char16_t>(0xD800 + ((variant - 0x10000) >> 10));
                    units += static_cast<char16_t>(0xDC00 + ((variant - 0x10000) & 0x3FF));
                } else {
                    units += static_cast<char16_t>(variant);
                }
                std::string form = FCodePage.Encode(units);
                // "?" is what the code page writes for a character it cannot hold;
                // the forms of one byte were found above.
                if (form.size() >= 2)
                    forms.push_back(std::move(form));
            }
        }
        return forms;
    }

    // ---- the ways of finding places to compare ----

    // Down: the first match starting in [pos, hi) found by skipping by grams; pos
    // is left where the skip stopped (at or past hi). Up: the last match starting
    // in [lo, pos] and ending at or before from; pos is left below lo (npos below 0).
    std::optional<TSearchMatch> SkipForward(std::size_t& pos, std::size_t hi) const
    {
        return FSkip.Gram() == 4 ? SkipForwardBy<4>(pos, hi) : SkipForwardBy<2>(pos, hi);
    }

    std::optional<TSearchMatch> SkipBackward(std::size_t& pos, std::size_t lo, std::size_t from) const
    {
        return FSkip.Gram() == 4 ? SkipBackwardBy<4>(pos, lo, from) : SkipBackwardBy<2>(pos, lo, from);
    }

    template <int Gram>
    std::uint8_t SkipEntry(const unsigned char* at) const
    {
        return Gram == 4 ? FSkip.AtQuad(at) : FSkip.AtPair(at);
    }

    template <int Gram>
    std::optional<TSearchMatch> SkipForwardBy(std::size_t& pos, std::size_t hi) const
    {
        constexpr std::size_t none = std::string_view::npos;
        const std::size_t window = FSkip.Window();
        const std::size_t size = FText.size();
        hi = std::min(hi, size >= window ? size - window + 1 : 0);
        const std::uint8_t whole = static_cast<std::uint8_t>(FSkip.Whole());
        const unsigned char* at = FData + FSkip.ReadOffset();
        std::size_t p = pos;
        std::size_t wholeMoves = 0, otherMoves = 0;
        std::optional<TSearchMatch> found;
        while (p < hi) {
            // A gram that no spelling holds moves the window by its whole length:
            // that move does not wait for the table, so these run ahead.
            std::uint8_t entry = SkipEntry<Gram>(at + p);
            while (entry == whole) {
                ++wholeMoves;
                p += whole;
                if (p >= hi)
                    break;
                entry = SkipEntry<Gram>(at + p);
            }
            if (p >= hi)
                break;
            ++otherMoves;
            if (entry & TGramSkip::Candidate) {
                const std::size_t end = MatchAt(p);
                if (end != none && Accept(p, end)) {
                    found = TSearchMatch{p, end - p};
                    break;
                }
            }
            p += entry & TGramSkip::Move;
        }
        FWholeMoves += wholeMoves;
        FOtherMoves += otherMoves;
        FLooked += Gram * (wholeMoves + otherMoves);
        pos = std::max(p, hi);
        return found;
    }

    template <int Gram>
    std::optional<TSearchMatch> SkipBackwardBy(std::size_t& pos, std::size_t lo, std::size_t from) const
    {
        constexpr std::size_t none = std::string_view::npos;
        const std::uint8_t whole = static_cast<std::uint8_t>(FSkip.Whole());
        std::size_t p = pos;
        std::size_t wholeMoves = 0, otherMoves = 0;
        std::optional<TSearchMatch> found;
        while (p != none && p >= lo) {
            std::uint8_t entry = SkipEntry<Gram>(FData + p);
            while (entry == whole) {
                ++wholeMoves;
                if (p < lo + whole) {
                    p = p >= whole ? p - whole : none;
                    break;
                }
                p -= whole;
                entry = SkipEntry<Gram>(FData + p);
            }
            if (entry == whole)
                break;
            ++otherMoves;
            if (entry & TGramSkip::Candidate) {
                const std::size_t end = MatchAt(p);
                if (end != none && end <= from && Accept(p, end)) {
                    found = TSearchMatch{p, end - p};
                    break;
                }
            }
            const std::size_t move = entry & TGramSkip::Move;
            p = p >= move ? p - move : none;
        }
        FWholeMoves += wholeMoves;
        FOtherMoves += otherMoves;
        FLooked += Gram * (wholeMoves + otherMoves);
        pos = p;
        return found;
    }

    // The candidate filter over [pos, hi) forwards, or over [lo, pos) backwards.
    std::optional<TSearchMatch> FilterForward(std::size_t& pos, std::size_t hi) const
    {
        constexpr std::size_t none = std::string_view::npos;
        if (FAsciiFilter) {
            if (auto match = FindAsciiForward(pos, hi))
                return match;
            if (pos >= hi)
                return std::nullopt;
            // Too near the end of the text for sixteen places: the general filter.
            hi = FHi;
        }
        for (;; ++pos) {
            pos = FSkipper.Forward(FData, pos, hi, FText.size(), FLooked);
            if (pos >= hi)
                return std::nullopt;
            const std::size_t end = MatchAt(pos);
            if (end != none && Accept(pos, end))
                return TSearchMatch{pos, end - pos};
        }
    }

    std::optional<TSearchMatch> FilterBackward(std::size_t& pos, std::size_t lo, std::size_t from) const
    {
        if (FAsciiFilter && pos > lo) {
            // The places within seventeen bytes of the end of the text are too near
            // it for the ASCII filter's loads: the general filter takes them first.
            const std::size_t size = FText.size();
            const std::size_t edge = std::max(lo, size > 17 ? size - 17 : 0);
            if (pos > edge) {
                if (auto match = FilterBackwardFrom(pos, edge, from))
                    return match;
            }
            if (auto match = FindAsciiBackward(pos, lo, from))
                return match;
        }
        return FilterBackwardFrom(pos, lo, from);
    }

    // The general filter over [lo, pos) backwards.
    std::optional<TSearchMatch> FilterBackwardFrom(std::size_t& pos, std::size_t lo, std::size_t from) const
    {
        constexpr std::size_t none = std::string_view::npos;
        if (pos <= lo) {
            pos = lo;
            return std::nullopt;
        }
        for (;;) {
            const std::size_t found = FSkipper.Backward(FData, lo, pos, FText.size(), FLooked);
            if (found == none) {
                pos = lo;
                return std::nullopt;
            }
            pos = found;
            const std::size_t end = MatchAt(pos);
            if (end != none && end <= from && Accept(pos, end))
                return TSearchMatch{pos, end - pos};
        }
    }

    std::optional<TSearchMatch> FindFolded(std::size_t from)
    {
        if (FSkipper.First.Empty() || (FSkipper.UseSecond && FSkipper.Second.Empty()))
            return std::nullopt;
        if (FOwnFormsOnly)
            return FindExact(from);
        // The text is taken in stretches. Each starts with a short sample searched
        // both ways, skipping by grams and with the filter; the rest of the stretch
        // goes the way that cost less there. The skip wins where the pattern's grams
        // are rare in the text (an ASCII word in Cyrillic, a Cyrillic word in
        // Russian prose), the filter where the first letters are rare but the
        // pattern's grams are not (an ASCII word in English: the filter passes over
        // pure ASCII sixteen places at a time).
        if (FOptions.Down) {
            std::size_t pos = from;
            if (FAsciiFilter)
                ChooseAsciiPair(pos, FHi);
            while (pos < FHi) {
                const std::size_t stretchEnd = std::min(FHi, pos + StretchBytes);
                bool skip = false;
                if (FSkipReady) {
                    const std::size_t sampleEnd = std::min(stretchEnd, pos + SampleBytes);
                    const TWork before = Work();
                    std::size_t skipped = pos;
                    if (auto match = SkipForward(skipped, sampleEnd))
                        return match;
                    const TWork between = Work();
                    // The filter cannot find a match in the sample that the skip did
                    // not, but it may go on past it near the end of the text.
                    std::size_t filtered = pos;
                    if (auto match = FilterForward(filtered, sampleEnd))
                        return match;
                    skip = SkipCost(before, between) <= FilterCost(between, Work(), sampleEnd - pos);
                    pos = std::max(skipped, filtered);
                }
                if (pos >= stretchEnd)
                    continue;
                if (auto match = skip ? SkipForward(pos, stretchEnd) : FilterForward(pos, stretchEnd))
                    return match;
                pos = std::max(pos, stretchEnd);
            }
            return std::nullopt;
        }
        // Up: the candidates below top, which a match ending at or before from must
        // start before; when skipping, by the shortest spelling's length before it.
        constexpr std::size_t none = std::string_view::npos;
        std::size_t top = std::min(from, FHi);
        if (FAsciiFilter && top > FLo)
            ChooseAsciiPair(FLo, top);
        if (FSkipReady) {
            if (from < FSkip.Window())
                return std::nullopt;
            top = std::min(top, from - FSkip.Window() + 1);
        }
        while (top > FLo) {
            const std::size_t stretchLo = top - std::min(top - FLo, StretchBytes);
            bool skip = false;
            if (FSkipReady) {
                const std::size_t sampleLo = top - std::min(top - stretchLo, SampleBytes);
                const TWork before = Work();
                std::size_t p = top - 1;
                if (auto match = SkipBackward(p, sampleLo, from))
                    return match;
                const TWork between = Work();
                std::size_t filtered = top;
                if (auto match = FilterBackward(filtered, sampleLo, from))
                    return match;
                skip = SkipCost(before, between) <= FilterCost(between, Work(), top - sampleLo);
                top = std::min(p == none ? 0 : p + 1, filtered);
            }
            if (top <= stretchLo)
                continue;
            if (skip) {
                std::size_t p = top - 1;
                if (auto match = SkipBackward(p, stretchLo, from))
                    return match;
                top = p == none ? 0 : p + 1;
                continue;
            }
            if (auto match = FilterBackward(top, stretchLo, from))
                return match;
            top = stretchLo;
        }
        return std::nullopt;
    }

    // The work counted while searching, to choose between the skip and the filter.
    struct TWork {
        std::size_t WholeMoves, OtherMoves, Candidates, WideWindows;
    };
    TWork Work() const { return {FWholeMoves, FOtherMoves, FCandidates, FWideWindows}; }

    // Costs in about half-nanoseconds, as measured on Russian and English prose: a
    // whole move runs ahead of the table, any other waits for it and costs a
    // wrongly predicted branch; sixteen places of the filter cost a few
    // comparisons, more where they hold bytes beyond ASCII; a comparison at a
    // candidate costs the most.
    static std::size_t SkipCost(const TWork& from, const TWork& to)
    {
        return 2 * (to.WholeMoves - from.WholeMoves) + 20 * (to.OtherMoves - from.OtherMoves)
               + 20 * (to.Candidates - from.Candidates);
    }
    static std::size_t FilterCost(const TWork& from, const TWork& to, std::size_t bytes)
    {
        return 5 * (bytes / 16) + 4 * (to.WideWindows - from.WideWindows) + 20 * (to.Candidates - from.Candidates);
    }

    static constexpr char32_t NotSingle = 0xFFFFFFFF;

    std::string_view FText;
    const unsigned char* FData = nullptr;
    std::size_t FLo = 0;
    std::size_t FHi = 0;
    std::string_view FPattern;
    TSearchOptions FOptions;
    const TCodePage& FCodePage;
    TCodePage::Kind FKind;

    std::vector<char32_t> FFolded;              // the pattern, folded, per character
    char32_t FSingle[256] = {};                 // folded single-byte characters
    std::vector<std::string> FFirstEncodings;   // UTF-8: first character's case forms
    bool FAsciiFilter = false;                  // UTF-8, a pattern of 2 to 17 ASCII bytes
    bool FWideForms = false;                    // a case form of it lies beyond ASCII
    TByteSet FWideLeads;                        // the first bytes of those forms
    TByteSet FWideSeconds;                      // and their second bytes
    std::vector<std::pair<unsigned char, unsigned char>> FWidePairs;   // and their first two
    std::size_t FAsciiNear = 0;                 // the two bytes the ASCII filter compares
    std::size_t FAsciiFar = 0;
    bool FAsciiChosen = false;
    bool FAsciiSampled = false;                 // chosen from a sample of the text
    int FPaired = 0;                            // how the bytes after leads are compared
    unsigned char FPairedLead = 0;              // the frequent lead, for FPaired 1
    bool FOwnFormsOnly = false;                 // UTF-8: no character has another form
    TCandidateSkipper FSkipper;
    mutable std::size_t FLooked = 0;            // bytes of the text looked at
    TGramSkip FSkip;                            // folded
    bool FSkipReady = false;                    // FSkip holds the case forms
    std::size_t FPairNear = 0;                  // with case: the two bytes compared first
    std::size_t FPairFar = 0;
    bool FPairChosen = false;
    bool FPairSampled = false;                  // chosen from a sample of the text
    mutable std::size_t FWholeMoves = 0;        // the work of the skip and the filter
    mutable std::size_t FOtherMoves = 0;
    mutable std::size_t FCandidates = 0;
    mutable std::size_t FWideWindows = 0;

    // The skip by grams: the shortest window it is tried with (folded and with
    // case), the stretches of the text that each choose between it and the
    // filter, and the sample that chooses.
    static constexpr std::size_t MinSkipWindow = 6;
    static constexpr std::size_t StretchBytes = 256u << 10;
    static constexpr std::size_t SampleBytes = 2048;
    // The sample that chooses the bytes compared first in a search with case: a few
    // pieces of a stretch long enough that the sample costs little beside it.
    static constexpr std::size_t SampleStretch = 64u << 10;
    static constexpr std::size_t SamplePieces = 4;
    static constexpr std::size_t SamplePiece = 512;
};

} // namespace

std::optional<TSearchMatch> FindText(std::string_view text, std::size_t from,
                                    std::string_view pattern, const TSearchOptions& options,
                                    const TCodePage& codePage, TSearchCost* cost)
{
    TSearcher searcher(pattern, options, codePage);
    auto match = searcher.FindIn(text, 0, text.size(), from);
    if (cost)
        cost->BytesLooked += searcher.Looked();
    return match;
}

std::optional<TSearchMatch> FindText(const TTextBuffer& buffer, std::size_t from, std::string_view pattern,
                                    const TSearchOptions& options, TSearchCost* cost)
{
    TSearcher searcher(pattern, options, buffer.GetCodePage());
    struct TReport {
        TSearchCost* Cost;
        const TSearcher& Searcher;
        ~TReport()
        {
            if (Cost)
                Cost->BytesLooked += Searcher.Looked();
        }
    } report{cost, searcher};
    if (pattern.empty())
        return std::nullopt;
    const std::size_t length = buffer.Length();
    from = std::min(from, length);
    // The text is searched block by block where it lies. Matches that start near a
    // boundary between blocks are looked for in a small copy of the bytes around
    // it: a seam from span bytes before the boundary to context bytes after it.
    constexpr std::size_t context = 8;
    const std::size_t span = searcher.MaxMatchBytes() + context;
    struct TSegment {
        std::size_t Lo, Hi;   // the match starts this segment answers for
        bool Seam;
    };
    std::vector<TSegment> segments;
    std::size_t covered = 0;   // the segments so far answer for the starts before this
    for (std::size_t pos = 0; pos < length;) {
        const auto [start, block] = buffer.BlockAt(pos);
        const std::size_t end = start + block.size();
        // Inside a block, as far from its edges as a match and its neighbours reach.
        const std::size_t lo = std::max(covered, start == 0 ? 0 : start + context);
        const std::size_t hi = end == length ? length : (end > start + span ? end - span : start);
        if (lo < hi) {
            segments.push_back({lo, hi, false});
            covered = hi;
        }
        if (end < length && covered < end + context) {
            segments.push_back({covered, end + context, true});
            covered = end + context;
        }
        pos = end;
    }
    // Neighbouring seams (blocks shorter than a seam) are joined into one.
    std::vector<TSegment> joined;
    for (const TSegment& segment : segments) {
        if (!joined.empty() && joined.back().Seam && segment.Seam && joined.back().Hi >= segment.Lo)
            joined.back().Hi = std::max(joined.back().Hi, segment.Hi);
        else
            joined.push_back(segment);
    }
    auto search = [&](const TSegment& segment) -> std::optional<TSearchMatch> {
        const std::size_t hi = std::min(segment.Hi, length);
        if (!segment.Seam) {
            const auto [start, block] = buffer.BlockAt(segment.Lo);
            const std::size_t relFrom = from < start ? 0 : from - start;
            auto match = searcher.FindIn(block, segment.Lo - start, hi - start, relFrom);
            if (match)
                match->Start += start;
            return match;
        }
        // The copy starts at a character start some way before the seam, so that
        // the character before a match is whole.
        const std::size_t begin = buffer.Snap(segment.Lo > context ? segment.Lo - context : 0);
        const std::size_t stop = std::min(length, hi + span + context);
        const std::string window = buffer.Substr(begin, stop - begin);
        searcher.Count(window.size());
        const std::size_t relFrom = from < begin ? 0 : from - begin;
        auto match = searcher.FindIn(window, segment.Lo - begin, hi - begin, relFrom);
        if (match)
            match->Start += begin;
        return match;
    };
    if (options.Down) {
        for (const TSegment& segment : joined) {
            if (segment.Hi <= from)
                continue;
            if (auto match = search(segment))
                return match;
        }
    } else {
        for (auto it = joined.rbegin(); it != joined.rend(); ++it) {
            if (it->Lo >= from)
                continue;
            if (auto match = search(*it))
                return match;
        }
    }
    return std::nullopt;
}

} // namespace core
