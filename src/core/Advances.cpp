// The per-character advance cache and the character reader.
#include "core/Advances.h"

#include "core/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace core {

// --- TAdvanceCache -----------------------------------------------------------------

TAdvanceCache::TAdvanceCache(const TTextMeasurer& measurer) : FMeasurer(&measurer)
{
    Reset();
}

void TAdvanceCache::Reset()
{
    ++FGeneration;
    std::fill(std::begin(FAscii), std::end(FAscii), -1.0f);
    FBmp.clear();
    FPlane1.clear();
    FOther.clear();
}

double TAdvanceCache::Slow(char32_t ch)
{
    // An undecodable byte is shown as the replacement character, so it takes its room.
    const char32_t shown = (ch >= 0xDC80 && ch <= 0xDCFF) ? char32_t(0xFFFD) : ch;
    if (ch < 0x80) {
        FAscii[ch] = static_cast<float>(FMeasurer->CharAdvance(ch));
        return FAscii[ch];
    }
    if (ch < 0x10000) {
        // The table is only allocated when the text leaves ASCII.
        if (FBmp.empty())
            FBmp.assign(0x10000, -1.0f);
        float& slot = FBmp[ch];
        if (slot < 0)
            slot = static_cast<float>(FMeasurer->CharAdvance(shown));
        return slot;
    }
    if (ch < 0x20000) {
        // Emoji live here: a long line of them is measured a character at a time.
        if (FPlane1.empty())
            FPlane1.assign(0x10000, -1.0f);
        float& slot = FPlane1[ch - 0x10000];
        if (slot < 0)
            slot = static_cast<float>(FMeasurer->CharAdvance(ch));
        return slot;
    }
    auto found = FOther.find(ch);
    if (found != FOther.end())
        return found->second;
    const auto value = static_cast<float>(FMeasurer->CharAdvance(ch));
    FOther.emplace(ch, value);
    return value;
}

// --- TCharReader -------------------------------------------------------------------

TCharReader::TCharReader(const TCodePage& codePage) : FCodePage(&codePage), FKind(codePage.GetKind())
{
    std::fill(std::begin(FSingle), std::end(FSingle), char32_t(0));
    if (FKind == TCodePage::Kind::SingleByte) {
        for (int byte = 0; byte < 256; ++byte) {
            const char one = static_cast<char>(byte);
            std::size_t length = 0;
            FSingle[byte] = codePage.DecodeChar(std::string_view(&one, 1), &length);
        }
        // A set that does not keep ASCII where it is (rare, but iconv knows some)
        // goes through the table for every byte.
        for (int byte = 0; byte < 0x80; ++byte)
            if (FSingle[byte] != char32_t(byte))
                FAsciiCompatible = false;
    } else if (FKind == TCodePage::Kind::DoubleByte) {
        for (int byte = 0; byte < 0x80; ++byte) {
            const char one = static_cast<char>(byte);
            if (codePage.IsLeadByte(static_cast<unsigned char>(byte)) ||
                codePage.DecodeChar(std::string_view(&one, 1)) != char32_t(byte))
                FAsciiCompatible = false;
        }
    }
}

char32_t TCharReader::Slow(std::string_view text, std::size_t& length) const
{
    const auto byte = static_cast<unsigned char>(text[0]);
    switch (FKind) {
    case TCodePage::Kind::SingleByte:
        length = 1;
        return FSingle[byte];
    case TCodePage::Kind::Utf8: {
        // The code page decides what is a valid sequence; a valid one is decoded here.
        length = FCodePage->CharLength(text);
        if (length <= 1)
            return byte < 0x80 ? char32_t(byte) : char32_t(0xDC00 + byte);
        char32_t ch = byte & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i)
            ch = (ch << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        return ch;
    }
    case TCodePage::Kind::DoubleByte:
    default:
        return FCodePage->DecodeChar(text, &length);
    }
}

} // namespace core
