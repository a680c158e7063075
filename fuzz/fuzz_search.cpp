// Fuzz target: the search behind Find Next against a naive search that tries every
// character start in order, in UTF-8 and in GBK, with every combination of the
// options. The naive search folds case and tells word characters by a small table
// of its own, written from the Unicode case mappings, and reads characters as the
// code page does; the fuzzer's bytes are spelled in the table's characters. So it
// checks the search itself, its skipping and its boundaries, and Find's character
// rules as far as the table reaches.
#include "core/CodePage.h"
#include "core/Search.h"
#include "core/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One decoded character of a byte string.
struct TChar {
    std::size_t Start;
    std::size_t Length;
    char32_t Code;
};

// Every character of s, walking forward from the first byte, as the code page
// reads them: a byte that starts no valid sequence is a character of its own,
// U+DC00 + byte. In GBK a lead byte and the byte after it are one character when
// the code page has that pair.
std::vector<TChar> Characters(std::string_view s, const core::TCodePage& codePage)
{
    std::vector<TChar> chars;
    const bool utf8 = codePage.GetKind() == core::TCodePage::Kind::Utf8;
    for (std::size_t i = 0; i < s.size();) {
        TChar c;
        if (utf8) {
            char32_t code = 0;
            const std::size_t length = core::DecodeUtf8(s, i, code);
            c = length != 0 ? TChar{i, length, code} : TChar{i, 1, char32_t(0xDC00 + static_cast<unsigned char>(s[i]))};
        } else {
            const std::size_t length = i + 1 < s.size() && codePage.CharLength(s.substr(i, 2)) == 2 ? 2 : 1;
            c = {i, length, codePage.DecodeChar(s.substr(i, length))};
        }
        chars.push_back(c);
        i += c.Length;
    }
    return chars;
}

// The naive search's own character rules: a small table of characters with the
// forms they fold to and whether they make up words, written by hand from the
// Unicode case mappings (lower(upper(c)), as Find folds). The input is spelled in
// these characters (and ASCII, and bytes that are no character), so that the
// table is all the naive search needs to know.
struct TTableChar {
    char32_t Code;
    char32_t Folded;
    bool Word;
};
constexpr TTableChar CharTable[] = {
    {0x00E9, 0x00E9, true},  {0x00C9, 0x00E9, true},   // é É
    {0x00DF, 0x00DF, true},  {0x1E9E, 0x00DF, true},   // ß and its capital
    {0x03A3, 0x03C3, true},  {0x03C3, 0x03C3, true},  {0x03C2, 0x03C3, true},   // Σ σ ς
    {0x039C, 0x03BC, true},  {0x03BC, 0x03BC, true},  {0x00B5, 0x03BC, true},   // Μ μ and the micro sign
    {0x017F, 0x0073, true},  {0x212A, 0x006B, true},  {0x2126, 0x03C9, true},   // long s, Kelvin, Ohm
    {0x03A9, 0x03C9, true},  {0x03C9, 0x03C9, true},                            // Ω ω
    {0x0414, 0x0434, true},  {0x0434, 0x0434, true},  {0x0401, 0x0451, true},  {0x0451, 0x0451, true},   // Д д Ё ё
    {0x0131, 0x0069, true},                                                     // dotless i
    {0x01C4, 0x01C6, true},  {0x01C5, 0x01C6, true},  {0x01C6, 0x01C6, true},   // Ǆ ǅ ǆ
    {0x4E2D, 0x4E2D, true},  {0x6587, 0x6587, true},                            // 中 文
    {0x05E9, 0x05E9, true},  {0x0661, 0x0661, true},                            // ש, Arabic-Indic one
    {0x00A0, 0x00A0, false}, {0x2014, 0x2014, false}, {0x3000, 0x3000, false},  // no-break space, dash, ideographic space
    {0x00BF, 0x00BF, false}, {0x201C, 0x201C, false},                           // ¿ “
};

const TTableChar* InTable(char32_t code)
{
    for (const TTableChar& entry : CharTable)
        if (entry.Code == code)
            return &entry;
    return nullptr;
}

char32_t TableFold(char32_t code)
{
    if (code < 0x80)
        return code >= 'A' && code <= 'Z' ? code + 0x20 : code;
    const TTableChar* entry = InTable(code);
    return entry ? entry->Folded : code;   // a byte that is no character folds to itself
}

bool TableWordChar(char32_t code)
{
    if (code < 0x80)
        return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ||
               code == '_';
    const TTableChar* entry = InTable(code);
    return entry && entry->Word;
}

// The bytes of a character in the code page.
std::string Spelled(char32_t code, const core::TCodePage& codePage)
{
    std::u16string units;
    if (code >= 0x10000) {
        units += char16_t(0xD800 + ((code - 0x10000) >> 10));
        units += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        units += char16_t(code);
    }
    return codePage.Encode(units);
}

bool InCodePage(char32_t code, const core::TCodePage& codePage)
{
    const std::string bytes = Spelled(code, codePage);
    return codePage.DecodeChar(bytes) == code;
}

// The fuzzer's bytes spelled in the table's characters: ASCII stays, a byte from
// 0x80 picks a character of the table (when the code page holds it), and the
// others stay as they are, bytes that are no character here or, in GBK, lead
// bytes that pair with what follows.
std::string SpelledInTable(std::string_view raw, const core::TCodePage& codePage)
{
    static constexpr std::size_t count = std::size(CharTable);
    std::string out;
    for (const char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b < 0x80 + count && InCodePage(CharTable[b - 0x80].Code, codePage))
            out += Spelled(CharTable[b - 0x80].Code, codePage);
        else if (b >= 0x80 && codePage.GetKind() == core::TCodePage::Kind::Utf8)
            out += b < 0xC0 ? '\xC0' : ch;   // a lone continuation byte could join a neighbour; 0xC0 starts nothing
        else if (b >= 0x80)
            out += '\xFF';   // in GBK a lead byte would pair with what follows; 0xFF is no character
        else
            out += ch;
    }
    return out;
}

std::optional<core::TSearchMatch> NaiveFind(std::string_view text, std::size_t from, std::string_view pattern,
                                           const core::TSearchOptions& options, const core::TCodePage& codePage)
{
    if (pattern.empty())
        return std::nullopt;
    from = std::min(from, text.size());
    const std::vector<TChar> chars = Characters(text, codePage);
    std::vector<char32_t> wanted;
    for (const TChar& c : Characters(pattern, codePage))
        wanted.push_back(TableFold(c.Code));
    std::vector<bool> boundary(text.size() + 1, false);
    for (const TChar& c : chars)
        boundary[c.Start] = true;
    boundary[text.size()] = true;

    // The end of a match at character k, or npos.
    auto matchAt = [&](std::size_t k) -> std::size_t {
        const std::size_t start = chars[k].Start;
        if (options.MatchCase) {
            if (text.size() - start < pattern.size() || text.substr(start, pattern.size()) != pattern)
                return std::string_view::npos;
            return boundary[start + pattern.size()] ? start + pattern.size() : std::string_view::npos;
        }
        std::size_t end = start;
        for (std::size_t j = 0; j < wanted.size(); ++j, ++k) {
            if (k >= chars.size() || TableFold(chars[k].Code) != wanted[j])
                return std::string_view::npos;
            end = chars[k].Start + chars[k].Length;
        }
        return end;
    };
    auto wholeWord = [&](std::size_t k, std::size_t end) {
        if (k > 0 && TableWordChar(chars[k - 1].Code))
            return false;
        if (end < text.size()) {
            // end is a character start: find its character.
            for (std::size_t j = k; j < chars.size(); ++j)
                if (chars[j].Start == end)
                    return !TableWordChar(chars[j].Code);
        }
        return true;
    };
    auto accept = [&](std::size_t k, std::size_t end) {
        return end != std::string_view::npos && (!options.WholeWord || wholeWord(k, end));
    };

    if (options.Down) {
        for (std::size_t k = 0; k < chars.size(); ++k) {
            if (chars[k].Start < from)
                continue;
            const std::size_t end = matchAt(k);
            if (accept(k, end))
                return core::TSearchMatch{chars[k].Start, end - chars[k].Start};
        }
        return std::nullopt;
    }
    for (std::size_t k = chars.size(); k-- > 0;) {
        const std::size_t end = matchAt(k);
        if (end != std::string_view::npos && end <= from && accept(k, end))
            return core::TSearchMatch{chars[k].Start, end - chars[k].Start};
    }
    return std::nullopt;
}

// The pattern in other case forms, so that folded matches are met often: ASCII
// letters flip case, a character of the table becomes another character that
// folds the same, other bytes stay.
std::string ChangeCase(std::string_view pattern, const core::TCodePage& codePage, std::uint8_t how)
{
    std::string out;
    std::size_t index = 0;
    for (const TChar& c : Characters(pattern, codePage)) {
        const unsigned pick = (how >> (index++ % 8)) & 1;
        if (c.Length == 1 && c.Code < 0x80) {
            const char b = pattern[c.Start];
            out += pick && b >= 'a' && b <= 'z' ? char(b - 32) : !pick && b >= 'A' && b <= 'Z' ? char(b + 32) : b;
            continue;
        }
        const char32_t folded = TableFold(c.Code);
        std::vector<char32_t> same;
        for (const TTableChar& entry : CharTable)
            if (entry.Folded == folded && InCodePage(entry.Code, codePage))
                same.push_back(entry.Code);
        if (!InTable(c.Code) || same.empty())
            out.append(pattern.substr(c.Start, c.Length));
        else
            out += Spelled(same[(how + index) % same.size()], codePage);
    }
    return out;
}

std::string Escaped(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || b == '\\' || b == '"') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Describe(const std::optional<core::TSearchMatch>& match)
{
    if (!match)
        return "none";
    return "{" + std::to_string(match->Start) + ", " + std::to_string(match->Length) + "}";
}

const core::TCodePage& Gbk()
{
    static const auto page = core::TCodePage::ForName("GBK");
    return *page;
}

} // namespace

// Input: an options byte, two bytes of start position, the pattern (its own bytes,
// or a piece of the text in another case), then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const std::uint8_t flags = data[0];
    core::TSearchOptions options;
    options.Down = (flags & 1) != 0;
    options.MatchCase = (flags & 2) != 0;
    options.WholeWord = (flags & 4) != 0;
    const core::TCodePage& codePage = (flags & 8) ? Gbk() : core::TCodePage::Utf8();
    const unsigned fromBytes = (unsigned(data[1]) << 8) | data[2];
    const std::uint8_t patternByte = data[3];
    const std::uint8_t caseByte = data[4];
    const std::string spelled =
        SpelledInTable(std::string_view(reinterpret_cast<const char*>(data + 5), size - 5), codePage);
    std::string_view rest(spelled);

    std::string pattern;
    std::string_view text;
    if (flags & 16) {
        // A piece of the text, so that there is something to find.
        text = rest;
        if (text.empty())
            return 0;
        const std::size_t at = (std::size_t(caseByte) * 257 + patternByte) % text.size();
        pattern = std::string(text.substr(at, 1 + patternByte % 12));
        if (flags & 32)
            pattern = ChangeCase(pattern, codePage, caseByte);
    } else {
        const std::size_t length = std::min<std::size_t>(patternByte % 16, rest.size());
        pattern = std::string(rest.substr(0, length));
        text = rest.substr(length);
    }
    const std::size_t from = fromBytes == 0xFFFF ? std::numeric_limits<std::size_t>::max()
                                                 : fromBytes % (text.size() + 2);

    const auto got = core::FindText(text, from, pattern, options, codePage);
    const auto want = NaiveFind(text, from, pattern, options, codePage);
    const bool same = got.has_value() == want.has_value() &&
                      (!got || (got->Start == want->Start && got->Length == want->Length));
    if (!same) {
        std::fprintf(stderr,
                     "\n*** search mismatch in %s: FindText(\"%s\", %zu, \"%s\", {Down=%d, MatchCase=%d, "
                     "WholeWord=%d}) gave %s, the naive search %s\n",
                     codePage.Name().c_str(), Escaped(text).c_str(), from, Escaped(pattern).c_str(),
                     options.Down, options.MatchCase, options.WholeWord, Describe(got).c_str(),
                     Describe(want).c_str());
        std::abort();
    }
    return 0;
}
