// The system code page: how the editing area's bytes map to characters.
// UTF-8, single-byte sets known to iconv and double-byte sets are supported. A byte
// that is not a valid character is a character of its own: it decodes to a lone
// surrogate U+DC00 + byte (shown as U+FFFD) and encodes back to the same byte, so
// every byte string decodes and encodes back to itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class TCodePage {
public:
    enum class Kind { Utf8, SingleByte, DoubleByte };

    // The character set of the locale (setlocale(LC_CTYPE, "") then
    // nl_langinfo(CODESET)), read once; C, POSIX and ASCII locales mean UTF-8.
    static const TCodePage& System();
    // UTF-8, always available.
    static const TCodePage& Utf8();
    // A code page by its iconv name ("CP1251", "GBK", "SHIFT_JIS", "UTF-8").
    // Throws Exception when iconv does not know the name.
    static std::shared_ptr<const TCodePage> ForName(const std::string& name);

    virtual ~TCodePage() = default;
    virtual Kind GetKind() const = 0;
    virtual const std::string& Name() const = 0;

    // True for a lead byte of a double-byte set (never for the other kinds).
    virtual bool IsLeadByte(unsigned char byte) const = 0;
    // Bytes of the character that starts at text[0] (1 when text holds one byte or
    // the bytes are invalid); 0 for an empty text.
    virtual std::size_t CharLength(std::string_view text) const = 0;

    // Start of the character after the one starting at pos (pos < size), or size.
    std::size_t NextCharStart(std::string_view text, std::size_t pos) const;
    // Start of the character before pos (pos > 0), found without scanning from
    // the start of the text where the code page allows it.
    virtual std::size_t PrevCharStart(std::string_view text, std::size_t pos) const = 0;
    // True when pos is the start of a character (or the end of the text).
    bool IsCharStart(std::string_view text, std::size_t pos) const;

    // Decodes bytes to UTF-16. When offsets is given it receives, for every code
    // unit written, the byte offset (within bytes) of the character it belongs to,
    // followed by one final entry equal to bytes.size(). Appends to out.
    virtual void Decode(std::string_view bytes, std::u16string& out,
                        std::vector<std::uint32_t>* offsets = nullptr) const = 0;
    // Encodes UTF-16 to bytes: "?" for what the code page cannot hold, lone
    // surrogates U+DC80..U+DCFF back to their byte.
    virtual std::string Encode(std::u16string_view text) const = 0;
    // The same for text from another program (the clipboard, an input method): a
    // lone surrogate cannot come from well-formed text, so one in U+DC80..U+DCFF
    // is no byte of ours either and becomes "?" like every other.
    virtual std::string EncodeForeign(std::u16string_view text) const = 0;

    // Convenience: decode one character's code point at text[0] (U+DC00+byte when invalid).
    char32_t DecodeChar(std::string_view text, std::size_t* length = nullptr) const;
};

// The number of bytes TCodePage::Utf8().Encode(text) gives, counted without
// writing them (and so exactly what that encoding sizes its string by).
std::size_t Utf8EncodedSize(std::u16string_view text);

// True for a code unit in the range that stands for an undecodable byte
// (U+DC80..U+DCFF), which the display shows as U+FFFD. The second half of a
// surrogate pair lies in that range too (U+1xx80..U+1xxFF): only a unit that
// does not follow a high surrogate stands for a byte, as IsEscapedByteAfter says.
inline bool IsEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }
inline bool IsEscapedByteAfter(char16_t previous, char16_t unit)
{
    return IsEscapedByte(unit) && !(previous >= 0xD800 && previous <= 0xDBFF);
}

} // namespace core
