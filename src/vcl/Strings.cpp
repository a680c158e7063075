// Conversions between a code page's bytes and Qt's UTF-16.
#include "vcl/Strings.h"

#include "core/CodePage.h"

// Text crosses as UTF-16 with an explicit length in both directions, so an embedded NUL does not
// end it early.
QString FromCodePage(std::string_view bytes, const core::TCodePage& codePage, bool forDisplay)
{
    std::u16string units;
    codePage.Decode(bytes, units);
    // One-way: U+FFFD drops the escaped byte's value, so this result cannot be encoded back.
    if (forDisplay)
        for (char16_t& unit : units)
            if (core::IsEscapedByte(unit))
                unit = 0xFFFD;
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

std::string ToCodePage(const QString& text, const core::TCodePage& codePage)
{
    const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
    return codePage.Encode(std::u16string_view(data, static_cast<size_t>(text.size())));
}
