// The code pages behind core::TCodePage: a strict UTF-8 decoder written by hand, and
// table-driven single-byte and double-byte sets whose tables are filled once from
// iconv when the code page is made. After construction no code page calls iconv, so
// decoding the visible lines, the search and the clipboard cost a table lookup per
// byte and never a system call.
//
// Every byte string decodes and encodes back to itself: a byte that is not part of a
// valid character decodes to the lone surrogate U+DC00 + byte, and such a surrogate
// encodes back to its byte. Bytes below 0x80 are always characters of their own (a
// set where they are not is refused), so only U+DC80..U+DCFF ever stand for bytes.
#include "core/CodePage.h"

#include "core/Utf8.h"

#include "core/Exceptions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <immintrin.h>
#include <langinfo.h>
#include <map>
#include <mutex>
#include <unordered_map>

namespace core {

namespace {

constexpr char32_t EscapeBase = 0xDC00;

inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes one code point as one or two UTF-16 units; returns the number written.
inline std::size_t PutUtf16(char16_t* dst, char32_t cp)
{
    if (cp < 0x10000) {
        dst[0] = static_cast<char16_t>(cp);
        return 1;
    }
    cp -= 0x10000;
    dst[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    dst[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

// A growing byte output that is written through a pointer; std::string::push_back
// per byte would check the capacity for every byte of a large clipboard text.
class TByteWriter {
public:
    explicit TByteWriter(std::size_t expected) { FOut.resize(expected + 16); }
    char* Reserve(std::size_t count)
    {
        if (FUsed + count > FOut.size())
            FOut.resize(std::max(FOut.size() + FOut.size() / 2, FUsed + count) + 16);
        return FOut.data() + FUsed;
    }
    void Commit(std::size_t count) { FUsed += count; }
    void Put(char byte)
    {
        *Reserve(1) = byte;
        ++FUsed;
    }
    std::string Finish()
    {
        FOut.resize(FUsed);
        return std::move(FOut);
    }

private:
    std::string FOut;
    std::size_t FUsed = 0;
};

// ---------------------------------------------------------------------------
// UTF-16 to UTF-8, the way of every paste and every keystroke
//
// The output is written through a pointer into a string that is sized once: a
// text starts with room for one byte a unit (all a text of ASCII needs) and,
// the first time a wider character leaves too little room, the rest of the text
// is counted and the string grown to the exact size. Blocks of units are
// written at a time: sixteen units of ASCII (SSE2), and where the processor has
// SSSE3, eight units below U+10000 that hold no surrogate (Cyrillic, Greek,
// Hebrew, Arabic, Devanagari, Thai, Hangul, CJK, mixed with spaces and digits).
// Every other unit (a surrogate, a pair, the units at the very end) takes the
// one-character step, which holds every rule of the encoding.

// Bytes past the last one written that a block may store over: the string
// keeps them until the end and gives them back then.
constexpr std::size_t EncodeSlack = 32;

// One character at src[i] (i < n): its bytes written at dst, the units it took
// returned. A pair is one character of four bytes; a high surrogate without its
// low half is "?"; a lone unit in U+DC80..U+DCFF is the byte it stands for
// (or "?" when the text comes from another program), any other lone low
// surrogate "?".
template <bool Foreign>
inline __attribute__((always_inline)) std::size_t EncodeCharStep(const char16_t* src, std::size_t i,
                                                                 std::size_t n, char*& dst)
{
    char32_t cp = src[i];
    if (cp < 0x80) {
        *dst++ = static_cast<char>(cp);
        return 1;
    }
    std::size_t units = 1;
    if (IsHighSurrogate(cp)) {
        if (i + 1 < n && IsLowSurrogate(src[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            units = 2;
        } else {
            *dst++ = '?';
            return 1;
        }
    } else if (IsLowSurrogate(cp)) {
        *dst++ = !Foreign && IsEscapedByte(static_cast<char16_t>(cp)) ? static_cast<char>(cp - EscapeBase) : '?';
        return 1;
    }
    if (cp < 0x800) {
        dst[0] = static_cast<char>(0xC0 | (cp >> 6));
        dst[1] = static_cast<char>(0x80 | (cp & 0x3F));
        dst += 2;
    } else if (cp < 0x10000) {
        dst[0] = static_cast<char>(0xE0 | (cp >> 12));
        dst[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        dst[2] = static_cast<char>(0x80 | (cp & 0x3F));
        dst += 3;
    } else {
        dst[0] = static_cast<char>(0xF0 | (cp >> 18));
        dst[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        dst[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        dst[3] = static_cast<char>(0x80 | (cp & 0x3F));
        dst += 4;
    }
    return units;
}

// The bytes of the n units at src, exactly as the step writes them: a unit
// below U+0080 one byte, below U+0800 two, any other outside the surrogates
// three; a pair four, a lone surrogate one. Blocks of eight without a
// surrogate are counted at a time.
std::size_t CountUtf8Bytes(const char16_t* src, std::size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i above7F = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i above7FF = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    // Three bytes a unit, less one for each unit below U+0800 and one more for
    // each below U+0080: the lanes of fewer gather the (negative) differences
    // of a few thousand blocks at a time, far from their limit.
    const auto fold = [&](__m128i& fewer) {
        const __m128i sums = _mm_madd_epi16(fewer, _mm_set1_epi16(1));
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
        fewer = zero;
        return static_cast<std::size_t>(-(static_cast<std::int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3]));
    };
    __m128i fewer = zero;
    unsigned blocks = 0;
    std::size_t size = 0;
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i high = _mm_and_si128(units, above7FF);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, surrogate)) == 0) {
                const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, above7F), zero);
                const __m128i narrow = _mm_cmpeq_epi16(high, zero);
                fewer = _mm_add_epi16(fewer, _mm_add_epi16(ascii, narrow));
                size += 24;
                i += 8;
                if (++blocks == 4096) {
                    size -= fold(fewer);
                    blocks = 0;
                }
                continue;
            }
        }
        const char16_t unit = src[i];
        if (IsHighSurrogate(unit) && i + 1 < n && IsLowSurrogate(src[i + 1])) {
            size += 4;
            i += 2;
        } else {
            size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : IsHighSurrogate(unit) || IsLowSurrogate(unit) ? 1 : 3;
            ++i;
        }
    }
    return size - fold(fewer);
}

// Sixteen units of ASCII at src written as their bytes; false when the units
// hold anything else.
inline __attribute__((always_inline)) bool EncodeAsciiBlock(const char16_t* src, char*& dst)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src) + 1);
    const __m128i wide = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) != 0xFFFF)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(low, high));
    dst += 16;
    return true;
}

// For each set of units (bit k: unit k of eight is ASCII), the shuffle that
// gathers the bytes of the eight from their two-byte slots (the byte of an
// ASCII unit alone), and how many bytes that is.
using TShuffle = std::array<std::uint8_t, 16>;
constexpr std::array<TShuffle, 256> MakeTwoByteGather()
{
    std::array<TShuffle, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned k = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            table[mask][k++] = static_cast<std::uint8_t>(2 * lane);
            if (!(mask & (1u << lane)))
                table[mask][k++] = static_cast<std::uint8_t>(2 * lane + 1);
        }
        while (k < 16)
            table[mask][k++] = 0x80;
    }
    return table;
}
alignas(16) constexpr std::array<TShuffle, 256> TwoByteGather = MakeTwoByteGather();

// The same for four units in four-byte slots: bits 0..3 say which units are
// beyond ASCII, bits 4..7 which are beyond U+07FF; a slot's first byte always
// counts, its second for the first kind, its third for the second.
constexpr std::array<TShuffle, 256> MakeThreeByteGather()
{
    std::array<TShuffle, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned k = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            table[mask][k++] = static_cast<std::uint8_t>(4 * lane);
            if (mask & (1u << lane))
                table[mask][k++] = static_cast<std::uint8_t>(4 * lane + 1);
            if (mask & (0x10u << lane))
                table[mask][k++] = static_cast<std::uint8_t>(4 * lane + 2);
        }
        while (k < 16)
            table[mask][k++] = 0x80;
    }
    return table;
}
alignas(16) constexpr std::array<TShuffle, 256> ThreeByteGather = MakeThreeByteGather();

// The bytes each shuffle of the tables above gathers: base, and perBit more for
// each bit of the mask.
constexpr std::array<std::uint8_t, 256> MakeGatheredLengths(int base, int perBit)
{
    std::array<std::uint8_t, 256> lengths{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        int length = base;
        for (unsigned bit = 0; bit < 8; ++bit)
            length += perBit * static_cast<int>((mask >> bit) & 1u);
        lengths[mask] = static_cast<std::uint8_t>(length);
    }
    return lengths;
}
constexpr std::array<std::uint8_t, 256> TwoByteLength = MakeGatheredLengths(16, -1);
constexpr std::array<std::uint8_t, 256> ThreeByteLength = MakeGatheredLengths(4, 1);

// Eight units at src below U+10000 without a surrogate among them, written as
// their one-, two- and three-byte characters (at most 24 bytes; the stores
// reach 28 bytes past dst). False when a surrogate is among them.
__attribute__((target("ssse3"), always_inline)) inline bool EncodeBmpBlock(const char16_t* src, char*& dst)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i zero = _mm_setzero_si128();
    const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_set1_epi16(static_cast<short>(0xD800)))) != 0)
        return false;
    const __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m128i narrow = _mm_cmpeq_epi16(high, zero);   // below U+0800
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i last = _mm_or_si128(_mm_and_si128(units, low6), _mm_set1_epi16(0x80));
    if (_mm_movemask_epi8(narrow) == 0xFFFF) {
        // One- and two-byte characters: a slot of two bytes a unit, the lead
        // (or the ASCII byte) first and the last byte after it.
        const __m128i lead2 = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0));
        const __m128i lead = _mm_or_si128(_mm_and_si128(ascii, units), _mm_andnot_si128(ascii, lead2));
        const __m128i slots = _mm_or_si128(lead, _mm_slli_epi16(last, 8));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, zero)));
        const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(TwoByteGather[mask].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(slots, shuffle));
        dst += TwoByteLength[mask];
        return true;
    }
    // Three bytes at most: a slot of four bytes a unit (lead, middle, last, unused).
    const __m128i lead2 = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0));
    const __m128i lead3 = _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0));
    const __m128i wideLead = _mm_or_si128(_mm_and_si128(narrow, lead2), _mm_andnot_si128(narrow, lead3));
    const __m128i lead = _mm_or_si128(_mm_and_si128(ascii, units), _mm_andnot_si128(ascii, wideLead));
    const __m128i middle3 = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), low6), _mm_set1_epi16(0x80));
    const __m128i second = _mm_or_si128(_mm_and_si128(narrow, last), _mm_andnot_si128(narrow, middle3));
    const __m128i firstTwo = _mm_or_si128(lead, _mm_slli_epi16(second, 8));
    const __m128i slotsLow = _mm_unpacklo_epi16(firstTwo, last);
    const __m128i slotsHigh = _mm_unpackhi_epi16(firstTwo, last);
    // Bits 0..7: beyond ASCII; bits 8..15: beyond U+07FF.
    const auto kinds = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, narrow))) ^ 0xFFFFu;
    const unsigned first = (kinds & 0x0F) | ((kinds >> 4) & 0xF0);
    const unsigned then = ((kinds >> 4) & 0x0F) | ((kinds >> 8) & 0xF0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_shuffle_epi8(slotsLow, _mm_load_si128(reinterpret_cast<const __m128i*>(ThreeByteGather[first].data()))));
    dst += ThreeByteLength[first];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_shuffle_epi8(slotsHigh, _mm_load_si128(reinterpret_cast<const __m128i*>(ThreeByteGather[then].data()))));
    dst += ThreeByteLength[then];
    return true;
}

// The output of the encoding: room for one byte a unit at first, grown once to
// the exact size when a wider character needs more (or sized exactly at once).
class TUtf8Output {
public:
    // A text that does not begin with a run of ASCII is counted whole at once:
    // room for a byte a unit would be filled only to be copied.
    TUtf8Output(const char16_t* src, std::size_t units) : FUnits(units)
    {
        const std::size_t head = std::min<std::size_t>(units, 64);
        if (std::all_of(src, src + head, [](char16_t unit) { return unit < 0x80; })) {
            FOut.resize(units + EncodeSlack);
            FDst = FOut.data();
            FEnd = FDst + FOut.size();
        } else {
            FDst = FOut.data();
            Grow(src, 0);
        }
    }
    // Makes sure that the units from i on fit, the blocks' slack included.
    inline __attribute__((always_inline)) void Ensure(const char16_t* src, std::size_t i)
    {
        if (!FExact && static_cast<std::size_t>(FEnd - FDst) < FUnits - i + EncodeSlack)
            Grow(src, i);
    }
    char*& Dst() { return FDst; }
    std::string Finish()
    {
        FOut.resize(static_cast<std::size_t>(FDst - FOut.data()));
        return std::move(FOut);
    }

private:
    __attribute__((noinline)) void Grow(const char16_t* src, std::size_t i)
    {
        const std::size_t used = static_cast<std::size_t>(FDst - FOut.data());
        FOut.resize(used + CountUtf8Bytes(src + i, FUnits - i) + EncodeSlack);
        FDst = FOut.data() + used;
        FEnd = FOut.data() + FOut.size();
        FExact = true;
    }

    std::string FOut;
    std::size_t FUnits;
    char* FDst = nullptr;
    char* FEnd = nullptr;
    bool FExact = false;
};

template <bool Foreign>
std::string EncodeUtf8Plain(const char16_t* src, std::size_t n)
{
    TUtf8Output output(src, n);
    char*& dst = output.Dst();
    std::size_t i = 0;
    while (i < n) {
        output.Ensure(src, i);
        if (i + 16 <= n && EncodeAsciiBlock(src + i, dst)) {
            i += 16;
            continue;
        }
        i += EncodeCharStep<Foreign>(src, i, n, dst);
    }
    return output.Finish();
}

template <bool Foreign>
__attribute__((target("ssse3"))) std::string EncodeUtf8Blocks(const char16_t* src, std::size_t n)
{
    TUtf8Output output(src, n);
    char*& dst = output.Dst();
    std::size_t i = 0;
    while (i < n) {
        output.Ensure(src, i);
        if (i + 16 <= n && EncodeAsciiBlock(src + i, dst)) {
            i += 16;
            continue;
        }
        if (i + 8 <= n) {
            if (EncodeBmpBlock(src + i, dst)) {
                i += 8;
                continue;
            }
            // A surrogate among the eight: the step goes past them, a pair
            // that reaches beyond them whole.
            const std::size_t end = i + 8;
            while (i < end)
                i += EncodeCharStep<Foreign>(src, i, n, dst);
            continue;
        }
        i += EncodeCharStep<Foreign>(src, i, n, dst);
    }
    return output.Finish();
}

const bool EncodeHasSsse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));

template <bool Foreign>
std::string EncodeUtf8(std::u16string_view text)
{
    return EncodeHasSsse3 ? EncodeUtf8Blocks<Foreign>(text.data(), text.size())
                          : EncodeUtf8Plain<Foreign>(text.data(), text.size());
}

// ---------------------------------------------------------------------------
// UTF-8

class TUtf8CodePage final : public TCodePage {
public:
    Kind GetKind() const override { return Kind::Utf8; }
    const std::string& Name() const override { return FName; }
    bool IsLeadByte(unsigned char) const override { return false; }

    std::size_t CharLength(std::string_view text) const override
    {
        if (text.empty())
            return 0;
        const std::size_t length =
            Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        return length ? length : 1;
    }

    // The character holding byte pos-1 starts at the nearest byte before it that is
    // not a continuation byte, at most three bytes back, if that byte starts a valid
    // sequence reaching pos-1; otherwise byte pos-1 is a character of its own.
    std::size_t PrevCharStart(std::string_view text, std::size_t pos) const override
    {
        if (pos == 0)
            return 0;
        pos = std::min(pos, text.size());
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t last = pos - 1;
        if (!IsUtf8Continuation(p[last]))
            return last;
        const std::size_t lowest = last >= 3 ? last - 3 : 0;
        for (std::size_t start = last; start-- > lowest;) {
            if (!IsUtf8Continuation(p[start])) {
                const std::size_t length = Utf8SequenceLength(p + start, text.size() - start);
                return start + length > last ? start : last;
            }
        }
        return last;
    }

    void Decode(std::string_view bytes, std::u16string& out,
                std::vector<std::uint32_t>* offsets) const override
    {
        if (offsets)
            DecodeImpl<true>(bytes, out, offsets);
        else
            DecodeImpl<false>(bytes, out, nullptr);
    }

    std::string Encode(std::u16string_view text) const override { return EncodeUtf8<false>(text); }
    std::string EncodeForeign(std::u16string_view text) const override { return EncodeUtf8<true>(text); }

private:
    // Never more code units than bytes: a four-byte sequence gives two units and
    // every shorter one a single unit, so the output is sized once and trimmed.
    template <bool WithOffsets>
    static void DecodeImpl(std::string_view bytes, std::u16string& out,
                           std::vector<std::uint32_t>* offsets)
    {
        const std::size_t n = bytes.size();
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t outBase = out.size();
        out.resize(outBase + n);
        char16_t* const first = out.data() + outBase;
        char16_t* dst = first;
        std::uint32_t* off = nullptr;
        std::size_t offBase = 0;
        if constexpr (WithOffsets) {
            offBase = offsets->size();
            offsets->resize(offBase + n + 1);
            off = offsets->data() + offBase;
        }
        std::size_t i = 0;
        while (i < n) {
            // Runs of ASCII, sixteen bytes at a time. The bytes are copied to a local
            // block first: written straight from the input, every store to the
            // output could alias the input bytes and the loop would not vectorise.
            while (i + 16 <= n) {
                unsigned char block[16];
                std::memcpy(block, s + i, sizeof block);
                std::uint64_t low, high;
                std::memcpy(&low, block, 8);
                std::memcpy(&high, block + 8, 8);
                if ((low | high) & 0x8080808080808080ull)
                    break;
                for (int k = 0; k < 16; ++k)
                    dst[k] = block[k];
                dst += 16;
                if constexpr (WithOffsets) {
                    const auto base = static_cast<std::uint32_t>(i);
                    for (std::uint32_t k = 0; k < 16; ++k)
                        off[k] = base + k;
                    off += 16;
                }
                i += 16;
            }
            if (i >= n)
                break;
            if (s[i] < 0x80) {
                *dst++ = s[i];
                if constexpr (WithOffsets)
                    *off++ = static_cast<std::uint32_t>(i);
                ++i;
                continue;
            }
            const std::size_t length = Utf8SequenceLength(s + i, n - i);
            std::size_t units;
            if (length == 0) {
                *dst = static_cast<char16_t>(EscapeBase + s[i]);
                units = 1;
            } else {
                units = PutUtf16(dst, Utf8CodePoint(s + i, length));
            }
            dst += units;
            if constexpr (WithOffsets) {
                for (std::size_t k = 0; k < units; ++k)
                    *off++ = static_cast<std::uint32_t>(i);
            }
            i += length ? length : 1;
        }
        out.resize(outBase + static_cast<std::size_t>(dst - first));
        if constexpr (WithOffsets) {
            *off++ = static_cast<std::uint32_t>(n);
            offsets->resize(static_cast<std::size_t>(off - offsets->data()));
        }
    }

    std::string FName = "UTF-8";
};

// ---------------------------------------------------------------------------
// iconv probing, used only while a table-driven code page is made.

class TIconv {
public:
    TIconv(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
    ~TIconv()
    {
        if (Valid())
            iconv_close(FHandle);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return FHandle; }

private:
    iconv_t FHandle;
};

struct TProbe {
    enum Status { Complete, Invalid, Incomplete } Result = Invalid;
    std::size_t Consumed = 0;
    std::size_t Count = 0;              // code points produced
    char32_t CodePoints[4] = {};
};

// Converts one short byte sequence from a fresh state and flushes whatever the
// converter holds back, so every probe is independent of the one before.
TProbe Probe(iconv_t cd, const unsigned char* bytes, std::size_t n)
{
    TProbe probe;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char inBuf[4];
    std::memcpy(inBuf, bytes, n);
    char* in = inBuf;
    std::size_t inLeft = n;
    char outBuf[64];
    char* out = outBuf;
    std::size_t outLeft = sizeof outBuf;
    const std::size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    probe.Consumed = n - inLeft;
    const std::size_t produced = (sizeof outBuf - outLeft) / 4;
    probe.Count = produced;
    for (std::size_t k = 0; k < std::min<std::size_t>(produced, 4); ++k) {
        const auto* u = reinterpret_cast<const unsigned char*>(outBuf + 4 * k);
        probe.CodePoints[k] = char32_t(u[0]) | (char32_t(u[1]) << 8) | (char32_t(u[2]) << 16) |
                              (char32_t(u[3]) << 24);
    }
    if (error == EINVAL)
        probe.Result = TProbe::Incomplete;
    else if (error != 0)
        probe.Result = TProbe::Invalid;
    else
        probe.Result = TProbe::Complete;
    return probe;
}

[[noreturn]] void ThrowUnsupported(const std::string& name)
{
    throw Exception("Unsupported code page \"" + name + "\"");
}

// ---------------------------------------------------------------------------
// Single-byte and double-byte sets

// The reverse map stores a single byte b as 0x100 | b and a pair as lead << 8 | trail
// (lead >= 0x80, so pairs never collide with single bytes); 0 means "not in the set".
constexpr std::uint16_t SingleTag = 0x100;

class TTableCodePage final : public TCodePage {
public:
    // Probes iconv and fills every table; throws for a set that is not ASCII based,
    // is stateful or has characters longer than two bytes.
    explicit TTableCodePage(const std::string& name) : FName(name)
    {
        TIconv decoder("UTF-32LE", name.c_str());
        if (!decoder.Valid())
            ThrowUnsupported(name);

        std::array<bool, 256> candidate{};
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned char byte = static_cast<unsigned char>(b);
            const TProbe probe = Probe(decoder.Handle(), &byte, 1);
            const bool single = probe.Result == TProbe::Complete && probe.Consumed == 1 &&
                                probe.Count == 1 && !IsLowSurrogate(probe.CodePoints[0]) &&
                                !IsHighSurrogate(probe.CodePoints[0]);
            if (b < 0x80) {
                // The text model needs ASCII bytes as characters of their own and CR
                // and LF as themselves; shift bytes and escape sequences (stateful
                // sets) and the wide encodings fail here.
                if (!single || ((b == '\r' || b == '\n') && probe.CodePoints[0] != b))
                    ThrowUnsupported(name);
                FSingle[b] = probe.CodePoints[0];
            } else if (single) {
                FSingle[b] = probe.CodePoints[0];
            } else if (probe.Result == TProbe::Incomplete) {
                candidate[b] = true;
                FSingle[b] = EscapeBase + b;
            } else if (probe.Result == TProbe::Complete && probe.Count == 0) {
                ThrowUnsupported(name);        // a byte that only switches state
            } else {
                FSingle[b] = EscapeBase + b;
            }
        }

        for (unsigned lead = 0x80; lead < 256; ++lead) {
            if (!candidate[lead])
                continue;
            for (unsigned trail = 0; trail < 256; ++trail) {
                const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                               static_cast<unsigned char>(trail)};
                const TProbe probe = Probe(decoder.Handle(), pair, 2);
                if (probe.Result == TProbe::Incomplete)
                    ThrowUnsupported(name);    // characters of three bytes or more
                if (probe.Result == TProbe::Complete && probe.Consumed == 2 && probe.Count == 1 &&
                    probe.CodePoints[0] != 0 && !IsLowSurrogate(probe.CodePoints[0]) &&
                    !IsHighSurrogate(probe.CodePoints[0])) {
                    if (FPairs.empty())
                        FPairs.assign(128 * 256, 0);
                    FPairs[(lead - 0x80) * 256 + trail] = probe.CodePoints[0];
                    FLead[lead] = true;
                }
            }
        }
        FKind = FPairs.empty() ? Kind::SingleByte : Kind::DoubleByte;
        BuildReverseMap();
    }

    Kind GetKind() const override { return FKind; }
    const std::string& Name() const override { return FName; }
    bool IsLeadByte(unsigned char byte) const override { return FLead[byte]; }

    std::size_t CharLength(std::string_view text) const override
    {
        if (text.empty())
            return 0;
        if (text.size() >= 2 && Pair(static_cast<unsigned char>(text[0]),
                                     static_cast<unsigned char>(text[1])) != 0)
            return 2;
        return 1;
    }

    // A byte that is not a lead byte always ends a character (it is one of its own
    // or the trail of the byte before it), so the character holding byte pos-1 is
    // found by walking forward from just after the nearest such byte before it.
    // Only the run of lead bytes in between is looked at.
    std::size_t PrevCharStart(std::string_view text, std::size_t pos) const override
    {
        if (pos == 0)
            return 0;
        pos = std::min(pos, text.size());
        const std::size_t last = pos - 1;
        if (FKind == Kind::SingleByte)
            return last;
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t start = last;
        while (start > 0 && FLead[p[start - 1]])
            --start;
        for (;;) {
            const std::size_t length = CharLength(text.substr(start));
            if (start + length > last)
                return start;
            start += length;
        }
    }

    void Decode(std::string_view bytes, std::u16string& out,
                std::vector<std::uint32_t>* offsets) const override
    {
        if (offsets)
            DecodeImpl<true>(bytes, out, offsets);
        else
            DecodeImpl<false>(bytes, out, nullptr);
    }

    std::string Encode(std::u16string_view text) const override { return EncodeImpl<false>(text); }
    std::string EncodeForeign(std::u16string_view text) const override { return EncodeImpl<true>(text); }

private:
    template <bool Foreign>
    std::string EncodeImpl(std::u16string_view text) const
    {
        const std::size_t n = text.size();
        TByteWriter writer(n);
        for (std::size_t i = 0; i < n; ++i) {
            char32_t cp = text[i];
            if (IsHighSurrogate(cp)) {
                if (i + 1 < n && IsLowSurrogate(text[i + 1])) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                    ++i;
                } else {
                    writer.Put('?');
                    continue;
                }
            } else if (IsLowSurrogate(cp)) {
                writer.Put(!Foreign && IsEscapedByte(static_cast<char16_t>(cp))
                               ? static_cast<char>(cp - EscapeBase)
                               : '?');
                continue;
            }
            std::uint16_t code = 0;
            if (cp < 0x10000) {
                code = FReverse[cp];
            } else {
                const auto found = FReverseWide.find(cp);
                if (found != FReverseWide.end())
                    code = found->second;
            }
            if (code == 0) {
                writer.Put('?');
            } else if (code < 0x200) {
                writer.Put(static_cast<char>(code & 0xFF));
            } else {
                char* dst = writer.Reserve(2);
                dst[0] = static_cast<char>(code >> 8);
                dst[1] = static_cast<char>(code & 0xFF);
                writer.Commit(2);
            }
        }
        return writer.Finish();
    }

private:
    char32_t Pair(unsigned char lead, unsigned char trail) const
    {
        return FLead[lead] ? FPairs[(lead - 0x80) * 256 + trail] : 0;
    }

    template <bool WithOffsets>
    void DecodeImpl(std::string_view bytes, std::u16string& out,
                    std::vector<std::uint32_t>* offsets) const
    {
        const std::size_t n = bytes.size();
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
        // A single byte gives two units only when the set maps it beyond the BMP.
        const std::size_t most = FWideSingle ? 2 * n : n;
        const std::size_t outBase = out.size();
        out.resize(outBase + most);
        char16_t* const first = out.data() + outBase;
        char16_t* dst = first;
        std::uint32_t* off = nullptr;
        if constexpr (WithOffsets) {
            const std::size_t offBase = offsets->size();
            offsets->resize(offBase + most + 1);
            off = offsets->data() + offBase;
        }
        const bool pairs = FKind == Kind::DoubleByte;
        std::size_t i = 0;
        while (i < n) {
            char32_t cp = 0;
            std::size_t length = 1;
            if (pairs && i + 1 < n)
                cp = Pair(s[i], s[i + 1]);
            if (cp != 0)
                length = 2;
            else
                cp = FSingle[s[i]];
            const std::size_t units = PutUtf16(dst, cp);
            dst += units;
            if constexpr (WithOffsets) {
                for (std::size_t k = 0; k < units; ++k)
                    *off++ = static_cast<std::uint32_t>(i);
            }
            i += length;
        }
        out.resize(outBase + static_cast<std::size_t>(dst - first));
        if constexpr (WithOffsets) {
            *off++ = static_cast<std::uint32_t>(n);
            offsets->resize(static_cast<std::size_t>(off - offsets->data()));
        }
    }

    // Encoding must give back exactly the bytes that decoded, so every character
    // has to come from one byte sequence only. Where a set maps several sequences
    // to one character, the one iconv itself writes for it stays a character and
    // the others are treated as invalid bytes.
    void BuildReverseMap()
    {
        FReverse.assign(0x10000, 0);
        std::unordered_map<char32_t, std::vector<std::uint16_t>> duplicates;
        auto add = [&](char32_t cp, std::uint16_t code) {
            std::uint16_t* slot = nullptr;
            if (cp < 0x10000) {
                slot = &FReverse[cp];
            } else {
                slot = &FReverseWide[cp];
            }
            if (*slot == 0) {
                *slot = code;
            } else {
                auto& list = duplicates[cp];
                if (list.empty())
                    list.push_back(*slot);
                list.push_back(code);
            }
        };
        for (unsigned b = 0; b < 256; ++b) {
            if (!IsLowSurrogate(FSingle[b]))
                add(FSingle[b], static_cast<std::uint16_t>(SingleTag | b));
        }
        for (unsigned lead = 0x80; lead < 256; ++lead) {
            if (!FLead[lead])
                continue;
            for (unsigned trail = 0; trail < 256; ++trail) {
                const char32_t cp = FPairs[(lead - 0x80) * 256 + trail];
                if (cp != 0)
                    add(cp, static_cast<std::uint16_t>((lead << 8) | trail));
            }
        }
        if (!duplicates.empty()) {
            TIconv encoder(FName.c_str(), "UTF-32LE");
            for (auto& [cp, codes] : duplicates) {
                std::uint16_t keep = codes.front();
                const auto ascii = std::find_if(codes.begin(), codes.end(), [](std::uint16_t code) {
                    return code < (SingleTag | 0x80);
                });
                if (ascii != codes.end()) {
                    keep = *ascii;     // an ASCII byte must stay a character of its own
                } else if (encoder.Valid()) {
                    const std::string preferred = EncodeWithIconv(encoder.Handle(), cp);
                    for (const std::uint16_t code : codes) {
                        if (CodeBytes(code) == preferred) {
                            keep = code;
                            break;
                        }
                    }
                }
                for (const std::uint16_t code : codes) {
                    if (code != keep)
                        Invalidate(code);
                }
                if (cp < 0x10000)
                    FReverse[cp] = keep;
                else
                    FReverseWide[cp] = keep;
            }
        }
        for (unsigned b = 0; b < 256; ++b) {
            if (FSingle[b] >= 0x10000)
                FWideSingle = true;
        }
        for (unsigned lead = 0x80; lead < 256; ++lead) {
            if (!FLead[lead])
                continue;
            bool any = false;
            for (unsigned trail = 0; trail < 256 && !any; ++trail)
                any = FPairs[(lead - 0x80) * 256 + trail] != 0;
            FLead[lead] = any;     // a lead byte left without a single valid trail
        }
        if (FKind == Kind::DoubleByte &&
            std::none_of(FLead.begin(), FLead.end(), [](bool lead) { return lead; })) {
            FKind = Kind::SingleByte;
            FPairs.clear();
        }
    }

    static std::string CodeBytes(std::uint16_t code)
    {
        if (code < 0x200)
            return std::string(1, static_cast<char>(code & 0xFF));
        return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    }

    void Invalidate(std::uint16_t code)
    {
        if (code < 0x200)
            FSingle[code & 0xFF] = EscapeBase + (code & 0xFF);
        else
            FPairs[((code >> 8) - 0x80) * 256 + (code & 0xFF)] = 0;
    }

    static std::string EncodeWithIconv(iconv_t cd, char32_t cp)
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char inBuf[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                         static_cast<char>((cp >> 16) & 0xFF), static_cast<char>((cp >> 24) & 0xFF)};
        char* in = inBuf;
        std::size_t inLeft = sizeof inBuf;
        char outBuf[16];
        char* out = outBuf;
        std::size_t outLeft = sizeof outBuf;
        if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
            return {};
        iconv(cd, nullptr, nullptr, &out, &outLeft);
        return std::string(outBuf, sizeof outBuf - outLeft);
    }

    std::string FName;
    Kind FKind = Kind::SingleByte;
    std::array<char32_t, 256> FSingle{};
    std::array<bool, 256> FLead{};
    std::vector<char32_t> FPairs;                 // 128 leads x 256 trails, 0 = invalid
    std::vector<std::uint16_t> FReverse;          // BMP code point -> bytes
    std::unordered_map<char32_t, std::uint16_t> FReverseWide;
    bool FWideSingle = false;
};

const TUtf8CodePage& Utf8Instance()
{
    static const TUtf8CodePage instance;
    return instance;
}

std::string Upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool MeansUtf8(const std::string& upperName)
{
    return upperName == "UTF-8" || upperName == "UTF8";
}

} // namespace

// ---------------------------------------------------------------------------

std::size_t Utf8EncodedSize(std::u16string_view text)
{
    return CountUtf8Bytes(text.data(), text.size());
}

const TCodePage& TCodePage::Utf8()
{
    return Utf8Instance();
}

std::shared_ptr<const TCodePage> TCodePage::ForName(const std::string& name)
{
    const std::string key = Upper(name);
    if (MeansUtf8(key))
        return std::shared_ptr<const TCodePage>(std::shared_ptr<const TCodePage>(), &Utf8Instance());
    // iconv reads suffixes such as "//IGNORE" as error-handling flags, which would
    // make every probe lie; no character set name holds a slash pair.
    if (name.empty() || name.find("//") != std::string::npos)
        ThrowUnsupported(name);

    // The tables of a double-byte set take a few tens of milliseconds to probe, so a
    // code page is made once per name and shared.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const TCodePage>> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = made.find(key);
    if (found != made.end())
        return found->second;
    auto page = std::make_shared<const TTableCodePage>(name);
    made.emplace(key, page);
    return page;
}

const TCodePage& TCodePage::System()
{
    static const std::shared_ptr<const TCodePage> page = []() -> std::shared_ptr<const TCodePage> {
        // Only the character-type category is taken from the environment; the
        // others are left as the program has them.
        std::setlocale(LC_CTYPE, "");
        const char* codeset = nl_langinfo(CODESET);
        const std::string name = codeset ? codeset : "";
        const std::string key = Upper(name);
        if (key.empty() || key == "ANSI_X3.4-1968" || key == "ASCII" || key == "US-ASCII" ||
            key == "C" || key == "POSIX")
            return ForName("UTF-8");
        try {
            return ForName(name);
        } catch (const Exception&) {
            return ForName("UTF-8");
        }
    }();
    return *page;
}

std::size_t TCodePage::NextCharStart(std::string_view text, std::size_t pos) const
{
    if (pos >= text.size())
        return text.size();
    return pos + CharLength(text.substr(pos));
}

bool TCodePage::IsCharStart(std::string_view text, std::size_t pos) const
{
    if (pos == 0 || pos >= text.size())
        return true;
    // PrevCharStart finds the character holding byte pos-1; pos starts a character
    // exactly when that character ends there.
    return NextCharStart(text, PrevCharStart(text, pos)) == pos;
}

char32_t TCodePage::DecodeChar(std::string_view text, std::size_t* length) const
{
    const std::size_t bytes = CharLength(text);
    if (length)
        *length = bytes;
    if (bytes == 0)
        return 0;
    std::u16string units;
    Decode(text.substr(0, bytes), units);
    if (units.size() >= 2 && IsHighSurrogate(units[0]) && IsLowSurrogate(units[1]))
        return 0x10000 + ((char32_t(units[0]) - 0xD800) << 10) + (char32_t(units[1]) - 0xDC00);
    return units.empty() ? 0 : units[0];
}

} // namespace core
