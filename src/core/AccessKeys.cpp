// Access keys of menu items: reading a caption's key and completing the keys of a
// menu.
#include "core/AccessKeys.h"

#include "core/Utf8.h"

#include <set>

namespace core {

namespace {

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

char AccessKeyOf(std::string_view caption)
{
    const char32_t key = KeyOf(caption);
    return key < 0x80 ? static_cast<char>(key) : 0;
}

std::vector<std::string> CompleteAccessKeys(const std::vector<TMenuEntry>& items)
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

} // namespace core
