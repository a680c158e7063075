// Small rules of the program that need no window: the error box's text, the
// application title, access-key completion, separator hiding and dialog placement.
#include "core/Rules.h"

#include "core/Utf8.h"

#include <algorithm>
#include <climits>
#include <set>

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

bool IsSeparator(const MenuEntry& item) { return item.Caption == "-"; }

// The access key as a code point: ASCII letters upper-cased, other characters as
// they are. The first single "&" counts; "&&" is a literal ampersand.
char32_t KeyOf(std::string_view caption)
{
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (i + 1 >= caption.size())
            return 0;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        char32_t code = 0;
        if (DecodeUtf8(caption, i + 1, code) == 0)
            code = 0xDC00 + static_cast<unsigned char>(caption[i + 1]);
        if (code >= 'a' && code <= 'z')
            code -= 0x20;
        return code;
    }
    return 0;
}

bool IsKeyCandidate(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

char32_t Upper(char ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<char32_t>(ch - 0x20) : static_cast<char32_t>(ch);
}

// The caption with its single "&" markers removed; literal "&&" pairs are kept.
std::string WithoutMarkers(std::string_view caption)
{
    std::string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += "&&";
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

} // namespace

std::string ErrorBoxText(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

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

char AccessKeyOf(std::string_view caption)
{
    const char32_t key = KeyOf(caption);
    return key < 0x80 ? static_cast<char>(key) : 0;
}

std::vector<std::string> CompleteAccessKeys(const std::vector<MenuEntry>& items)
{
    std::vector<std::string> captions;
    captions.reserve(items.size());
    for (const auto& item : items)
        captions.push_back(item.Caption);

    // The keys the captions give themselves come first, so that a completed key never
    // takes the letter that a later item was explicitly given; a key given twice
    // stays with the earlier item.
    std::set<char32_t> taken;
    std::vector<bool> needsKey(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].Visible || IsSeparator(items[i]))
            continue;
        const char32_t key = KeyOf(items[i].Caption);
        if (key != 0 && taken.insert(key).second)
            continue;
        needsKey[i] = true;
    }

    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!needsKey[i])
            continue;
        const std::string plain = WithoutMarkers(items[i].Caption);
        for (std::size_t pos = 0; pos < plain.size(); ++pos) {
            if (plain[pos] == '&') {
                ++pos;   // a literal "&&" pair
                continue;
            }
            if (!IsKeyCandidate(plain[pos]) || taken.count(Upper(plain[pos])))
                continue;
            taken.insert(Upper(plain[pos]));
            captions[i] = plain.substr(0, pos) + '&' + plain.substr(pos);
            break;
        }
        // With no free letter or digit the caption stays as it was given.
    }
    return captions;
}

std::vector<bool> ShownMenuItems(const std::vector<MenuEntry>& items)
{
    std::vector<bool> shown(items.size(), false);
    bool anyShown = false;
    bool lastWasSeparator = false;
    std::size_t lastShown = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].Visible)
            continue;
        const bool separator = IsSeparator(items[i]);
        if (separator && (!anyShown || lastWasSeparator))
            continue;
        shown[i] = true;
        anyShown = true;
        lastWasSeparator = separator;
        lastShown = i;
    }
    if (anyShown && lastWasSeparator)
        shown[lastShown] = false;
    return shown;
}

Point PlaceDialog(const Rect& monitor, int dialogWidth, int dialogHeight)
{
    // 64-bit intermediates keep extreme sizes from overflowing; the division still
    // truncates toward zero, as the placement rule wants.
    const long long left =
        monitor.Left + (static_cast<long long>(monitor.Width) - dialogWidth) / 2;
    const long long top =
        monitor.Top + (static_cast<long long>(monitor.Height) - dialogHeight) / 3;
    const auto clamp = [](long long v) {
        return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    };
    return Point{clamp(left), clamp(top)};
}

} // namespace core
