// Fuzz target: the search behind Find Next against a naive search that tries every
// character start in order, in UTF-8 and in GBK, with every combination of the
// options. The naive search folds case and tells word characters by Find's own
// character rules (core/CaseFolding.h) and reads characters as the code page
// does: what it checks is the search itself, its skipping and its boundaries.
#include "core/CaseFolding.h"
#include "core/CodePage.h"
#include "core/Search.h"
#include "core/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <wctype.h>

namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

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

std::optional<core::TSearchMatch> NaiveFind(std::string_view text, std::size_t from, std::string_view pattern,
                                           const core::TSearchOptions& options, const core::TCodePage& codePage)
{
    if (pattern.empty())
        return std::nullopt;
    from = std::min(from, text.size());
    const std::vector<TChar> chars = Characters(text, codePage);
    std::vector<char32_t> wanted;
    for (const TChar& c : Characters(pattern, codePage))
        wanted.push_back(core::FoldCase(c.Code));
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
            if (k >= chars.size() || core::FoldCase(chars[k].Code) != wanted[j])
                return std::string_view::npos;
            end = chars[k].Start + chars[k].Length;
        }
        return end;
    };
    auto wholeWord = [&](std::size_t k, std::size_t end) {
        if (k > 0 && core::IsWordChar(chars[k - 1].Code))
            return false;
        if (end < text.size()) {
            // end is a character start: find its character.
            for (std::size_t j = k; j < chars.size(); ++j)
                if (chars[j].Start == end)
                    return !core::IsWordChar(chars[j].Code);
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

// The pattern in other case forms, so that folded matches are met often: UTF-8
// characters go to upper or lower case, other bytes flip ASCII case.
std::string ChangeCase(std::string_view pattern, const core::TCodePage& codePage, std::uint8_t how)
{
    static const locale_t caseLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    std::size_t index = 0;
    for (const TChar& c : Characters(pattern, codePage)) {
        const bool upper = ((how >> (index++ % 8)) & 1) != 0;
        if (codePage.GetKind() == core::TCodePage::Kind::Utf8 && !IsSurrogate(c.Code) &&
            caseLocale != static_cast<locale_t>(0)) {
            const auto w = static_cast<wint_t>(c.Code);
            core::AppendUtf8(out, static_cast<char32_t>(upper ? towupper_l(w, caseLocale) : towlower_l(w, caseLocale)));
        } else if (c.Length == 1 && c.Code < 0x80) {
            const char b = pattern[c.Start];
            out += upper && b >= 'a' && b <= 'z' ? char(b - 32) : !upper && b >= 'A' && b <= 'Z' ? char(b + 32) : b;
        } else {
            out.append(pattern.substr(c.Start, c.Length));
        }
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
    std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);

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
