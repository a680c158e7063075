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

    std::string Encode(std::u16string_view text) const override
    {
        const std::size_t n = text.size();
        const char16_t* src = text.data();
        TByteWriter writer(n);
        std::size_t i = 0;
        while (i < n) {
            // Runs of ASCII, four units at a time.
            while (i + 4 <= n) {
                std::uint64_t word;
                std::memcpy(&word, src + i, sizeof word);
                if (word & 0xFF80FF80FF80FF80ull)
                    break;
                char* dst = writer.Reserve(4);
                dst[0] = static_cast<char>(src[i]);
                dst[1] = static_cast<char>(src[i + 1]);
                dst[2] = static_cast<char>(src[i + 2]);
                dst[3] = static_cast<char>(src[i + 3]);
                writer.Commit(4);
                i += 4;
            }
            if (i >= n)
                break;
            char32_t cp = src[i++];
            if (cp < 0x80) {
                writer.Put(static_cast<char>(cp));
                continue;
            }
            if (IsHighSurrogate(cp)) {
                if (i < n && IsLowSurrogate(src[i])) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i] - 0xDC00);
                    ++i;
                } else {
                    writer.Put('?');
                    continue;
                }
            } else if (IsLowSurrogate(cp)) {
                writer.Put(IsEscapedByte(static_cast<char16_t>(cp)) ? static_cast<char>(cp - EscapeBase)
                                                                    : '?');
                continue;
            }
            char* dst = writer.Reserve(4);
            if (cp < 0x800) {
                dst[0] = static_cast<char>(0xC0 | (cp >> 6));
                dst[1] = static_cast<char>(0x80 | (cp & 0x3F));
                writer.Commit(2);
            } else if (cp < 0x10000) {
                dst[0] = static_cast<char>(0xE0 | (cp >> 12));
                dst[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                dst[2] = static_cast<char>(0x80 | (cp & 0x3F));
                writer.Commit(3);
            } else {
                dst[0] = static_cast<char>(0xF0 | (cp >> 18));
                dst[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                dst[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                dst[3] = static_cast<char>(0x80 | (cp & 0x3F));
                writer.Commit(4);
            }
        }
        return writer.Finish();
    }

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

    std::string Encode(std::u16string_view text) const override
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
                writer.Put(IsEscapedByte(static_cast<char16_t>(cp)) ? static_cast<char>(cp - EscapeBase)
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
