// The character rules of Find, case folding and word characters, from the C
// library's wide-character tables in a fixed UTF-8 locale: the user's own locale
// must not change what Find finds.
#include "core/CaseFolding.h"

#include <locale.h>
#include <wctype.h>

namespace core {

namespace {

locale_t FoldLocale()
{
    static const locale_t locale = [] {
        locale_t found = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (found == static_cast<locale_t>(0))
            found = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return found;
    }();
    return locale;
}

bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

} // namespace

char32_t FoldCaseBeyondAscii(char32_t code)
{
    // Lone surrogates stand for bytes that are no character: they match only
    // themselves.
    const locale_t locale = FoldLocale();
    if (IsSurrogate(code) || code > 0x10FFFF || locale == static_cast<locale_t>(0))
        return code;
    const auto upper = towupper_l(static_cast<wint_t>(code), locale);
    return static_cast<char32_t>(towlower_l(upper, locale));
}

bool IsWordChar(char32_t code)
{
    if (code < 0x80)
        return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')
               || (code >= '0' && code <= '9') || code == '_';
    const locale_t locale = FoldLocale();
    if (IsSurrogate(code) || code > 0x10FFFF || locale == static_cast<locale_t>(0))
        return false;
    return iswalnum_l(static_cast<wint_t>(code), locale) != 0;
}

} // namespace core
