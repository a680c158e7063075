// The application title from the executable's path, with a lower-casing of its own
// that does not depend on the user's locale.
#include "core/AppTitle.h"

#include "core/Utf8.h"

namespace core {

namespace {

// Lower case for the scripts an executable name plausibly uses: ASCII, Latin-1,
// basic Greek and Cyrillic. The title must not depend on the user's locale, so this
// is a fixed table rather than the C library's locale-dependent mapping; every
// mapping here keeps the character's UTF-8 length.
char32_t ToLowerSimple(char32_t code)
{
    if (code >= 'A' && code <= 'Z')
        return code + 0x20;
    if (code >= 0xC0 && code <= 0xDE && code != 0xD7)
        return code + 0x20;
    if (code >= 0x391 && code <= 0x3AB && code != 0x3A2)
        return code + 0x20;
    if (code >= 0x400 && code <= 0x40F)
        return code + 0x50;
    if (code >= 0x410 && code <= 0x42F)
        return code + 0x20;
    return code;
}

} // namespace

std::string ApplicationTitle(std::string_view executablePath)
{
    std::string_view name = executablePath;
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (const auto dot = name.find('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);

    std::string title;
    bool first = true;
    for (std::size_t pos = 0; pos < name.size();) {
        char32_t code = 0;
        std::size_t length = DecodeUtf8(name, pos, code);
        if (length == 0) {
            // A byte that is not UTF-8 is kept as it is.
            title += name[pos];
            ++pos;
        } else {
            AppendUtf8(title, first ? code : ToLowerSimple(code));
            pos += length;
        }
        first = false;
    }
    return title;
}

} // namespace core
