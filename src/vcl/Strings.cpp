// Conversions between a code page's bytes and Qt's UTF-16.
#include "vcl/Strings.h"

#include "core/CodePage.h"
#include "core/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace {

// The number of bytes that are decoded at a time on the way to another program:
// the units of one such piece stay in the cache while they are converted.
constexpr std::size_t StageBytes = 64 * 1024;

// How much of stage (which starts at a character) decodes now as it would within
// the whole text, when more bytes follow: all of it but a character that the
// next bytes may still finish.
std::size_t WholeCharacters(std::string_view stage, const core::TCodePage& codePage)
{
    const std::size_t size = stage.size();
    if (size == 0)
        return 0;
    if (codePage.GetKind() == core::TCodePage::Kind::Utf8) {
        // Every byte that is no continuation byte starts a character (a valid
        // sequence, or a byte of its own), so the text can be cut before it; a
        // lead byte in the last four may start a sequence that is not complete.
        for (std::size_t back = 1; back <= std::min<std::size_t>(4, size); ++back) {
            const auto byte = static_cast<unsigned char>(stage[size - back]);
            if ((byte & 0xC0) != 0x80)
                return byte >= 0xC0 ? size - back : size;
        }
        return size;
    }
    // A byte that is not a lead byte ends a character. A lead byte at the end may
    // pair with the next byte, unless it is the trail of a pair itself.
    if (!codePage.IsLeadByte(static_cast<unsigned char>(stage[size - 1])))
        return size;
    return codePage.PrevCharStart(stage, size) == size - 1 ? size - 1 : size;
}

// Writes the units for another program into one QString, grown in place: the
// CR of a CR LF dropped (wherever the two units fall), a unit that stands for an
// undecodable byte as U+FFFD.
class TDesktopWriter {
public:
    explicit TDesktopWriter(std::size_t expected) { Grow(expected + 1); }

    void Append(const std::u16string& units)
    {
        if (FUsed + units.size() + 1 > static_cast<std::size_t>(FText.size()))
            Grow(std::max(FUsed + units.size() + 1, static_cast<std::size_t>(FText.size()) * 3 / 2));
        char16_t* out = FOut + FUsed;
        char16_t previous = FPrevious;
        bool pendingCr = FPendingCr;
        for (const char16_t unit : units) {
            if (pendingCr) {
                pendingCr = false;
                if (unit != u'\n')
                    *out++ = u'\r';
            }
            if (unit == u'\r') {
                pendingCr = true;
            } else {
                *out++ = core::IsEscapedByteAfter(previous, unit) ? char16_t(0xFFFD) : unit;
            }
            previous = unit;
        }
        FPrevious = previous;
        FPendingCr = pendingCr;
        FUsed = static_cast<std::size_t>(out - FOut);
    }

    QString Finish()
    {
        if (FPendingCr)
            FOut[FUsed++] = u'\r';
        FText.resize(static_cast<qsizetype>(FUsed));
        // Whatever was kept beyond the text goes back (for a large text, without
        // moving it: the allocator shrinks its mapping).
        FText.squeeze();
        return std::move(FText);
    }

private:
    // The capacity is reserved before the size is set, so that the string takes
    // exactly that much and no rounding up of its own.
    void Grow(std::size_t size)
    {
        FText.reserve(static_cast<qsizetype>(size));
        FText.resize(static_cast<qsizetype>(size));
        FOut = reinterpret_cast<char16_t*>(FText.data());
    }

    QString FText;
    char16_t* FOut = nullptr;
    std::size_t FUsed = 0;
    char16_t FPrevious = 0;
    bool FPendingCr = false;
};


// --- UTF-8 straight to another program's text ------------------------------------------

// Text in UTF-8 is decoded in place, without a stage: runs of ASCII sixteen
// bytes at a time, and where the processor has SSSE3, runs of one-, two- and
// three-byte characters (Cyrillic, Greek, Hebrew, Arabic, Devanagari, Thai,
// Hangul, CJK, mixed with spaces and digits) eight bytes at a time. Anything
// else (a CR, a four-byte character, a byte that is not a valid character) takes
// the one-character step, which decodes exactly as the code page does and writes
// U+FFFD for a byte that is not one.

// One character at s[i] (i < n), the rule for every byte the blocks do not
// serve. A CR followed by LF is dropped; a CR at the very end of the bytes is
// written, and dropped by the next call when LF begins it.
inline __attribute__((always_inline)) std::size_t DesktopCharStep(const unsigned char* s, std::size_t i,
                                                                   std::size_t n, char16_t*& out)
{
    const unsigned byte = s[i];
    if (byte < 0x80) {
        if (!(byte == '\r' && i + 1 < n && s[i + 1] == '\n'))
            *out++ = static_cast<char16_t>(byte);
        return 1;
    }
    const std::size_t length = core::Utf8SequenceLength(s + i, n - i);
    if (length == 0) {
        *out++ = char16_t(0xFFFD);
        return 1;
    }
    const char32_t code = core::Utf8CodePoint(s + i, length);
    if (code >= 0x10000) {
        *out++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        *out++ = static_cast<char16_t>(code);
    }
    return length;
}

// Sixteen ASCII bytes at s (avail bytes from s on), widened to units; false
// when the block holds anything else. One CR LF among them loses its CR on the
// way (lines of a log end every few dozen bytes): the units from the LF on are
// written again over it.
inline __attribute__((always_inline)) bool DesktopAsciiBlock(const unsigned char* s, std::size_t avail,
                                                             char16_t*& out)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (_mm_movemask_epi8(bytes) != 0)
        return false;
    const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
    const __m128i zero = _mm_setzero_si128();
    if (crs == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 1, _mm_unpackhi_epi8(bytes, zero));
        out += 16;
        return true;
    }
    const auto cr = static_cast<std::size_t>(__builtin_ctz(crs));
    // Only one CR, followed by LF in the block, with sixteen bytes readable
    // after it.
    if ((crs & (crs - 1)) != 0 || cr == 15 || s[cr + 1] != '\n' || cr + 17 > avail)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 1, _mm_unpackhi_epi8(bytes, zero));
    // The units past the block are written now and again by what follows.
    const __m128i rest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + cr + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + cr), _mm_unpacklo_epi8(rest, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + cr) + 1, _mm_unpackhi_epi8(rest, zero));
    out += 15;
    return true;
}

// For each set of positions (bit k: a character starts at byte k of eight), the
// shuffle that gathers the units of those positions to the front.
constexpr std::array<std::array<std::uint8_t, 16>, 256> MakeGatherTable()
{
    std::array<std::array<std::uint8_t, 16>, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned k = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if (mask & (1u << lane)) {
                table[mask][k++] = static_cast<std::uint8_t>(2 * lane);
                table[mask][k++] = static_cast<std::uint8_t>(2 * lane + 1);
            }
        }
        while (k < 16)
            table[mask][k++] = 0x80;
    }
    return table;
}
alignas(16) constexpr std::array<std::array<std::uint8_t, 16>, 256> GatherTable = MakeGatherTable();

// The characters that start in the first eight of the sixteen bytes at s (which
// start a character), when they are all ASCII other than CR or valid two- and
// three-byte characters: their units are written and the bytes up to the end of
// the last of them consumed. Returns 0, and writes nothing that counts, for a
// block the rule must step through. A character starting in the first eight
// bytes ends by byte 10, so every byte it reads is checked in the block.
__attribute__((target("ssse3"), always_inline)) inline std::size_t DesktopMixedBlock(const unsigned char* s,
                                                                                      char16_t*& out)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    // As signed bytes: continuation bytes 80..BF are below -64, two-byte leads
    // C2..DF from -62 to -33, three-byte leads E0..EF from -32 to -17.
    const __m128i continuation = _mm_cmplt_epi8(bytes, _mm_set1_epi8(-64));
    const __m128i lead2 = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-63)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8(-32)));
    const __m128i lead3 = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-33)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8(-16)));
    // A continuation byte stands exactly where a lead before it asks for one.
    const __m128i expected = _mm_or_si128(_mm_slli_si128(_mm_or_si128(lead2, lead3), 1), _mm_slli_si128(lead3, 2));
    // Four-byte leads and the bytes that lead nothing (C0, C1, F5..FF), and CR.
    const __m128i other = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(char(0xF0))), _mm_set1_epi8(char(0xF0))),
                     _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(char(0xFE))), _mm_set1_epi8(char(0xC0)))),
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    // The units of a character starting at each of the first eight bytes, from
    // the byte there and the two after it.
    const __m128i zero = _mm_setzero_si128();
    const __m128i b0 = _mm_unpacklo_epi8(bytes, zero);
    const __m128i b1 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 1), zero);
    const __m128i b2 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 2), zero);
    // E0 must be followed by A0..BF (no overlong form), ED by 80..9F (no surrogate).
    const __m128i shortForm = _mm_or_si128(
        _mm_and_si128(_mm_cmpeq_epi16(b0, _mm_set1_epi16(0xE0)), _mm_cmplt_epi16(b1, _mm_set1_epi16(0xA0))),
        _mm_and_si128(_mm_cmpeq_epi16(b0, _mm_set1_epi16(0xED)), _mm_cmpgt_epi16(b1, _mm_set1_epi16(0x9F))));
    const unsigned wrong =
        (static_cast<unsigned>(_mm_movemask_epi8(_mm_xor_si128(continuation, expected))) & 0x3FF) |
        (static_cast<unsigned>(_mm_movemask_epi8(other)) & 0xFF) | static_cast<unsigned>(_mm_movemask_epi8(shortForm));
    if (wrong != 0)
        return 0;
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x1F)), 6), _mm_and_si128(b1, low6));
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(_mm_and_si128(b1, low6), 6)),
                                       _mm_and_si128(b2, low6));
    const __m128i isAscii = _mm_cmplt_epi16(b0, _mm_set1_epi16(0x80));
    const __m128i isThree = _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xDF));
    const __m128i wide = _mm_or_si128(_mm_and_si128(isThree, three), _mm_andnot_si128(isThree, two));
    const __m128i units = _mm_or_si128(_mm_and_si128(isAscii, b0), _mm_andnot_si128(isAscii, wide));
    const unsigned starts = ~static_cast<unsigned>(_mm_movemask_epi8(continuation)) & 0xFF;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(units, _mm_load_si128(reinterpret_cast<const __m128i*>(GatherTable[starts].data()))));
    out += __builtin_popcount(starts);
    // The bytes consumed end with the last character that starts in the eight.
    const unsigned last = 31u - static_cast<unsigned>(__builtin_clz(starts));
    const unsigned leads2 = static_cast<unsigned>(_mm_movemask_epi8(lead2));
    const unsigned leads3 = static_cast<unsigned>(_mm_movemask_epi8(lead3));
    return last + 1 + ((leads2 >> last) & 1) + 2 * ((leads3 >> last) & 1);
}

// Decodes the n bytes at s, which end where a character ends, to out.
std::size_t DecodeToDesktopPlain(const unsigned char* s, std::size_t n, char16_t*& out)
{
    std::size_t i = 0;
    while (i < n) {
        if (i + 16 <= n && DesktopAsciiBlock(s + i, n - i, out)) {
            i += 16;
            continue;
        }
        i += DesktopCharStep(s, i, n, out);
    }
    return i;
}

__attribute__((target("ssse3"))) std::size_t DecodeToDesktopBlocks(const unsigned char* s, std::size_t n,
                                                                  char16_t*& out)
{
    std::size_t i = 0;
    while (i < n) {
        if (i + 16 <= n) {
            if (DesktopAsciiBlock(s + i, n - i, out)) {
                i += 16;
                continue;
            }
            if (const std::size_t done = DesktopMixedBlock(s + i, out)) {
                i += done;
                continue;
            }
        }
        i += DesktopCharStep(s, i, n, out);
    }
    return i;
}

const bool HasSsse3 = __builtin_cpu_supports("ssse3");

// The same for bytes that end where a character ends, after the units from
// begin to out: an LF that begins the bytes drops the CR that ended the bytes
// before.
void DecodeUtf8ToDesktop(std::string_view bytes, char16_t* begin, char16_t*& out)
{
    if (bytes.empty())
        return;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    if (s[0] == '\n' && out > begin && out[-1] == u'\r')
        --out;
    if (HasSsse3)
        DecodeToDesktopBlocks(s, bytes.size(), out);
    else
        DecodeToDesktopPlain(s, bytes.size(), out);
}

// ToDesktopText for UTF-8: every piece decoded in place, the few bytes of a
// character that lies across two pieces joined first. Out of line, so that the
// path of the other code pages is compiled as it was.
__attribute__((noinline)) QString Utf8ToDesktopText(std::span<const std::string_view> pieces, std::size_t total)
{
    QString text;
    // Never more units than bytes; the blocks write units past the last that
    // they keep (at most fifteen past the end of the text), so the string has
    // sixteen more (and gives them back at the end).
    text.reserve(static_cast<qsizetype>(total + 16));
    text.resize(static_cast<qsizetype>(total + 16));
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    const core::TCodePage& utf8 = core::TCodePage::Utf8();
    std::string carry;   // the start of a character the next piece may finish
    for (const std::string_view piece : pieces) {
        std::size_t at = 0;
        if (!carry.empty()) {
            // Four bytes more finish any character the carry starts.
            const std::size_t old = carry.size();
            carry.append(piece.substr(0, 4));
            const std::size_t cut = WholeCharacters(carry, utf8);
            DecodeUtf8ToDesktop(std::string_view(carry).substr(0, cut), begin, out);
            if (cut < old) {
                // The piece was shorter than four bytes, and all of it is in the carry.
                carry.erase(0, cut);
                continue;
            }
            at = cut - old;
            carry.clear();
        }
        const std::string_view rest = piece.substr(at);
        const std::size_t cut = WholeCharacters(rest, utf8);
        DecodeUtf8ToDesktop(rest.substr(0, cut), begin, out);
        carry.assign(rest.substr(cut));
    }
    DecodeUtf8ToDesktop(carry, begin, out);
    text.resize(static_cast<qsizetype>(out - begin));
    text.squeeze();
    return text;
}

} // namespace

QString FromCodePage(std::string_view bytes, const core::TCodePage& codePage, bool forDisplay)
{
    std::u16string units;
    codePage.Decode(bytes, units);
    if (forDisplay) {
        char16_t previous = 0;
        for (char16_t& unit : units) {
            const char16_t here = unit;
            if (core::IsEscapedByteAfter(previous, here))
                unit = 0xFFFD;
            previous = here;
        }
    }
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

std::string ToCodePage(const QString& text, const core::TCodePage& codePage)
{
    const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
    return codePage.Encode(std::u16string_view(data, static_cast<size_t>(text.size())));
}

std::string ForeignToCodePage(const QString& text, const core::TCodePage& codePage)
{
    // Read in place: the code page writes "?" for every lone surrogate of it.
    const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
    return codePage.EncodeForeign(std::u16string_view(data, static_cast<std::size_t>(text.size())));
}

QString ToDesktopText(std::span<const std::string_view> pieces, const core::TCodePage& codePage)
{
    std::size_t total = 0;
    for (const std::string_view piece : pieces)
        total += piece.size();
    if (total == 0)
        return QString();
    if (codePage.GetKind() == core::TCodePage::Kind::Utf8)
        return Utf8ToDesktopText(pieces, total);
    // Never more units than bytes, except in a code page that maps single bytes
    // beyond the first plane; the writer grows for that one.
    TDesktopWriter writer(total);
    std::string stage;
    stage.reserve(StageBytes);
    std::u16string units;
    units.reserve(StageBytes);
    const auto flush = [&](bool last) {
        const std::size_t cut = last ? stage.size() : WholeCharacters(stage, codePage);
        units.clear();
        codePage.Decode(std::string_view(stage).substr(0, cut), units);
        writer.Append(units);
        stage.erase(0, cut);
    };
    for (const std::string_view piece : pieces) {
        for (std::size_t at = 0; at < piece.size();) {
            const std::size_t take = std::min(StageBytes - stage.size(), piece.size() - at);
            stage.append(piece.substr(at, take));
            at += take;
            if (stage.size() == StageBytes)
                flush(false);
        }
    }
    flush(true);
    return writer.Finish();
}
