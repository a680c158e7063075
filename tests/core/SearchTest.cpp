// Tests of the search behind Find Next: agreement with a plain character-by-character
// reference on random texts for every option, and the cases a user meets: Cyrillic and
// Greek case, whole words, the ends of the range, no wrap-around, bytes that are no
// character, and double-byte text whose bytes look like ASCII.
#include "core/CodePage.h"
#include "core/Search.h"
#include "core/TextBuffer.h"
#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include <wctype.h>

using namespace core;

namespace {

// ---- the reference: decode every character, compare one by one ----

locale_t ReferenceLocale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

char32_t ReferenceFold(char32_t code)
{
    if ((code >= 0xD800 && code <= 0xDFFF) || ReferenceLocale() == static_cast<locale_t>(0))
        return (code >= 'A' && code <= 'Z') ? code + 32 : code;
    return static_cast<char32_t>(
        towlower_l(towupper_l(static_cast<wint_t>(code), ReferenceLocale()), ReferenceLocale()));
}

bool ReferenceWordChar(char32_t code)
{
    if (code == '_')
        return true;
    if ((code >= 0xD800 && code <= 0xDFFF) || ReferenceLocale() == static_cast<locale_t>(0))
        return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
    return iswalnum_l(static_cast<wint_t>(code), ReferenceLocale()) != 0;
}

struct Character {
    std::size_t Start;
    std::size_t Length;
    char32_t Code;
};

std::vector<Character> Characters(std::string_view text, const TCodePage& codePage)
{
    std::vector<Character> characters;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 0;
        const char32_t code = codePage.DecodeChar(text.substr(pos), &length);
        characters.push_back({pos, length, code});
        pos += length;
    }
    return characters;
}

std::optional<TSearchMatch> ReferenceFind(std::string_view text, std::size_t from,
                                         std::string_view pattern, const TSearchOptions& options,
                                         const TCodePage& codePage)
{
    if (pattern.empty())
        return std::nullopt;
    const auto chars = Characters(text, codePage);
    const auto patternChars = Characters(pattern, codePage);
    std::optional<TSearchMatch> best;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // Try a match starting at character i.
        std::size_t end = 0;
        std::size_t next = i;
        if (options.MatchCase) {
            if (text.substr(chars[i].Start, pattern.size()) != pattern)
                continue;
            end = chars[i].Start + pattern.size();
            while (next < chars.size() && chars[next].Start < end)
                ++next;
            if (next < chars.size() ? chars[next].Start != end : end != text.size())
                continue;   // the match would end inside a character
        } else {
            bool same = true;
            for (const auto& p : patternChars) {
                if (next >= chars.size() || ReferenceFold(chars[next].Code) != ReferenceFold(p.Code)) {
                    same = false;
                    break;
                }
                ++next;
            }
            if (!same)
                continue;
            end = next < chars.size() ? chars[next].Start : text.size();
        }
        if (options.WholeWord
            && ((i > 0 && ReferenceWordChar(chars[i - 1].Code))
                || (next < chars.size() && ReferenceWordChar(chars[next].Code))))
            continue;
        const TSearchMatch match{chars[i].Start, end - chars[i].Start};
        if (options.Down) {
            if (match.Start >= from)
                return match;
        } else if (end <= from) {
            best = match;
        }
    }
    return best;
}

std::string Describe(std::string_view bytes)
{
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 32 && byte < 127) {
            out += ch;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

std::string Describe(const std::optional<TSearchMatch>& match)
{
    return match ? std::to_string(match->Start) + "+" + std::to_string(match->Length) : "none";
}

// Compares the search with the reference over random texts built from pieces that
// exercise case forms of different lengths, bytes that are no character and words.
// The same text is also searched where a buffer keeps it, in blocks of a few bytes,
// so that nearly every match and every character around one crosses a boundary.
void CompareWithReference(const TCodePage& codePage, const std::vector<std::string>& pieces,
                          unsigned seed, int fewestPatternPieces = 1, int textPieces = 24)
{
    std::mt19937 random(seed);
    const auto build = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += pieces[random() % pieces.size()];
        return text;
    };
    for (int round = 0; round < 1500; ++round) {
        const std::string text = build(static_cast<int>(random() % textPieces));
        std::string pattern;
        if (round % 3 == 0 && !text.empty()) {
            // A slice of the text itself, possibly cut inside characters.
            const std::size_t start = random() % text.size();
            pattern = text.substr(start, 1 + random() % 4);
        } else {
            pattern = build(fewestPatternPieces + static_cast<int>(random() % 3));
        }
        const std::size_t from = random() % (text.size() + 2);
        TTextBuffer buffer(codePage, TTextBuffer::DefaultCapacity, 3 + round % 5);
        buffer.SetText(text);
        ASSERT_EQ(buffer.Text(), text);
        for (int flags = 0; flags < 8; ++flags) {
            const TSearchOptions options{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
            const auto got = FindText(text, from, pattern, options, codePage);
            const auto want = ReferenceFind(text, from, pattern, options, codePage);
            ASSERT_EQ(Describe(got), Describe(want))
                << codePage.Name() << " text \"" << Describe(text) << "\" pattern \""
                << Describe(pattern) << "\" from " << from << " down " << options.Down
                << " case " << options.MatchCase << " word " << options.WholeWord;
            ASSERT_EQ(Describe(FindText(buffer, from, pattern, options)), Describe(want))
                << "in blocks: " << codePage.Name() << " text \"" << Describe(text) << "\" pattern \""
                << Describe(pattern) << "\" from " << from << " down " << options.Down
                << " case " << options.MatchCase << " word " << options.WholeWord;
        }
    }
}

TSearchOptions Options(bool down, bool matchCase, bool wholeWord)
{
    return TSearchOptions{down, matchCase, wholeWord};
}

struct Case {
    std::string Text;
    std::size_t From;
    std::string Pattern;
    TSearchOptions Options;
    std::optional<TSearchMatch> Expected;
};

void Check(const std::vector<Case>& cases, const TCodePage& codePage)
{
    for (const auto& c : cases) {
        EXPECT_EQ(Describe(FindText(c.Text, c.From, c.Pattern, c.Options, codePage)),
                  Describe(c.Expected))
            << "text \"" << Describe(c.Text) << "\" pattern \"" << Describe(c.Pattern)
            << "\" from " << c.From << " down " << c.Options.Down << " case "
            << c.Options.MatchCase << " word " << c.Options.WholeWord;
    }
}

const std::optional<TSearchMatch> None;
std::optional<TSearchMatch> At(std::size_t start, std::size_t length)
{
    return TSearchMatch{start, length};
}

} // namespace

TEST(FindText, AgreesWithACharacterByCharacterSearchInUtf8)
{
    CompareWithReference(TCodePage::Utf8(),
                         {"a", "A", "b", "B", "s", "S", "\xC5\xBF" /* long s */,
                          "k", "\xE2\x84\xAA" /* Kelvin sign */, "i", "I", "\xC4\xB1" /* dotless i */,
                          "\xD1\x8F", "\xD0\xAF", "\xCF\x82", "\xCF\x83", "\xCE\xA3", "_", "1",
                          " ", "\r\n", "\xE2\x84" /* cut short */, "\x80", "\xFF",
                          "\xC3\xA9", "\xC3\x89"},
                         1);
}

// Patterns long enough to be skipped through by pairs of bytes, whose case forms
// differ in length, in texts long enough to skip far.
TEST(FindText, AgreesWithACharacterByCharacterSearchForLongerPatternsInUtf8)
{
    CompareWithReference(TCodePage::Utf8(),
                         {"s", "S", "\xC5\xBF" /* long s */, "k", "K", "\xE2\x84\xAA" /* Kelvin sign */,
                          "i", "\xC4\xB0" /* dotted I */, "\xC4\xB1" /* dotless i */, "\xC3\x9F" /* sharp s */,
                          "\xE1\xBA\x9E" /* capital sharp s */, "\xD0\xB2", "\xD0\x92",
                          "\xE1\xB2\x80" /* rounded ve */, "\xCF\x82", "\xCF\x83", "\xCE\xA3", "\xD7\xA9",
                          "\xE4\xB8\xAD", " ", "_", "\xE2\x84" /* cut short */, "\x80", "ab", "\xD0\xBF\xD1\x80"},
                         4, 3, 160);
}

TEST(FindText, AgreesWithACharacterByCharacterSearchInASingleByteSet)
{
    const auto cp1251 = TCodePage::ForName("CP1251");
    CompareWithReference(*cp1251,
                         {"a", "A", "b", "B", "\xC0", "\xE0", "\xA8", "\xB8", "\xDF", "\xFF",
                          "_", "7", " ", "\r\n", "\x98"},
                         2);
}

TEST(FindText, AgreesWithACharacterByCharacterSearchInADoubleByteSet)
{
    const auto gbk = TCodePage::ForName("GBK");
    CompareWithReference(*gbk,
                         {"a", "A", "b", "\x81\x41" /* trail byte 'A' */, "\x81\x61",
                          "\xD6\xD0", "\xCE\xC4", "\xA3\xC1" /* fullwidth A */,
                          "\xA3\xE1" /* fullwidth a */, "\xA6\xB2", "\xA6\xD2", "\xA7\xA1",
                          "\xA7\xD1", "_", " ", "\r\n", "\x81"},
                         3);
}

TEST(FindText, FoldsCyrillicGreekAndLatinCaseButMatchCaseDoesNot)
{
    const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";   // Привет
    const std::string PRIVET = "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2";   // ПРИВЕТ
    const std::string text = "x " + privet + " y";
    const std::string odos = "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3";                     // ΟΔΟΣ
    const std::string final = "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82";                    // οδος
    Check({
              {text, 0, PRIVET, Options(true, false, false), At(2, 12)},
              {text, 0, PRIVET, Options(true, true, false), None},
              {text, text.size(), PRIVET, Options(false, false, false), At(2, 12)},
              {odos, 0, final, Options(true, false, false), At(0, 8)},
              {final, 0, odos, Options(true, false, false), At(0, 8)},
              // Forms of different lengths: the match's length is counted in the text.
              {"\xE2\x84\xAA" "elvin", 0, "KELVIN", Options(true, false, false), At(0, 8)},
              {"Kelvin", 0, "\xE2\x84\xAA" "elvin", Options(true, false, false), At(0, 6)},
              {"mi\xC5\xBF" "t", 0, "MIST", Options(true, false, false), At(0, 5)},
              {"\xC3\x89t\xC3\xA9", 0, "\xC3\xA9T\xC3\x89", Options(true, false, false), At(0, 5)},
          },
          TCodePage::Utf8());
}

// In long ASCII text a pattern of ASCII is first looked for by its ASCII forms;
// case forms beyond ASCII must still be found there, wherever they stand in the
// match, and ASCII bytes that only look alike with the case bit must not match.
TEST(FindText, FindsCaseFormsBeyondAsciiInsideLongAsciiText)
{
    const std::string pad(37, 'q');
    const std::string longS = "\xC5\xBF", kelvin = "\xE2\x84\xAA", dotless = "\xC4\xB1";
    Check({
              {pad + longS + "entimental" + pad, 0, "SENTIMENTAL", Options(true, false, false), At(37, 12)},
              {pad + "sent" + dotless + "mental" + pad, 0, "sentimental", Options(true, false, false), At(37, 12)},
              {pad + "wor" + kelvin + pad, 0, "work", Options(true, false, false), At(37, 6)},
              {pad + kelvin + "k" + pad + "kk", 0, "kk", Options(true, false, false), At(37, 4)},
              {pad + "wor" + kelvin + pad, 0, "work", Options(true, true, false), None},
              // '@' and '`' differ only in the case bit, and are no letters.
              {pad + "`x" + pad + "@x", 0, "@X", Options(true, false, false), At(76, 2)},
              {pad + "[]" + pad, 0, "{}", Options(true, false, false), None},
          },
          TCodePage::Utf8());
}

TEST(FindText, FindsWholeWordsOnly)
{
    // кот inside котик is no whole word; the one after the space is.
    const std::string kot = "\xD0\xBA\xD0\xBE\xD1\x82";
    const std::string kotik = kot + "\xD0\xB8\xD0\xBA";
    Check({
              {"concat cat_ cat9 _cat (cat)", 0, "cat", Options(true, false, true), At(23, 3)},
              {"concat cat_ cat9 _cat (cat)", 0, "cat", Options(true, false, false), At(3, 3)},
              {"concat cat_ cat9 _cat (cat)", 27, "cat", Options(false, true, true), At(23, 3)},
              {"concat cat_ cat9 _cat (cat)", 22, "cat", Options(false, true, true), None},
              {kotik + " " + kot, 0, kot, Options(true, false, true), At(11, 6)},
              {"cat", 0, "CAT", Options(true, false, true), At(0, 3)},
              // A byte that is no character is no letter either.
              {"\xFF" "cat\xFF", 0, "cat", Options(true, true, true), At(1, 3)},
              // The word test looks at the characters around the match, not inside it.
              {"a b", 0, "a b", Options(true, true, true), At(0, 3)},
          },
          TCodePage::Utf8());
}

TEST(FindText, SearchesFromTheGivenPlaceWithoutWrappingAround)
{
    const auto down = Options(true, true, false);
    const auto up = Options(false, true, false);
    const auto upFolded = Options(false, false, false);
    Check({
              {"abcabc", 0, "abc", down, At(0, 3)},
              {"abcabc", 3, "abc", down, At(3, 3)},
              {"abcabc", 4, "abc", down, None},          // no wrap to the start
              {"abcabc", 6, "abc", down, None},
              {"abcabc", 99, "abc", down, None},
              {"abcabc", 6, "abc", up, At(3, 3)},
              {"abcabc", 5, "abc", up, At(0, 3)},        // the later one ends after from
              {"abcabc", 3, "abc", up, At(0, 3)},        // ending exactly at from counts
              {"abcabc", 2, "abc", up, None},            // no wrap to the end
              {"abcabc", 99, "ABC", upFolded, At(3, 3)},
              {"abcabc", 5, "ABC", upFolded, At(0, 3)},
              {"aaaa", 4, "aa", up, At(2, 2)},
              {"aaaa", 1, "aa", down, At(1, 2)},
              {"abc", 0, "", down, None},
              {"abc", 3, "", up, None},
              {"", 0, "a", down, None},
              {"", 0, "a", upFolded, None},
              {"ab", 0, "abc", down, None},
          },
          TCodePage::Utf8());
}

TEST(FindText, MatchesBytesThatAreNoCharacterOnlyWhereTheyStandAlone)
{
    // The first E2 begins the euro sign; only the last one is a character of its own.
    const std::string text = "\xE2\x82\xAC \xE2";
    Check({
              {text, 0, "\xE2", Options(true, true, false), At(4, 1)},
              {text, 0, "\xE2", Options(true, false, false), At(4, 1)},
              {text, 5, "\xE2", Options(false, true, false), At(4, 1)},
              {text, 4, "\xE2", Options(false, false, false), None},
              // The tail of a character is not a place to start.
              {text, 0, "\x82\xAC", Options(true, true, false), None},
              {text, 0, "\x82\xAC", Options(true, false, false), None},
              {"\xE2\x82\xAC", 0, "\xE2\x82\xAC", Options(true, false, false), At(0, 3)},
          },
          TCodePage::Utf8());
}

TEST(FindText, NeverMatchesAcrossTheCharactersOfADoubleByteSet)
{
    const auto gbk = TCodePage::ForName("GBK");
    // 中文 is D6 D0 CE C4: "D0 CE" is in the bytes but is no character sequence.
    const std::string zhongwen = "\xD6\xD0\xCE\xC4";
    // 丄 is 81 41: its second byte looks like "A".
    const std::string trailA = "\x81\x41";
    Check({
              {zhongwen, 0, "\xD0\xCE", Options(true, true, false), None},
              {zhongwen, 0, "\xD0\xCE", Options(true, false, false), None},
              {zhongwen, 4, "\xD0\xCE", Options(false, true, false), None},
              {zhongwen, 0, "\xCE\xC4", Options(true, true, false), At(2, 2)},
              {trailA + "A", 0, "A", Options(true, true, false), At(2, 1)},
              {trailA + "A", 0, "a", Options(true, false, false), At(2, 1)},
              {trailA + "A", 3, "a", Options(false, false, false), At(2, 1)},
              {trailA + trailA, 0, "A", Options(true, false, false), None},
              {trailA + trailA, 4, "\x41\x81", Options(false, true, false), None},
              // Fullwidth Ａ and ａ are case forms of each other.
              {"x\xA3\xC1", 0, "\xA3\xE1", Options(true, false, false), At(1, 2)},
              {"x\xA3\xC1", 0, "\xA3\xE1", Options(true, true, false), None},
          },
          *gbk);
}

// ---- Find with Match case off over every script, in one pass ----

namespace {

// The plain reference: fold the whole text and the pattern, then look for the one in
// the other; a match must not touch a word character on either side when whole
// words are asked for.
std::optional<TSearchMatch> FoldThenSearch(std::string_view text, std::size_t from, std::string_view pattern,
                                           const TSearchOptions& options)
{
    const auto& utf8 = TCodePage::Utf8();
    const auto chars = Characters(text, utf8);
    std::vector<char32_t> folded, foldedPattern;
    for (const auto& c : chars)
        folded.push_back(ReferenceFold(c.Code));
    for (const auto& c : Characters(pattern, utf8))
        foldedPattern.push_back(ReferenceFold(c.Code));
    std::optional<TSearchMatch> found;
    for (auto it = folded.begin();; ++it) {
        it = std::search(it, folded.end(), foldedPattern.begin(), foldedPattern.end());
        if (it == folded.end() || foldedPattern.empty())
            return found;
        const auto first = static_cast<std::size_t>(it - folded.begin());
        const std::size_t last = first + foldedPattern.size();   // the character after the match
        const std::size_t start = chars[first].Start;
        const std::size_t end = last < chars.size() ? chars[last].Start : text.size();
        if (options.WholeWord
            && ((first > 0 && ReferenceWordChar(chars[first - 1].Code))
                || (last < chars.size() && ReferenceWordChar(chars[last].Code))))
            continue;
        if (options.Down && start >= from)
            return TSearchMatch{start, end - start};
        if (!options.Down && end <= from)
            found = TSearchMatch{start, end - start};
    }
}

// Text of one script, long enough that the search crosses many sixteen-byte
// stretches holding bytes beyond ASCII before it reaches the one match.
std::string Filler(std::string_view sentence, std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += sentence;
    return text;
}

const std::string Russian = "\xD1\x81\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 "
                            "\xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 \xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 "
                            "\xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA, \xD0\xB4\xD0\xB0 \xD0\xB2\xD1\x8B\xD0\xBF"
                            "\xD0\xB5\xD0\xB9 \xD1\x87\xD0\xB0\xD1\x8E. ";   // съешь же ещё этих мягких булок, да выпей чаю.
const std::string Greek = "\xCE\xBE\xCE\xB5\xCF\x83\xCE\xBA\xCE\xB5\xCF\x80\xCE\xAC\xCE\xB6\xCF\x89 \xCF\x84\xCE\xB7\xCE\xBD "
                          "\xCF\x88\xCF\x85\xCF\x87\xCE\xBF\xCF\x86\xCE\xB8\xCF\x8C\xCF\x81\xCE\xB1 "
                          "\xCE\xB2\xCE\xB4\xCE\xB5\xCE\xBB\xCF\x85\xCE\xB3\xCE\xBC\xCE\xAF\xCE\xB1\xCF\x82. ";   // ξεσκεπάζω την ψυχοφθόρα βδελυγμίας.
const std::string Hebrew = "\xD7\x93\xD7\x92 \xD7\xA1\xD7\xA7\xD7\xA8\xD7\x9F \xD7\xA9\xD7\x98 \xD7\x91\xD7\x99\xD7\x9D "
                           "\xD7\x9E\xD7\x90\xD7\x95\xD7\x9B\xD7\x96\xD7\x91. ";   // דג סקרן שט בים מאוכזב.
const std::string Arabic = "\xD9\x86\xD8\xB5 \xD8\xAD\xD9\x83\xD9\x8A\xD9\x85 \xD9\x84\xD9\x87 \xD8\xB3\xD8\xB1 "
                           "\xD9\x82\xD8\xA7\xD8\xB7\xD8\xB9\xD8\x8C ";   // نص حكيم له سر قاطع،
const std::string Cjk = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99"
                        "\xE3\x80\x82\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xA8\xE4\xBB\xAE\xE5\x90\x8D\xE3\x80\x82";   // 日本語の文章です。漢字と仮名。
const std::string Hindi = "\xE0\xA4\xAF\xE0\xA4\xB9 \xE0\xA4\x8F\xE0\xA4\x95 \xE0\xA4\xB5\xE0\xA4\xBE\xE0\xA4\x95\xE0\xA5\x8D"
                          "\xE0\xA4\xAF \xE0\xA4\xB9\xE0\xA5\x88\xE0\xA5\xA4 ";   // यह एक वाक्य है।
const std::string Thai = "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"
                         "\xE0\xB8\x87\xE0\xB9\x88\xE0\xB8\xB2\xE0\xB8\xA2 ";   // ภาษาไทยง่าย

struct TFoldedCase {
    const char* Kind;
    std::string Filler;     // the script around the match
    std::string Pattern;
    std::string Match;      // how the match is spelled in the text
};

std::vector<TFoldedCase> FoldedCases()
{
    const std::string longS = "\xC5\xBF", kelvin = "\xE2\x84\xAA", dotless = "\xC4\xB1", dotted = "\xC4\xB0";
    return {
        {"ASCII with k, s, i in Russian", Russian, "Skirmish", longS + kelvin + dotless + "rmi" + longS + "h"},
        {"ASCII with k, s, i in CJK", Cjk, "skirmish", "SKIRMISH"},
        {"ASCII with k, s, i in Greek", Greek, "KISS", kelvin + dotted + longS + "s"},
        {"ASCII without k, s, i in Russian", Russian, "Power", "pOWER"},
        {"ASCII without k, s, i in Hebrew", Hebrew, "lamp", "LAMP"},
        {"sharp s", Greek, "Stra\xC3\x9F" "e", "STRA\xE1\xBA\x9E" "E"},
        {"capital sharp s", Russian, "STRA\xE1\xBA\x9E" "E", "stra\xC3\x9F" "e"},
        {"the Kelvin sign itself", Russian, kelvin + "elvin", "KELVIN"},
        {"Turkish dotted i", Arabic, dotted + "stanbul", "istanbul"},
        {"Turkish dotless i", Russian, "d" + dotless + "yar", "DIYAR"},
        {"final sigma", Greek, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        {"final sigma in the pattern", Greek, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
        {"Cyrillic", Russian, "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2",
         "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},   // ПРИВЕТ, привет
        {"Greek", Greek, "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1",
         "\xCE\x91\xCE\x98\xCE\x89\xCE\x9D\xCE\x91"},   // Αθήνα, ΑΘΉΝΑ
        // The skip reads its window by pairs below ten bytes and by fours from ten on
        // where no pair of its bytes holds two characters, from sixteen on elsewhere.
        {"Cyrillic, ten bytes", Russian, "\xD0\x9E\xD0\x91\xD0\xAA\xD0\x81\xD0\x9C",
         "\xD0\xBE\xD0\xB1\xD1\x8A\xD1\x91\xD0\xBC"},   // ОБЪЁМ, объём
        {"ASCII and Cyrillic, nine bytes at the shortest", Russian, "s\xD1\x89\xD1\x83\xD0\xBA\xD0\xB0",
         longS + "\xD0\xA9\xD0\xA3\xD0\x9A\xD0\x90"},   // sщука, ſЩУКА
        {"ASCII and Cyrillic, ten bytes at the shortest", Russian, "ks\xD0\xBE\xD0\xB1\xD1\x8A\xD1\x91",
         kelvin + longS + "\xD0\x9E\xD0\x91\xD0\xAA\xD0\x81"},   // ksобъё, KſОБЪЁ
        {"ASCII, Cyrillic and a sign, two bytes a character", Russian,
         "k\xD0\xBE\xD0\xB1\xD1\x8A\xD1\x91\xE2\x82\xAC",
         kelvin + "\xD0\x9E\xD0\x91\xD0\xAA\xD0\x81\xE2\x82\xAC"},   // kобъё€, KОБЪЁ€
        {"ASCII, fifteen bytes", Russian, "Skirmishes here", "sKIRMISHES HERE"},
        {"ASCII, sixteen bytes", Russian, "Skirmishes there", longS + "KIRMI" + longS + "HE" + longS + " THERE"},
        {"Hebrew", Hebrew, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},   // שלום
        {"Arabic", Arabic, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},   // سلام
        {"CJK", Cjk, "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},   // 中文
        {"Hindi", Hindi, "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"},   // नमस्ते
        {"Thai", Thai, "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5",
         "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"},   // สวัสดี
        {"kana", Cjk, "\xE3\x81\x8B\xE3\x81\xAA\xE3\x81\xA7", "\xE3\x81\x8B\xE3\x81\xAA\xE3\x81\xA7"},   // かなで
    };
}

// The most bytes a search may look at: a few times the text (these look at one and
// a half times it at most). A search that scans ahead through the rest of the text
// from every stretch it works on looks at fifteen times the text here.
std::size_t LookBound(std::string_view text, std::string_view pattern)
{
    return 3 * text.size() + 64 * pattern.size();
}

} // namespace

// Each pattern kind is found once in a few kilobytes of its script, as a word of
// its own and glued into a word (which whole words must not find), down from the
// start and up from the end, over one string and over a buffer of small blocks;
// with case, the same searches find the match only where it is spelled as the
// pattern is.
TEST(FindText, FoldedFindAgreesWithFoldingBothInOnePassOverEveryScript)
{
    if (ReferenceLocale() == static_cast<locale_t>(0))
        GTEST_SKIP() << "no C.UTF-8 locale: Find folds ASCII only";
    for (const TFoldedCase& c : FoldedCases()) {
        for (const bool glued : {false, true}) {
            const std::string before = Filler(c.Filler, 3000), after = Filler(c.Filler, 3000);
            const std::string text = before + (glued ? "x" : " ") + c.Match + (glued ? "_ " : " ") + after;
            TTextBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, 512);
            buffer.SetText(text);
            // With case too, against the character-by-character reference: the same
            // text, searched as bytes.
            for (int flags = 0; flags < 8; ++flags) {
                const TSearchOptions options{(flags & 1) != 0, (flags & 4) != 0, (flags & 2) != 0};
                const std::size_t from = options.Down ? 0 : text.size();
                const auto want = options.MatchCase ? ReferenceFind(text, from, c.Pattern, options, TCodePage::Utf8())
                                                    : FoldThenSearch(text, from, c.Pattern, options);
                if (!options.MatchCase) {
                    ASSERT_EQ(want.has_value(), !(glued && options.WholeWord)) << c.Kind << ": the reference";
                }
                const std::string label = std::string(c.Kind) + (glued ? ", glued" : ", alone")
                                          + (options.Down ? ", down" : ", up")
                                          + (options.WholeWord ? ", whole word" : "")
                                          + (options.MatchCase ? ", with case" : "");
                TSearchCost cost;
                EXPECT_EQ(Describe(FindText(text, from, c.Pattern, options, TCodePage::Utf8(), &cost)),
                          Describe(want))
                    << label;
                EXPECT_LE(cost.BytesLooked, LookBound(text, c.Pattern)) << label << ", text of " << text.size();
                TSearchCost bufferCost;
                EXPECT_EQ(Describe(FindText(buffer, from, c.Pattern, options, &bufferCost)), Describe(want))
                    << label << ", in blocks";
                EXPECT_LE(bufferCost.BytesLooked, LookBound(text, c.Pattern))
                    << label << ", in blocks, text of " << text.size();
                // The search has looked at the text before it found anything, at
                // least a byte for every length of the pattern it moved on.
                EXPECT_GE(cost.BytesLooked, (options.Down ? before.size() : after.size()) / c.Pattern.size())
                    << label;
            }
        }
    }
}

// The skip by grams moves its window by up to its whole length at a time, and
// makes several such moves with one test. A match is found at every place it can
// stand against those moves, down and up, for windows read by pairs and by fours.
// The text around it holds every letter of the pattern but never two of its letters
// in a row, so that the filter finds a candidate every few bytes and the search
// chooses the skip for the rest of the stretch after its first two kilobytes.
TEST(FindText, FindsFoldedPatternsAtEveryPlaceTheSkipCanMoveOver)
{
    if (ReferenceLocale() == static_cast<locale_t>(0))
        GTEST_SKIP() << "no C.UTF-8 locale: Find folds ASCII only";
    struct TSkipCase {
        std::string Pattern, Match, Filler;
    };
    const std::vector<TSkipCase> cases = {
        // Ten bytes of ASCII, read by pairs.
        {"Skirmishes", "\xC5\xBFKIRMISHES", "si ekmr hmke ri "},
        // ОБЪЁМ, ten bytes read by fours, spelled объём, among мо бо мъ ёё.
        {"\xD0\x9E\xD0\x91\xD0\xAA\xD0\x81\xD0\x9C", "\xD0\xBE\xD0\xB1\xD1\x8A\xD1\x91\xD0\xBC",
         "\xD0\xBC\xD0\xBE \xD0\xB1\xD0\xBE \xD0\xBC\xD1\x8A \xD1\x91\xD1\x91 "},
    };
    for (const TSkipCase& c : cases) {
        const std::string before = Filler(c.Filler, 4000), after = Filler(c.Filler, 4000);
        for (std::size_t shift = 0; shift <= 2 * c.Pattern.size() + 2; ++shift) {
            const std::string text = before + std::string(shift + 1, ' ') + c.Match + " " + after;
            for (const bool down : {true, false}) {
                const TSearchOptions options{down, false, false};
                const std::size_t from = down ? 0 : text.size();
                const auto want = FoldThenSearch(text, from, c.Pattern, options);
                ASSERT_TRUE(want.has_value()) << c.Pattern << ": the reference";
                EXPECT_EQ(Describe(FindText(text, from, c.Pattern, options, TCodePage::Utf8())), Describe(want))
                    << c.Pattern << " after " << shift << " spaces, " << (down ? "down" : "up");
            }
        }
    }
}

// The filter for ASCII patterns tests sixty-four or sixteen places at a time and
// leaves to the general filter only the places near the first bytes of a Kelvin
// sign, a long s or a Turkish i. A match spelled with one is found wherever it
// stands against those blocks, up to the last bytes of the text, down and up,
// among bytes that begin other characters the same way (№ is E2 84 96, ž C5 BE)
// and lone case forms that start no match; over one string and over blocks.
TEST(FindText, FindsAsciiPatternsSpelledBeyondAsciiWhereverTheyStand)
{
    if (ReferenceLocale() == static_cast<locale_t>(0))
        GTEST_SKIP() << "no C.UTF-8 locale: Find folds ASCII only";
    const std::string longS = "\xC5\xBF", kelvin = "\xE2\x84\xAA", dotless = "\xC4\xB1";
    const std::string numero = "\xE2\x84\x96", zcaron = "\xC5\xBE";
    struct TSpelling {
        std::string Pattern, Match;
    };
    const std::vector<TSpelling> spellings = {
        {"qkiss", "Q" + kelvin + "I" + longS + "s"},
        {"kiss", kelvin + "iss"},
        {"kiss", "KIS" + longS},
        {"miss", "m" + dotless + "ss"},
        {"kiss", "KISS"},
    };
    const std::vector<std::string> fillers = {
        Russian,
        "the quick brown fox jumps over the lazy dog ",
        "ki " + numero + " 5 " + zcaron + "s " + kelvin + " \xE2\x80\x94 " + longS + "k ",
    };
    for (const TSpelling& spelling : spellings) {
        for (const std::string& filler : fillers) {
            // The match at every place of the first 150 bytes, then at every place of
            // the last 40 (the rest of the text after it shortened byte by byte).
            for (int sweep = 0; sweep < 2; ++sweep) {
                for (std::size_t shift = 0; shift < (sweep == 0 ? 150u : 40u); ++shift) {
                    // Cut at character starts, as a text holds them.
                    const auto cut = [](const std::string& text, std::size_t bytes) {
                        while (bytes > 0 && bytes < text.size()
                               && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
                            --bytes;
                        return text.substr(0, bytes);
                    };
                    const std::string before = cut(Filler(filler, 700), sweep == 0 ? shift : 700);
                    const std::string after = cut(Filler(filler, 700), sweep == 0 ? 700 : shift);
                    const std::string text = before + " " + spelling.Match + " " + after;
                    TTextBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, 512);
                    buffer.SetText(text);
                    for (int flags = 0; flags < 4; ++flags) {
                        const TSearchOptions options{(flags & 1) != 0, false, (flags & 2) != 0};
                        const std::size_t from = options.Down ? 0 : text.size();
                        const auto want = FoldThenSearch(text, from, spelling.Pattern, options);
                        ASSERT_TRUE(want.has_value()) << "the reference";
                        const std::string label = spelling.Pattern + " spelled " + Describe(spelling.Match)
                                                  + " after " + std::to_string(before.size()) + " bytes and before "
                                                  + std::to_string(after.size()) + (options.Down ? ", down" : ", up")
                                                  + (options.WholeWord ? ", whole word" : "");
                        TSearchCost cost;
                        ASSERT_EQ(Describe(FindText(text, from, spelling.Pattern, options, TCodePage::Utf8(), &cost)),
                                  Describe(want))
                            << label;
                        EXPECT_LE(cost.BytesLooked, LookBound(text, spelling.Pattern)) << label;
                        TSearchCost bufferCost;
                        ASSERT_EQ(Describe(FindText(buffer, from, spelling.Pattern, options, &bufferCost)),
                                  Describe(want))
                            << label << ", in blocks";
                        EXPECT_LE(bufferCost.BytesLooked, LookBound(text, spelling.Pattern)) << label << ", in blocks";
                    }
                }
            }
        }
    }
}

// In long texts where the lead bytes of those case forms are frequent (E2 before
// dashes, symbols and emoji; C4 and C5 before Polish letters), the ASCII filter
// also compares the byte after them: a match spelled with a Kelvin sign or a long
// s is still found wherever it stands, among characters that begin the same way.
TEST(FindText, FindsAsciiPatternsSpelledBeyondAsciiInLongTextsOfTheirLeadBytes)
{
    if (ReferenceLocale() == static_cast<locale_t>(0))
        GTEST_SKIP() << "no C.UTF-8 locale: Find folds ASCII only";
    const std::string longS = "\xC5\xBF", kelvin = "\xE2\x84\xAA";
    const std::vector<std::string> fillers = {
        // — № ✨: E2 80 94, E2 84 96, E2 9C A8.
        "ki \xE2\x80\x94 \xE2\x84\x96 5 \xE2\x9C\xA8 sk ",
        // są łódź, żółć: C4 85, C5 82, C5 BC.
        "s\xC4\x85 \xC5\x82\xC3\xB3" "d\xC5\xBA, \xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 ",
    };
    const std::vector<std::string> matches = {"Q" + kelvin + "I" + longS + "s", "q" + kelvin + "ISS", "qki" + longS + "S", "QKISS"};
    for (const std::string& filler : fillers) {
        const std::string base = Filler(filler, 70000);
        for (const std::string& match : matches) {
            for (std::size_t shift = 0; shift < 20; ++shift) {
                const std::size_t at = base.size() / 2 + shift * filler.size() / 7;
                std::size_t place = at;
                while ((static_cast<unsigned char>(base[place]) & 0xC0) == 0x80)
                    ++place;
                const std::string text = base.substr(0, place) + " " + match + " " + base.substr(place);
                for (int flags = 0; flags < 4; ++flags) {
                    const TSearchOptions options{(flags & 1) != 0, false, (flags & 2) != 0};
                    const std::size_t from = options.Down ? 0 : text.size();
                    const auto want = FoldThenSearch(text, from, "qkiss", options);
                    ASSERT_TRUE(want.has_value()) << "the reference";
                    const std::string label = "qkiss spelled " + Describe(match) + " at " + std::to_string(place)
                                              + (options.Down ? ", down" : ", up")
                                              + (options.WholeWord ? ", whole word" : "");
                    TSearchCost cost;
                    ASSERT_EQ(Describe(FindText(text, from, "qkiss", options, TCodePage::Utf8(), &cost)),
                              Describe(want))
                        << label;
                    EXPECT_LE(cost.BytesLooked, LookBound(text, "qkiss")) << label;
                }
            }
        }
    }
}

// Long texts of one script (or of ASCII) made of a few of its letters, so that the
// lead bytes of the pattern's characters stand at nearly every place and its other
// bytes at many places where it is not: the pattern found many times, once, or
// nowhere, from the ends and from places between, with and without case and whole
// words, over one string and over a buffer of blocks. The texts are long enough
// that the search with case chooses the bytes it compares first from a sample.
TEST(FindText, FindsPatternsOfScriptsThatShareTheirLeadBytesInLongTexts)
{
    if (ReferenceLocale() == static_cast<locale_t>(0))
        GTEST_SKIP() << "no C.UTF-8 locale: Find folds ASCII only";
    struct TScriptLetters {
        const char* Kind;
        std::vector<char32_t> Letters;   // the last is kept out of the text
    };
    const std::vector<TScriptLetters> scripts = {
        {"Thai", {0xE01, 0xE02, 0xE04, 0xE07, 0xE19, 0xE21, 0xE32, 0xE40, 0xE2D}},
        {"Hindi", {0x915, 0x916, 0x917, 0x928, 0x92E, 0x93E, 0x93F, 0x94D, 0x939}},
        {"kana", {0x3042, 0x3044, 0x3046, 0x304B, 0x306A, 0x306E, 0x3067, 0x30AB, 0x3093}},
        {"ASCII", {'a', 'e', 't', 'o', 'n', 's', 'h', 'r', 'q'}},
    };
    std::mt19937 random(29);
    for (const TScriptLetters& script : scripts) {
        std::vector<std::string> letters;
        for (const char32_t code : script.Letters) {
            std::string letter;
            AppendUtf8(letter, code);
            letters.push_back(letter);
        }
        const std::size_t kept = letters.size() - 1;
        std::string text;
        while (text.size() < 200000)
            text += random() % 5 == 0 ? std::string(" ") : letters[random() % kept];
        const std::string frequent = letters[0] + letters[1] + letters[2];
        const std::string once = letters[kept] + letters[3] + letters[4];
        const std::string nowhere = letters[5] + letters[kept] + letters[kept];
        // The rare pattern, a word of its own, somewhere in the middle.
        std::size_t at = text.size() / 3 + random() % (text.size() / 3);
        while ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
        text.insert(at, " " + once + " ");
        TTextBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, 4096);
        buffer.SetText(text);
        for (const std::string& pattern : {frequent, once, nowhere}) {
            std::vector<std::size_t> froms = {0, text.size()};
            for (int k = 0; k < 3; ++k)
                froms.push_back(random() % text.size());
            for (const std::size_t from : froms) {
                for (int flags = 0; flags < 8; ++flags) {
                    const TSearchOptions options{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
                    const auto want = ReferenceFind(text, from, pattern, options, TCodePage::Utf8());
                    const std::string label = std::string(script.Kind) + " pattern \"" + Describe(pattern)
                                              + "\" from " + std::to_string(from)
                                              + (options.Down ? ", down" : ", up")
                                              + (options.MatchCase ? ", with case" : "")
                                              + (options.WholeWord ? ", whole word" : "");
                    if (pattern == once) {
                        ASSERT_TRUE(want.has_value() || (options.Down ? from > at + 1 : from < at + 1 + once.size()))
                            << label << ": the reference";
                    }
                    TSearchCost cost;
                    EXPECT_EQ(Describe(FindText(text, from, pattern, options, TCodePage::Utf8(), &cost)),
                              Describe(want))
                        << label;
                    EXPECT_LE(cost.BytesLooked, LookBound(text, pattern)) << label;
                    TSearchCost bufferCost;
                    EXPECT_EQ(Describe(FindText(buffer, from, pattern, options, &bufferCost)), Describe(want))
                        << label << ", in blocks";
                    EXPECT_LE(bufferCost.BytesLooked, LookBound(text, pattern)) << label << ", in blocks";
                }
            }
        }
    }
}
