// What wrapping and the caret measure text with: the measuring interface that the
// window system implements, the per-character advance cache in front of it, and
// the reader that decodes one character of the buffer's code page at a time.
#pragma once

#include "core/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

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

} // namespace core
