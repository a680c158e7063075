// UTF-8 for the core's own use: the one strict decoder (no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short) and the encoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

inline bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at p (avail bytes available, at least 1), or 0
// when the byte at p does not start one.
inline std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t avail)
{
    const unsigned b0 = p[0];
    if (b0 < 0x80)
        return 1;
    if (b0 < 0xC2)
        return 0;
    if (b0 < 0xE0)
        return avail >= 2 && IsUtf8Continuation(p[1]) ? 2 : 0;
    if (b0 < 0xF0) {
        if (avail < 3)
            return 0;
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
        return p[1] >= lo && p[1] <= hi && IsUtf8Continuation(p[2]) ? 3 : 0;
    }
    if (b0 < 0xF5) {
        if (avail < 4)
            return 0;
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lo && p[1] <= hi && IsUtf8Continuation(p[2]) && IsUtf8Continuation(p[3]) ? 4
                                                                                                : 0;
    }
    return 0;
}

// The code point of a sequence Utf8SequenceLength found valid.
inline char32_t Utf8CodePoint(const unsigned char* p, std::size_t length)
{
    switch (length) {
    case 1: return p[0];
    case 2: return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3: return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
        return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12)
               | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

// Decodes one well-formed character at text[pos] (pos < size); returns its length,
// or 0 when the bytes there are not one (code is then left unspecified).
inline std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& code)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t length = Utf8SequenceLength(p, text.size() - pos);
    if (length != 0)
        code = Utf8CodePoint(p, length);
    return length;
}

inline void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace core
