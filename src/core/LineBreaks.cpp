// Line-break normalisation of a loaded file: CR LF stays, a lone CR or a lone LF
// becomes CR LF. Files of a hundred megabytes must load quickly, so the text is
// never walked byte by byte: memchr finds the next CR and the next LF, a first pass
// counts the breaks that grow by a byte, the result is allocated once at its exact
// size and the bytes between breaks are copied in whole segments.
//
// In a double-byte code page a lead byte takes the byte after it, whatever that
// byte is, so a CR or LF right after a lead byte is part of a character and not a
// break. Whether it is depends only on the run of lead bytes just before it: a byte
// that is not a lead byte always ends a character, so the run starts a character,
// pairs up from its first byte, and an odd run ends in a lead byte that takes the CR
// or LF.
#include "core/LineBreaks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace {

enum class TBreak { CrLf, LoneCr, LoneLf };

class TBreakScanner {
public:
    // Finds the breaks from the offset from on; the bytes before it are looked at
    // only to tell whether a CR or LF is the second byte of a character.
    TBreakScanner(std::string_view text, const TCodePage& codePage, std::size_t from = 0)
        : FData(text.data()), FSize(text.size()), FDoubleByte(codePage.GetKind() == TCodePage::Kind::DoubleByte)
    {
        if (FDoubleByte) {
            for (unsigned b = 0; b < 256; ++b)
                FLead[b] = codePage.IsLeadByte(static_cast<unsigned char>(b));
        }
        FNextCr = Find('\r', from);
        FNextLf = Find('\n', from);
    }

    // Calls visit(pos, kind) for every line break in order; pos is the offset of
    // the CR (of a CR LF or a lone CR) or of the lone LF.
    template <typename Visit>
    void ForEach(Visit&& visit)
    {
        for (;;) {
            const std::size_t pos = FNextCr < FNextLf ? FNextCr : FNextLf;
            if (pos >= FSize)
                return;
            const bool cr = pos == FNextCr;
            if (FDoubleByte && TakenByLeadByte(pos)) {
                Advance(cr, pos + 1);
                continue;
            }
            if (!cr) {
                visit(pos, TBreak::LoneLf);
                FNextLf = Find('\n', pos + 1);
            } else if (pos + 1 < FSize && FData[pos + 1] == '\n') {
                visit(pos, TBreak::CrLf);
                FNextCr = Find('\r', pos + 2);
                FNextLf = Find('\n', pos + 2);
            } else {
                visit(pos, TBreak::LoneCr);
                FNextCr = Find('\r', pos + 1);
            }
        }
    }

    // The same breaks, from the last to the first. Whether a CR or LF is a break,
    // and which kind, depends only on the bytes around it (the run of lead bytes
    // before it, a CR before an LF, an LF after a CR), so walking backwards finds
    // exactly what walking forwards does. The walk stops when visit returns false.
    template <typename Visit>
    void ForEachBackward(Visit&& visit)
    {
        constexpr std::size_t None = static_cast<std::size_t>(-1);
        std::size_t prevCr = FindBack('\r', FSize);
        std::size_t prevLf = FindBack('\n', FSize);
        for (;;) {
            if (prevCr == None && prevLf == None)
                return;
            // The later of the two; None counts as before everything.
            const bool cr = prevLf == None || (prevCr != None && prevCr > prevLf);
            const std::size_t pos = cr ? prevCr : prevLf;
            if (FDoubleByte && TakenByLeadByte(pos)) {
                if (cr)
                    prevCr = FindBack('\r', pos);
                else
                    prevLf = FindBack('\n', pos);
                continue;
            }
            if (cr) {
                // An LF right after this CR was met first and took the CR into its
                // pair, so a CR met here is always a lone one.
                if (!visit(pos, TBreak::LoneCr))
                    return;
                prevCr = FindBack('\r', pos);
            } else if (pos > 0 && FData[pos - 1] == '\r' && !(FDoubleByte && TakenByLeadByte(pos - 1))) {
                if (!visit(pos - 1, TBreak::CrLf))
                    return;
                prevCr = FindBack('\r', pos - 1);
                prevLf = FindBack('\n', pos - 1);
            } else {
                if (!visit(pos, TBreak::LoneLf))
                    return;
                prevLf = FindBack('\n', pos);
            }
        }
    }

private:
    // The offset of the last byte before limit, or -1 when there is none.
    std::size_t FindBack(char byte, std::size_t limit) const
    {
        if (limit == 0)
            return static_cast<std::size_t>(-1);
        const void* found = ::memrchr(FData, byte, limit);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - FData)
                     : static_cast<std::size_t>(-1);
    }

    std::size_t Find(char byte, std::size_t from) const
    {
        if (from >= FSize)
            return FSize;
        const void* found = std::memchr(FData + from, byte, FSize - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - FData) : FSize;
    }

    void Advance(bool cr, std::size_t from)
    {
        if (cr)
            FNextCr = Find('\r', from);
        else
            FNextLf = Find('\n', from);
    }

    bool TakenByLeadByte(std::size_t pos) const
    {
        std::size_t run = 0;
        while (pos > run && FLead[static_cast<unsigned char>(FData[pos - run - 1])])
            ++run;
        return run % 2 == 1;
    }

    const char* FData;
    std::size_t FSize;
    bool FDoubleByte;
    std::array<bool, 256> FLead{};
    std::size_t FNextCr = 0;
    std::size_t FNextLf = 0;
};

// The number of bytes the normalised text is longer than the input.
std::size_t CountGrowth(std::string_view bytes, const TCodePage& codePage)
{
    std::size_t growth = 0;
    TBreakScanner(bytes, codePage).ForEach([&](std::size_t, TBreak kind) {
        if (kind != TBreak::CrLf)
            ++growth;
    });
    return growth;
}

std::string Normalize(std::string_view bytes, const TCodePage& codePage, std::size_t growth)
{
    std::string out;
    out.reserve(bytes.size() + growth);
    std::size_t copied = 0;
    TBreakScanner(bytes, codePage).ForEach([&](std::size_t pos, TBreak kind) {
        if (kind == TBreak::LoneCr) {
            out.append(bytes.data() + copied, pos + 1 - copied);
            out.push_back('\n');
            copied = pos + 1;
        } else if (kind == TBreak::LoneLf) {
            // The LF itself goes out with the next segment.
            out.append(bytes.data() + copied, pos - copied);
            out.push_back('\r');
            copied = pos;
        }
    });
    out.append(bytes.data() + copied, bytes.size() - copied);
    return out;
}

// Turns the breaks that grow into CR LF inside data, which holds size bytes and has
// room for growth more. The text is moved from the back: every segment between two
// growing breaks is moved once, by the number of growing breaks before it, so no
// byte is overwritten before it has been moved. Once the shift is zero the rest of
// the text is already in place.
void ExpandFromTheBack(char* data, std::size_t size, std::size_t growth, const TCodePage& codePage)
{
    std::size_t src = size;           // the bytes [0, src) are still to be placed
    std::size_t dst = size + growth;  // ... and end at dst
    auto moveDown = [&](std::size_t from) {
        const std::size_t n = src - from;
        dst -= n;
        if (n > 0)
            std::memmove(data + dst, data + from, n);
        src = from;
    };
    TBreakScanner(std::string_view(data, size), codePage).ForEachBackward([&](std::size_t pos, TBreak kind) {
        if (kind == TBreak::LoneCr) {
            moveDown(pos + 1);
            data[--dst] = '\n';
        } else if (kind == TBreak::LoneLf) {
            moveDown(pos);
            data[--dst] = '\r';
        }
        return dst != src;
    });
}

} // namespace

namespace {

// The set bits of a sixteen-bit mask, without the library call that a popcount
// becomes where the processor's instruction may not be assumed.
std::size_t Bits16(unsigned mask)
{
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return (mask + (mask >> 8)) & 0x1Fu;
}

// The breaks that grow in a text of a code page without lead bytes: every CR and
// every LF that is not half of a CR LF pair, counted sixteen bytes at a time, so
// that a text of the shortest lines costs what one of long lines does.
std::size_t CountGrowthSingleByte(std::string_view bytes)
{
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t crs = 0;
    std::size_t lfs = 0;
    std::size_t pairs = 0;
    std::size_t pos = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; pos + 17 <= size; pos += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 1));
        const __m128i isCr = _mm_cmpeq_epi8(here, cr);
        const auto crMask = static_cast<unsigned>(_mm_movemask_epi8(isCr));
        const auto lfMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, lf)));
        if ((crMask | lfMask) == 0)
            continue;
        crs += Bits16(crMask);
        lfs += Bits16(lfMask);
        pairs += Bits16(static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(isCr, _mm_cmpeq_epi8(next, lf)))));
    }
#endif
    for (; pos < size; ++pos) {
        lfs += data[pos] == '\n';
        if (data[pos] == '\r') {
            ++crs;
            pairs += pos + 1 < size && data[pos + 1] == '\n';
        }
    }
    return crs + lfs - 2 * pairs;
}

// The bytes [from, to) of data, which holds size bytes, to out with every lone
// break made CR LF, one by one (whether a break is lone is judged by the bytes
// around it in data, so this may start and stop anywhere). Returns the end of
// what it wrote.
char* NormalizeBytes(const char* data, std::size_t from, std::size_t to, std::size_t size, char* out)
{
    for (std::size_t pos = from; pos < to; ++pos) {
        const char c = data[pos];
        if (c == '\n' && (pos == 0 || data[pos - 1] != '\r'))
            *out++ = '\r';
        *out++ = c;
        if (c == '\r' && (pos + 1 >= size || data[pos + 1] != '\n'))
            *out++ = '\n';
    }
    return out;
}

// A text without lead bytes normalised into a string of its exact size: its bulk
// goes through ExpandDown, which spreads many bytes a step with no branch per
// break, and only its ends (and, without AVX2, all of it) byte by byte.
std::string NormalizeSingleByte(std::string_view bytes, std::size_t growth)
{
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    const std::size_t length = size + growth;
    // A step of ExpandDown writes up to 32 bytes past the end of what it wrote.
    constexpr std::size_t Slack = 64;
    std::string out(length + Slack, '\0');
    std::size_t pos = std::min<std::size_t>(1, size);
    char* o = NormalizeBytes(data, 0, pos, size, out.data());
    if (pos > 0) {
        // The output is a string of its own: it never comes near what is read.
        const TExpandedDown expanded = ExpandDown(data, pos, size, o, std::numeric_limits<std::size_t>::max() / 2);
        pos += expanded.Read;
        o += expanded.Written;
    }
    o = NormalizeBytes(data, pos, size, size, o);
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

} // namespace

std::string NormalizeLineBreaks(std::string_view bytes, const TCodePage& codePage)
{
    if (codePage.GetKind() != TCodePage::Kind::DoubleByte) {
        const std::size_t growth = CountGrowthSingleByte(bytes);
        if (growth == 0)
            return std::string(bytes);
        return NormalizeSingleByte(bytes, growth);
    }
    const std::size_t growth = CountGrowth(bytes, codePage);
    if (growth == 0)
        return std::string(bytes);
    return Normalize(bytes, codePage, growth);
}

std::string NormalizeLineBreaksTaking(std::string&& bytes, const TCodePage& codePage)
{
    const std::size_t growth = codePage.GetKind() != TCodePage::Kind::DoubleByte ? CountGrowthSingleByte(bytes)
                                                                                  : CountGrowth(bytes, codePage);
    if (growth == 0)
        return std::move(bytes);
    return codePage.GetKind() != TCodePage::Kind::DoubleByte ? NormalizeSingleByte(bytes, growth)
                                                             : Normalize(bytes, codePage, growth);
}

void NormalizeLineBreaksInPlace(TTextBlock& block, const TCodePage& codePage)
{
    const std::size_t growth = CountGrowth(block.View(), codePage);
    if (growth == 0)
        return;
    const std::size_t size = block.Size();
    block.Reserve(size + growth);
    ExpandFromTheBack(block.Data(), size, growth, codePage);
    block.SetSize(size + growth);
}

namespace {

void Insert(std::vector<TLineBreakInsert>& inserts, std::size_t at, char byte) { inserts.push_back({at, byte}); }

// The bytes from pos to end one by one; prevCr says whether the byte before pos is
// a CR of a pair still open. Returns the offset of the first zero byte, or end.
std::size_t ScanBytes(const char* data, std::size_t pos, std::size_t end, bool prevCr,
                      std::vector<TLineBreakInsert>& inserts, std::size_t& lineFeeds)
{
    for (; pos < end; ++pos) {
        const char c = data[pos];
        if (c == '\0')
            return pos;
        lineFeeds += c == '\n';
        if (c == '\n' && !prevCr)
            Insert(inserts, pos, '\r');
        else if (c == '\r' && (pos + 1 >= end || data[pos + 1] != '\n'))
            Insert(inserts, pos + 1, '\n');
        prevCr = c == '\r';
    }
    return end;
}

// Records the inserts of one 64-byte step from its masks: the CRs, the LFs, whether
// the byte before the step is a CR (carry) and whether the byte after it is an LF.
inline void InsertsOfStep(std::size_t pos, std::uint64_t crs, std::uint64_t lfs, std::uint64_t carry,
                          std::uint64_t nextLf, std::vector<TLineBreakInsert>& inserts)
{
    const std::uint64_t loneLf = lfs & ~((crs << 1) | carry);
    const std::uint64_t loneCr = crs & ~((lfs >> 1) | (nextLf << 63));
    for (std::uint64_t lone = loneLf | loneCr; lone != 0; lone &= lone - 1) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctzll(lone));
        if ((loneLf >> bit) & 1)
            Insert(inserts, pos + bit, '\r');
        else
            Insert(inserts, pos + bit + 1, '\n');
    }
}

#if defined(__x86_64__)
// The CRs and the LFs of the 64 bytes at data; false when they hold a zero byte.
__attribute__((target("avx2"))) inline bool MasksAvx2(const char* data, std::uint64_t& crs, std::uint64_t& lfs)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i zeros = _mm256_or_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero));
    if (!_mm256_testz_si256(zeros, zeros))
        return false;
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    auto bits = [](int low, int high) {
        return static_cast<std::uint32_t>(low) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32);
    };
    crs = bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, cr)), _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, cr)));
    lfs = bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf)), _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)));
    return true;
}

// The same steps with AVX2, which this processor may or may not have. Most of a
// text has no lone break: 128 bytes at a time are first checked at once for an LF
// exactly where a CR precedes, and for no zero byte, by comparing them with
// themselves one byte earlier. Only a run that fails the check is taken in steps.
__attribute__((target("avx2"))) std::size_t ScanStepsAvx2(const char* data, std::size_t pos, std::size_t end,
                                                         std::uint64_t& carry,
                                                         std::vector<TLineBreakInsert>& inserts,
                                                         std::size_t& lineFeeds)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    // The LFs of the quick steps, summed in four 64-bit lanes: each step adds its
    // four compare masks byte by byte (at most 4 a byte) and folds them in.
    __m256i quickLfs = zero;
    // Whether the CR (if any) in the byte before pos has been judged: the quick
    // check judges the CRs up to two bytes before its end only.
    bool crBeforeJudged = true;
    auto judgeCrBefore = [&]() {
        if (!crBeforeJudged && data[pos - 1] == '\r' && data[pos] != '\n')
            Insert(inserts, pos, '\n');
        crBeforeJudged = true;
    };
    while (pos + 64 <= end) {
        if (pos > 0 && pos + 128 < end) {
            __m256i bad = zero;
            __m256i stepLfs = zero;
            for (int k = 0; k < 4; ++k) {
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos + 32 * k));
                const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos + 32 * k - 1));
                const __m256i lfs = _mm256_cmpeq_epi8(x, lf);
                stepLfs = _mm256_sub_epi8(stepLfs, lfs);
                bad = _mm256_or_si256(bad, _mm256_xor_si256(lfs, _mm256_cmpeq_epi8(before, cr)));
                bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(x, zero));
            }
            if (_mm256_testz_si256(bad, bad)) {
                quickLfs = _mm256_add_epi64(quickLfs, _mm256_sad_epu8(stepLfs, zero));
                pos += 128;
                crBeforeJudged = false;
                continue;
            }
        }
        judgeCrBefore();
        carry = pos > 0 && data[pos - 1] == '\r' ? 1 : 0;
        std::uint64_t crs = 0;
        std::uint64_t lfs = 0;
        if (!MasksAvx2(data + pos, crs, lfs))
            break;
        lineFeeds += static_cast<std::size_t>(__builtin_popcountll(lfs));
        if ((crs | lfs) != 0) {
            const std::uint64_t nextLf = pos + 64 < end && data[pos + 64] == '\n' ? 1 : 0;
            InsertsOfStep(pos, crs, lfs, carry, nextLf, inserts);
        }
        pos += 64;
    }
    judgeCrBefore();
    carry = pos > 0 && data[pos - 1] == '\r' ? 1 : 0;
    alignas(32) std::uint64_t sums[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), quickLfs);
    lineFeeds += static_cast<std::size_t>(sums[0] + sums[1] + sums[2] + sums[3]);
    return pos;
}
#endif

#if defined(__SSE2__)
// The bits of the 64 bytes at data that equal byte, the first byte in bit 0.
inline std::uint64_t Mask64(const char* data, __m128i byte)
{
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
        mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, byte))))
                << (16 * i);
    }
    return mask;
}

std::size_t ScanStepsSse2(const char* data, std::size_t pos, std::size_t end, std::uint64_t& carry,
                          std::vector<TLineBreakInsert>& inserts, std::size_t& lineFeeds)
{
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (pos + 64 <= end) {
        const char* block = data + pos;
        if (Mask64(block, zero) != 0)
            break;
        const std::uint64_t crs = Mask64(block, cr);
        const std::uint64_t lfs = Mask64(block, lf);
        lineFeeds += static_cast<std::size_t>(__builtin_popcountll(lfs));
        if ((crs | lfs) != 0) {
            const std::uint64_t nextLf = pos + 64 < end && data[pos + 64] == '\n' ? 1 : 0;
            InsertsOfStep(pos, crs, lfs, carry, nextLf, inserts);
        }
        carry = crs >> 63;
        pos += 64;
    }
    return pos;
}
#endif

// A single-byte text, 64 bytes at a time: a line of CR LF pairs costs a few bit
// operations, and only a lone break or a zero byte is looked at more closely (the
// bytes from a step with a zero byte on are taken one by one).
std::size_t ScanSingleByte(const char* data, std::size_t pos, std::size_t end,
                           std::vector<TLineBreakInsert>& inserts, std::size_t& lineFeeds)
{
    std::uint64_t carry = 0;
#if defined(__x86_64__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2)
        pos = ScanStepsAvx2(data, pos, end, carry, inserts, lineFeeds);
    else
        pos = ScanStepsSse2(data, pos, end, carry, inserts, lineFeeds);
#elif defined(__SSE2__)
    pos = ScanStepsSse2(data, pos, end, carry, inserts, lineFeeds);
#endif
    return ScanBytes(data, pos, end, carry != 0, inserts, lineFeeds);
}

} // namespace

std::size_t ScanLoadedText(std::string_view text, std::size_t from, const TCodePage& codePage,
                           std::vector<TLineBreakInsert>& inserts, std::size_t* lineFeeds)
{
    inserts.clear();
    if (codePage.GetKind() != TCodePage::Kind::DoubleByte) {
        std::size_t counted = 0;
        const std::size_t end = ScanSingleByte(text.data(), from, text.size(), inserts, counted);
        if (lineFeeds != nullptr)
            *lineFeeds = counted;
        return end;
    }
    if (lineFeeds != nullptr)
        *lineFeeds = NotCounted;
    std::size_t end = text.size();
    if (const void* zero = std::memchr(text.data() + from, '\0', end - from))
        end = static_cast<std::size_t>(static_cast<const char*>(zero) - text.data());
    TBreakScanner(text.substr(0, end), codePage, from).ForEach([&](std::size_t pos, TBreak kind) {
        if (kind == TBreak::LoneCr)
            Insert(inserts, pos + 1, '\n');
        else if (kind == TBreak::LoneLf)
            Insert(inserts, pos, '\r');
    });
    return end;
}

#if defined(__x86_64__)
namespace {

// How eight bytes spread out where some of them are lone breaks: byte j of the
// output takes byte Shuffle[j] of the eight bytes followed by a CR LF pair (the
// pair at 8 and 9), so that the pair takes the place of every lone break. A lone
// LF or a lone CR both become CR LF, so the pair does not depend on which it was.
struct alignas(32) TSpread {
    std::uint8_t Shuffle[16];
    std::uint8_t Added;
};

constexpr std::array<TSpread, 256> MakeSpreadTable()
{
    std::array<TSpread, 256> table{};
    for (unsigned lone = 0; lone < 256; ++lone) {
        TSpread& spread = table[lone];
        unsigned out = 0;
        for (unsigned j = 0; j < 8; ++j) {
            if ((lone >> j) & 1) {
                spread.Shuffle[out++] = 8;
                spread.Shuffle[out++] = 9;
                ++spread.Added;
            } else {
                spread.Shuffle[out++] = static_cast<std::uint8_t>(j);
            }
        }
        for (; out < 16; ++out)
            spread.Shuffle[out] = 0x80;
    }
    return table;
}

constexpr std::array<TSpread, 256> SpreadTable = MakeSpreadTable();

__attribute__((target("avx2"))) TExpandedDown ExpandDownAvx2(const char* src, std::size_t from, std::size_t limit,
                                                           char* out, std::size_t distance)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    // Each eight bytes go beside a CR LF pair, from which the shuffle of a
    // step with lone breaks takes the pair of each.
    const __m128i pair = _mm_set_epi8(0, 0, 0, 0, 0, 0, '\n', '\r', 0, 0, 0, 0, 0, 0, '\n', '\r');
    std::size_t pos = from;
    char* o = out;
    std::size_t lineFeeds = 0;
    while (pos + 64 <= limit && distance >= 96) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + pos));
        const __m256i zeros = _mm256_cmpeq_epi8(x, zero);
        if (!_mm256_testz_si256(zeros, zeros))
            break;
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + pos - 1));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + pos + 1));
        const __m256i lfs = _mm256_cmpeq_epi8(x, lf);
        const auto loneLf =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(_mm256_cmpeq_epi8(before, cr), lfs)));
        const auto loneCr = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_andnot_si256(_mm256_cmpeq_epi8(after, lf), _mm256_cmpeq_epi8(x, cr))));
        lineFeeds += static_cast<std::size_t>(__builtin_popcount(static_cast<std::uint32_t>(_mm256_movemask_epi8(lfs))));
        const std::uint32_t lone = loneLf | loneCr;
        const unsigned count = static_cast<unsigned>(__builtin_popcount(lone));
        if (lone == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), x);
            o += 32;
        } else {
            // Any lone break: eight bytes at a time, each spread out by a
            // shuffle from a table so that a CR LF pair takes the place of
            // every lone break, with no branch per break, so that a text of the
            // shortest lines, or of nothing but breaks, costs about what long
            // lines do. One way for one break as for many: a step that chose
            // by the count of its breaks would be guessed wrong at every
            // other step of lines of code, whose steps hold none, one or two
            // at random, and that costs more than the shuffles. All the loads
            // of a step come before its stores, which stay 32 bytes below what
            // it reads.
            const __m128i low = _mm256_castsi256_si128(x);
            const __m128i high = _mm256_extracti128_si256(x, 1);
            const __m128i parts[4] = {_mm_unpacklo_epi64(low, pair), _mm_unpackhi_epi64(low, pair),
                                      _mm_unpacklo_epi64(high, pair), _mm_unpackhi_epi64(high, pair)};
            for (int k = 0; k < 4; ++k) {
                const TSpread& spread = SpreadTable[(lone >> (8 * k)) & 0xFFu];
                const __m128i spreadOut =
                    _mm_shuffle_epi8(parts[k], _mm_load_si128(reinterpret_cast<const __m128i*>(spread.Shuffle)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), spreadOut);
                o += 8 + spread.Added;
            }
            lineFeeds += static_cast<std::size_t>(__builtin_popcount(loneCr));
            distance -= count;
        }
        pos += 32;
    }
    // Never between a CR and its LF: a CR at the end waits, with its LF, for
    // what follows. Its bytes are still where they were read.
    if (o > out && o[-1] == '\r') {
        --o;
        --pos;
    }
    return TExpandedDown{pos - from, static_cast<std::size_t>(o - out), lineFeeds};
}

} // namespace
#endif

TExpandedDown ExpandDown(const char* src, std::size_t from, std::size_t limit, char* out, std::size_t distance)
{
#if defined(__x86_64__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && from > 0)
        return ExpandDownAvx2(src, from, limit, out, distance);
#endif
    (void)src;
    (void)from;
    (void)limit;
    (void)out;
    (void)distance;
    return {};
}

namespace {

// Moves n bytes up from from to to (to > from, the ranges may overlap). The
// segments between the breaks of a text are a line long, too short for memmove's
// own setting up to pay off: they go 16 bytes at a time from the top down, each
// piece read before it is written, so nothing is overwritten before it has moved.
inline void MoveUp(char* data, std::size_t from, std::size_t to, std::size_t n)
{
    if (n > 256) {
        std::memmove(data + to, data + from, n);
        return;
    }
    while (n >= 16) {
        n -= 16;
        char piece[16];
        std::memcpy(piece, data + from + n, 16);
        std::memcpy(data + to + n, piece, 16);
    }
    while (n > 0) {
        --n;
        data[to + n] = data[from + n];
    }
}

// Moves n bytes down from src to dst (dst < src, the ranges may overlap), the
// same way: 16 bytes at a time from the front, each piece read before it is
// written.
inline void MoveDown(char* dst, const char* src, std::size_t n)
{
    if (n > 256) {
        std::memmove(dst, src, n);
        return;
    }
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        char piece[16];
        std::memcpy(piece, src + i, 16);
        std::memcpy(dst + i, piece, 16);
    }
    for (; i < n; ++i)
        dst[i] = src[i];
}

} // namespace

void MoveDownWithInserts(char* out, const char* src, std::size_t from, std::size_t end,
                         const std::vector<TLineBreakInsert>& inserts)
{
    for (const TLineBreakInsert& insert : inserts) {
        MoveDown(out, src + from, insert.At - from);
        out += insert.At - from;
        *out++ = insert.Byte;
        from = insert.At;
    }
    MoveDown(out, src + from, end - from);
}

std::size_t InsertedLineFeeds(const std::vector<TLineBreakInsert>& inserts)
{
    std::size_t lineFeeds = 0;
    for (const TLineBreakInsert& insert : inserts)
        lineFeeds += insert.Byte == '\n';
    return lineFeeds;
}

void ApplyInserts(char* data, std::size_t size, const std::vector<TLineBreakInsert>& inserts)
{
    std::size_t src = size;
    std::size_t dst = size + inserts.size();
    for (std::size_t i = inserts.size(); i-- > 0;) {
        const std::size_t at = inserts[i].At;
        const std::size_t n = src - at;
        dst -= n;
        MoveUp(data, at, dst, n);
        data[--dst] = inserts[i].Byte;
        src = at;
    }
}

} // namespace core
