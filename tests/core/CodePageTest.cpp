// Tests of the code pages: strict UTF-8 decoding, the single-byte and double-byte
// tables built from iconv, the promise that every byte string decodes and encodes
// back to itself, the offset map, and character boundaries found in both
// directions.
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "../support/CodePageReference.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <locale.h>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using core::TCodePage;

const TCodePage& Page(const std::string& name)
{
    if (name == "UTF-8")
        return TCodePage::Utf8();
    static std::map<std::string, std::shared_ptr<const TCodePage>> made;
    auto& page = made[name];
    if (!page)
        page = TCodePage::ForName(name);
    return *page;
}

std::u16string DecodeAll(const TCodePage& page, std::string_view bytes)
{
    std::u16string units;
    page.Decode(bytes, units);
    return units;
}

// Character starts found by walking forwards from the first byte.
std::vector<std::size_t> ForwardStarts(const TCodePage& page, std::string_view bytes)
{
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < bytes.size(); pos = page.NextCharStart(bytes, pos))
        starts.push_back(pos);
    return starts;
}

// Random bytes biased towards what makes decoding hard in the given code page:
// line breaks, lead bytes, continuation bytes and the bytes that start sequences.
std::string RandomBytes(std::mt19937& random, const TCodePage& page, std::size_t length)
{
    static const unsigned char tricky[] = {'\r', '\n', 'a', '\\', '|', 0x00, 0x7F, 0x80, 0xBF,
                                           0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    std::vector<unsigned char> leads;
    for (unsigned b = 0; b < 256; ++b) {
        if (page.IsLeadByte(static_cast<unsigned char>(b)))
            leads.push_back(static_cast<unsigned char>(b));
    }
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned kind = random() % 4;
        if (kind == 0)
            bytes += static_cast<char>(tricky[random() % sizeof tricky]);
        else if (kind == 1 && !leads.empty())
            bytes += static_cast<char>(leads[random() % leads.size()]);
        else if (kind == 2)
            bytes += static_cast<char>(0x80 + random() % 0x40);
        else
            bytes += static_cast<char>(random() % 256);
    }
    return bytes;
}

// --- UTF-8 ------------------------------------------------------------------

struct Utf8Case {
    const char* Name;
    std::string Bytes;
    std::u16string Units;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.Name; }

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, GivesTheCharactersAndEncodesBackToTheSameBytes)
{
    const Utf8Case& c = GetParam();
    const TCodePage& utf8 = TCodePage::Utf8();
    EXPECT_EQ(DecodeAll(utf8, c.Bytes), c.Units);
    EXPECT_EQ(utf8.Encode(c.Units), c.Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    testing::Values(
        Utf8Case{"Ascii", "Hello, world!\r\n", u"Hello, world!\r\n"},
        Utf8Case{"TwoByte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        Utf8Case{"ThreeByte", "\xE2\x82\xAC", u"\u20AC"},
        Utf8Case{"FourByteBecomesASurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        Utf8Case{"LastBeforeSurrogates", "\xED\x9F\xBF", u"\uD7FF"},
        Utf8Case{"LastOfTheBmp", "\xEF\xBF\xBF", u"\uFFFF"},
        Utf8Case{"OverlongNul", std::string("\xC0\x80", 2), u"\xDCC0\xDC80"},
        Utf8Case{"OverlongSlash", "\xC1\xAF", u"\xDCC1\xDCAF"},
        Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
        Utf8Case{"OverlongFourByte", "\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        Utf8Case{"EncodedEscapeSurrogate", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
        Utf8Case{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        Utf8Case{"F5NeverStartsACharacter", "\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"},
        Utf8Case{"FFAlone", "a\xFF" "b", u"a\xDCFF" "b"},
        Utf8Case{"LoneContinuationBytes", "\x80\xBF", u"\xDC80\xDCBF"},
        Utf8Case{"TruncatedTwoByteAtTheEnd", "ab\xC3", u"ab\xDCC3"},
        Utf8Case{"TruncatedThreeByteAtTheEnd", "\xE2\x82", u"\xDCE2\xDC82"},
        Utf8Case{"TruncatedFourByteBeforeAscii", "\xF0\x9F\x98" "A", u"\xDCF0\xDC9F\xDC98" "A"},
        Utf8Case{"LeadFollowedByLead", "\xC3\xC3\xA9", u"\xDCC3\u00E9"},
        Utf8Case{"ZeroByteIsACharacter", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        Utf8Case{"AsciiRunLongerThanAWordThenMultiByte", "abcdefghijklmnop\xC3\xA9q",
                 u"abcdefghijklmnop\u00E9q"}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.Name); });

TEST(Utf8Encoding, TurnsLoneSurrogatesOtherThanEscapedBytesIntoQuestionMarks)
{
    const TCodePage& utf8 = TCodePage::Utf8();
    EXPECT_EQ(utf8.Encode(u"a\xD800" "b"), "a?b");          // high surrogate alone
    EXPECT_EQ(utf8.Encode(u"\xD83D"), "?");                 // high surrogate at the end
    EXPECT_EQ(utf8.Encode(u"\xDC41"), "?");                 // not the escape of a byte
    EXPECT_EQ(utf8.Encode(u"\xDFFF"), "?");
    EXPECT_EQ(utf8.Encode(u"\xDC80\xDCFF"), "\x80\xFF");   // escapes of bytes
    EXPECT_EQ(utf8.Encode(u"\xD800\xD800\xDC00"), "?\xF0\x90\x80\x80");
}

TEST(Utf8Boundaries, PrevCharStartInsideACharacterFindsItsStart)
{
    const TCodePage& utf8 = TCodePage::Utf8();
    const std::string text = "a\xF0\x9F\x98\x80" "b";
    EXPECT_EQ(utf8.PrevCharStart(text, 6), 5u);
    EXPECT_EQ(utf8.PrevCharStart(text, 5), 1u);
    EXPECT_EQ(utf8.PrevCharStart(text, 4), 1u);   // inside the emoji
    EXPECT_EQ(utf8.PrevCharStart(text, 2), 1u);
    EXPECT_EQ(utf8.PrevCharStart(text, 1), 0u);
    for (std::size_t pos : {2u, 3u, 4u})
        EXPECT_FALSE(utf8.IsCharStart(text, pos)) << pos;
    for (std::size_t pos : {0u, 1u, 5u, 6u})
        EXPECT_TRUE(utf8.IsCharStart(text, pos)) << pos;
}

TEST(Utf8Boundaries, ContinuationBytesAfterACompleteCharacterAreEachACharacter)
{
    // E2 80 80 is U+2000; the continuation bytes after it belong to no character,
    // so stepping back over them must go one byte at a time, and stepping back into
    // the valid sequence must find its lead byte.
    const TCodePage& utf8 = TCodePage::Utf8();
    const std::string text = "\xE2\x80\x80" + std::string(8, '\x80');
    EXPECT_EQ(utf8.PrevCharStart(text, text.size()), text.size() - 1);
    EXPECT_EQ(utf8.PrevCharStart(text, 5), 4u);
    EXPECT_EQ(utf8.PrevCharStart(text, 4), 3u);
    EXPECT_EQ(utf8.PrevCharStart(text, 3), 0u);
    EXPECT_EQ(utf8.PrevCharStart(text, 2), 0u);
    EXPECT_TRUE(utf8.IsCharStart(text, 3));
    EXPECT_TRUE(utf8.IsCharStart(text, 4));
    EXPECT_FALSE(utf8.IsCharStart(text, 1));
}

TEST(Utf8Decoding, DecodeCharGivesTheCodePointAndItsLength)
{
    const TCodePage& utf8 = TCodePage::Utf8();
    std::size_t length = 99;
    EXPECT_EQ(utf8.DecodeChar("\xF0\x9F\x98\x80z", &length), U'\U0001F600');
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(utf8.DecodeChar("\xE2\x82", &length), char32_t(0xDCE2));
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(utf8.DecodeChar("", &length), char32_t(0));
    EXPECT_EQ(length, 0u);
}

// --- Single-byte and double-byte tables ------------------------------------------

struct TableCase {
    const char* Name;
    const char* CodePageName;
    std::string Bytes;
    std::u16string Units;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.Name; }

class TableDecoding : public testing::TestWithParam<TableCase> {};

TEST_P(TableDecoding, GivesTheCharactersAndEncodesBackToTheSameBytes)
{
    const TableCase& c = GetParam();
    const TCodePage& page = Page(c.CodePageName);
    EXPECT_EQ(DecodeAll(page, c.Bytes), c.Units);
    EXPECT_EQ(page.Encode(c.Units), c.Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableDecoding,
    testing::Values(
        TableCase{"Cp1251Cyrillic", "CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        TableCase{"Cp1251EuroSign", "CP1251", "\x88", u"\u20AC"},
        TableCase{"Cp1251UndefinedByteIsEscaped", "CP1251", "a\x98" "b", u"a\xDC98" "b"},
        TableCase{"Koi8rCyrillic", "KOI8-R", "\xC1\xE1", u"\u0430\u0410"},
        TableCase{"GbkCharacter", "GBK", "\xB0\xA1", u"\u554A"},
        TableCase{"GbkTrailIsAVerticalBar", "GBK", "\x81\x7C", u"\u4E85"},
        TableCase{"GbkLeadBeforeAnInvalidTrail", "GBK", "\x81\x7F", u"\xDC81\x7F"},
        TableCase{"GbkLeadBeforeLineFeed", "GBK", "\x81\n", u"\xDC81\n"},
        TableCase{"GbkLeadAtTheEnd", "GBK", "A\x81", u"A\xDC81"},
        TableCase{"GbkLeadTakesALeadAsTrail", "GBK", "\x81\x81\x81", u"\u4E96\xDC81"},
        TableCase{"GbkInvalidByte", "GBK", "\xFF", u"\xDCFF"},
        TableCase{"ShiftJisTrailIsABackslash", "SHIFT_JIS", "\x95\x5C", u"\u8868"},
        TableCase{"ShiftJisHalfWidthKatakanaIsOneByte", "SHIFT_JIS", "\xB1", u"\uFF71"},
        TableCase{"ShiftJisAsciiRangeKeepsTheSetsOwnMeaning", "SHIFT_JIS", "\x5C", u"\u00A5"}),
    [](const testing::TestParamInfo<TableCase>& info) { return std::string(info.param.Name); });

TEST(TableBoundaries, DoubleByteStepsBackOverARunOfLeadBytesByParity)
{
    // In GBK every trail of a common character is also a lead byte, so only the
    // run back to the last ASCII byte tells which byte starts a character.
    const TCodePage& gbk = Page("GBK");
    const std::string text = "x\xB0\xA1\xB0\xA1";       // x and two characters
    EXPECT_EQ(gbk.PrevCharStart(text, 5), 3u);
    EXPECT_EQ(gbk.PrevCharStart(text, 4), 3u);               // inside the last one
    EXPECT_EQ(gbk.PrevCharStart(text, 3), 1u);
    EXPECT_EQ(gbk.PrevCharStart(text, 1), 0u);
    EXPECT_TRUE(gbk.IsCharStart(text, 3));
    EXPECT_FALSE(gbk.IsCharStart(text, 4));
    // One more lead byte in front pairs the same bytes up the other way: 81 B0 and
    // A1 B0 are characters, and the last A1 has no trail left.
    const std::string shifted = "x\x81\xB0\xA1\xB0\xA1";
    EXPECT_EQ(gbk.PrevCharStart(shifted, 6), 5u);
    EXPECT_EQ(gbk.PrevCharStart(shifted, 5), 3u);
    EXPECT_EQ(gbk.PrevCharStart(shifted, 4), 3u);
    EXPECT_TRUE(gbk.IsCharStart(shifted, 3));
    EXPECT_FALSE(gbk.IsCharStart(shifted, 4));
}

TEST(TableBoundaries, DoubleByteTrailThatLooksLikeAsciiStaysInsideItsCharacter)
{
    const TCodePage& sjis = Page("SHIFT_JIS");
    const std::string text = "a\x95\x5C" "b";
    EXPECT_EQ(sjis.PrevCharStart(text, 3), 1u);
    EXPECT_FALSE(sjis.IsCharStart(text, 2));
    EXPECT_EQ(sjis.NextCharStart(text, 1), 3u);
    EXPECT_EQ(sjis.CharLength(std::string_view(text).substr(1)), 2u);
}

TEST(TableEncoding, CharactersTheSetCannotHoldBecomeQuestionMarks)
{
    EXPECT_EQ(Page("CP1251").Encode(u"\u0416\u6F22\u00E9"), "\xC6??");
    EXPECT_EQ(Page("CP1251").Encode(u"a\U0001F600b"), "a?b");   // one mark per character
    EXPECT_EQ(Page("KOI8-R").Encode(u"\u00E9"), "?");
    EXPECT_EQ(Page("GBK").Encode(u"\u0E01\u554A"), "?\xB0\xA1");
    EXPECT_EQ(Page("GBK").Encode(u"\xDC41\xD800"), "??");        // lone surrogates
    EXPECT_EQ(Page("SHIFT_JIS").Encode(u"\xDC95\\"), "\x95?");   // U+005C is not in the set
}

// --- The tables against the published charts ----------------------------------------

// The code page of a set iconv should know, or null with the reason it cannot be
// had here.
std::shared_ptr<const TCodePage> PageIfKnown(const char* name, std::string& reason)
{
    try {
        return TCodePage::ForName(name);
    } catch (const Exception& e) {
        reason = "iconv on this system does not know " + std::string(name) + " (" + e.Message() + ")";
        return nullptr;
    }
}

} // namespace

namespace testref {
// Failures name the chart rather than dump its bytes.
void PrintTo(const TSingleByteChart& chart, std::ostream* os) { *os << chart.CodePageName; }
} // namespace testref

namespace {

class SingleByteChart : public testing::TestWithParam<testref::TSingleByteChart> {};

TEST_P(SingleByteChart, DecodesAndEncodesEveryByteAsTheChartSays)
{
    const auto& chart = GetParam();
    std::string reason;
    const auto page = PageIfKnown(chart.CodePageName, reason);
    if (!page)
        GTEST_SKIP() << reason;
    std::string everyByte;
    std::u16string everyCharacter;
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const std::string one(1, static_cast<char>(byte));
        const std::u16string expected = testref::ChartDecode(chart, one);
        EXPECT_EQ(DecodeAll(*page, one), expected) << "byte " << b;
        EXPECT_EQ(page->Encode(expected), one) << "byte " << b;
        everyByte += one;
        everyCharacter += expected;
    }
    EXPECT_EQ(DecodeAll(*page, everyByte), everyCharacter);
    EXPECT_EQ(page->Encode(everyCharacter), everyByte);
}

TEST_P(SingleByteChart, EncodesEveryCharacterOutsideTheChartAsAQuestionMark)
{
    // Latin, Greek, Cyrillic and the general punctuation, letterlike and currency
    // blocks: where the charts' characters live, and their neighbours.
    const auto& chart = GetParam();
    std::string reason;
    const auto page = PageIfKnown(chart.CodePageName, reason);
    if (!page)
        GTEST_SKIP() << reason;
    std::set<char16_t> inChart;
    for (unsigned b = 0; b < 256; ++b)
        inChart.insert(testref::ChartCharacter(chart, static_cast<unsigned char>(b)));
    std::u16string outside;
    for (char16_t unit = 0x80; unit < 0x2200; ++unit)
        if ((unit < 0x530 || unit >= 0x2000) && inChart.count(unit) == 0)
            outside += unit;
    EXPECT_EQ(page->Encode(outside), std::string(outside.size(), '?'));
}

INSTANTIATE_TEST_SUITE_P(Charts, SingleByteChart, testing::ValuesIn(testref::SingleByteCharts),
                         [](const testing::TestParamInfo<testref::TSingleByteChart>& info) {
                             std::string name;
                             for (const char* p = info.param.CodePageName; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(GbkChart, DecodesAndEncodesTheListedPairsAmongAsciiText)
{
    std::string reason;
    const auto gbk = PageIfKnown("GBK", reason);
    if (!gbk)
        GTEST_SKIP() << reason;
    std::string bytes;
    std::u16string units;
    for (const testref::TGbkPair& pair : testref::GbkPairs) {
        const std::string two{static_cast<char>(pair.Lead), static_cast<char>(pair.Trail)};
        EXPECT_TRUE(gbk->IsLeadByte(pair.Lead)) << std::hex << unsigned(pair.Lead);
        EXPECT_EQ(DecodeAll(*gbk, two), std::u16string(1, pair.Unit)) << std::hex << unsigned(pair.Unit);
        EXPECT_EQ(gbk->Encode(std::u16string(1, pair.Unit)), two) << std::hex << unsigned(pair.Unit);
        bytes += two + "a";
        units += pair.Unit;
        units += u'a';
    }
    EXPECT_EQ(DecodeAll(*gbk, bytes), units);
    EXPECT_EQ(gbk->Encode(units), bytes);
}

// The system code page follows the locale's character set: under a locale of one of
// the charted sets it decodes as the chart says. A locale that is not installed is
// compiled with localedef into a private folder, where the system has the locale
// sources; each case runs in a child process, because the system code page is read
// once per process.
struct LocaleChartCase {
    const char* Locale;
    const char* Source;    // the locale's definition in /usr/share/i18n/locales
    const char* CodePageName;
    std::string Bytes;
    std::u16string Units;
};

void PrintTo(const LocaleChartCase& c, std::ostream* os) { *os << c.Locale; }

// The folder to name in LOCPATH for the locale ("" when it is installed), or null
// with the reason it cannot be had here.
std::unique_ptr<std::filesystem::path> LocaleFolder(const LocaleChartCase& c, std::string& reason)
{
    if (const locale_t installed = newlocale(LC_CTYPE_MASK, c.Locale, static_cast<locale_t>(0))) {
        freelocale(installed);
        return std::make_unique<std::filesystem::path>();
    }
    const std::filesystem::path source = std::filesystem::path("/usr/share/i18n/locales") / c.Source;
    const std::filesystem::path charmap =
        std::filesystem::path("/usr/share/i18n/charmaps") / (std::string(c.CodePageName) + ".gz");
    if (!std::filesystem::exists(source) || !std::filesystem::exists(charmap) ||
        std::system("command -v localedef > /dev/null 2>&1") != 0) {
        reason = std::string("the locale ") + c.Locale +
                 " is not installed, and localedef or its sources to make it are missing";
        return nullptr;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "redaktor-locale-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        reason = "no private folder for compiling the locale " + std::string(c.Locale);
        return nullptr;
    }
    const std::string command = std::string("localedef -i '") + c.Source + "' -f '" + c.CodePageName + "' '" +
                                folder + "/" + c.Locale + "' > /dev/null 2>&1";
    std::system(command.c_str());   // warnings give a non-zero status; the files tell
    if (!std::filesystem::exists(std::filesystem::path(folder) / c.Locale / "LC_CTYPE")) {
        std::filesystem::remove_all(folder);
        reason = std::string("localedef could not compile the locale ") + c.Locale;
        return nullptr;
    }
    return std::make_unique<std::filesystem::path>(folder);
}

class SystemCodePageOfALocale : public testing::TestWithParam<LocaleChartCase> {};

TEST_P(SystemCodePageOfALocale, DecodesAsTheChartOfItsCharacterSet)
{
    const LocaleChartCase& c = GetParam();
    std::string reason;
    const auto folder = LocaleFolder(c, reason);
    if (!folder)
        GTEST_SKIP() << reason;
    // The child is this program started afresh: it finds the compiled locale
    // through LOCPATH, set here for it and taken back after.
    const char* const oldPath = std::getenv("LOCPATH");
    const std::string keptPath = oldPath ? oldPath : "";
    if (!folder->empty())
        setenv("LOCPATH", folder->c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("LC_ALL", c.Locale, 1);
            const TCodePage& page = TCodePage::System();
            // _Exit: the C library keeps the LOCPATH it read for good, which a leak
            // checker at exit would report as a leak of the child.
            std::_Exit(page.Name() == c.CodePageName && DecodeAll(page, c.Bytes) == c.Units &&
                               page.Encode(c.Units) == c.Bytes
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "");
    if (!folder->empty()) {
        if (oldPath)
            setenv("LOCPATH", keptPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
        std::filesystem::remove_all(*folder);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, SystemCodePageOfALocale,
    testing::Values(LocaleChartCase{"ru_RU.CP1251", "ru_RU", "CP1251", "\xCF\xF0\xE8\x88\xB9",
                                    u"\u041F\u0440\u0438\u20AC\u2116"},
                    LocaleChartCase{"fr_FR@euro", "fr_FR@euro", "ISO-8859-15", "\xA4\xA6\xBC\xE9",
                                    u"\u20AC\u0160\u0152\u00E9"},
                    LocaleChartCase{"zh_CN.GBK", "zh_CN", "GBK", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"}),
    [](const testing::TestParamInfo<LocaleChartCase>& info) {
        std::string name;
        for (const char* p = info.param.Locale; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// --- Properties over random bytes, for every kind of set ----------------------------

class EveryCodePage : public testing::TestWithParam<const char*> {};

TEST_P(EveryCodePage, DecodingThenEncodingGivesBackEveryByteString)
{
    const TCodePage& page = Page(GetParam());
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        const std::string bytes = RandomBytes(random, page, random() % 64);
        ASSERT_EQ(page.Encode(DecodeAll(page, bytes)), bytes) << "round " << round;
    }
    std::string everyByte;
    for (unsigned b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    EXPECT_EQ(page.Encode(DecodeAll(page, everyByte)), everyByte);
}

TEST_P(EveryCodePage, OffsetMapNamesTheCharacterOfEveryCodeUnit)
{
    // Decoding character by character must give the same units as decoding the
    // whole, and the offset map must name each unit's character start.
    const TCodePage& page = Page(GetParam());
    std::mt19937 random(77);
    for (int round = 0; round < 200; ++round) {
        const std::string bytes = RandomBytes(random, page, random() % 48);
        std::u16string units = u"prefix";
        std::vector<std::uint32_t> offsets;
        page.Decode(bytes, units, &offsets);
        ASSERT_EQ(units.substr(0, 6), u"prefix");
        units.erase(0, 6);

        std::u16string expectedUnits;
        std::vector<std::uint32_t> expectedOffsets;
        for (const std::size_t start : ForwardStarts(page, bytes)) {
            const std::size_t end = page.NextCharStart(bytes, start);
            const std::size_t before = expectedUnits.size();
            page.Decode(std::string_view(bytes).substr(start, end - start), expectedUnits);
            ASSERT_GT(expectedUnits.size(), before) << "a character gave no code unit";
            expectedOffsets.resize(expectedUnits.size(), static_cast<std::uint32_t>(start));
        }
        expectedOffsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        ASSERT_EQ(units, expectedUnits) << "round " << round;
        ASSERT_EQ(offsets, expectedOffsets) << "round " << round;
    }
}

TEST_P(EveryCodePage, BackwardStepsAgreeWithTheForwardWalkAtEveryPosition)
{
    const TCodePage& page = Page(GetParam());
    std::mt19937 random(4242);
    for (int round = 0; round < 200; ++round) {
        const std::string bytes = RandomBytes(random, page, random() % 40);
        const std::vector<std::size_t> starts = ForwardStarts(page, bytes);
        const std::set<std::size_t> startSet(starts.begin(), starts.end());
        for (std::size_t pos = 1; pos <= bytes.size(); ++pos) {
            // The character holding byte pos-1 starts at the last start before pos.
            const std::size_t expected = *std::prev(startSet.upper_bound(pos - 1));
            ASSERT_EQ(page.PrevCharStart(bytes, pos), expected) << "round " << round << " pos " << pos;
            ASSERT_EQ(page.IsCharStart(bytes, pos), pos == bytes.size() || startSet.count(pos) == 1)
                << "round " << round << " pos " << pos;
        }
    }
}

TEST_P(EveryCodePage, EscapedBytesEncodeBackToTheirByte)
{
    const TCodePage& page = Page(GetParam());
    for (unsigned b = 0x80; b < 0x100; ++b) {
        const std::u16string unit(1, static_cast<char16_t>(0xDC00 + b));
        EXPECT_EQ(page.Encode(unit), std::string(1, static_cast<char>(b))) << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, EveryCodePage,
                         testing::Values("UTF-8", "CP1251", "KOI8-R", "GBK", "SHIFT_JIS", "BIG5", "CP949"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* p = info.param; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// --- Finding a code page by name ------------------------------------------------

struct NameCase {
    const char* Name;
    TCodePage::Kind Kind;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.Name; }

class KnownNames : public testing::TestWithParam<NameCase> {};

TEST_P(KnownNames, GiveTheirKindOfCodePage)
{
    EXPECT_EQ(TCodePage::ForName(GetParam().Name)->GetKind(), GetParam().Kind);
}

INSTANTIATE_TEST_SUITE_P(
    Names, KnownNames,
    testing::Values(NameCase{"UTF-8", TCodePage::Kind::Utf8}, NameCase{"utf8", TCodePage::Kind::Utf8},
                    NameCase{"Utf-8", TCodePage::Kind::Utf8}, NameCase{"CP1251", TCodePage::Kind::SingleByte},
                    NameCase{"ISO-8859-1", TCodePage::Kind::SingleByte},
                    NameCase{"KOI8-R", TCodePage::Kind::SingleByte}, NameCase{"GBK", TCodePage::Kind::DoubleByte},
                    NameCase{"SHIFT_JIS", TCodePage::Kind::DoubleByte},
                    NameCase{"EUC-KR", TCodePage::Kind::DoubleByte}, NameCase{"BIG5", TCodePage::Kind::DoubleByte}));

class UnsupportedNames : public testing::TestWithParam<const char*> {};

TEST_P(UnsupportedNames, ThrowWithTheNameInTheMessage)
{
    const std::string name = GetParam();
    try {
        TCodePage::ForName(name);
        FAIL() << name << " was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unsupported code page \"" + name + "\"");
    }
}

// Unknown to iconv; wide; stateful; with characters of three or four bytes; not
// based on ASCII; an iconv error-handling suffix.
INSTANTIATE_TEST_SUITE_P(Names, UnsupportedNames,
                         testing::Values("NO-SUCH-SET", "", "UTF-16", "UTF-32", "UTF-7", "ISO-2022-JP",
                                         "EUC-JP", "GB18030", "IBM037", "CP1251//IGNORE"));

// --- The system code page -------------------------------------------------------

// The system code page is read once per process, so each case runs in a child
// process started afresh with its own locale settings.
struct LocaleCase {
    const char* Name;
    const char* LcAll;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.Name; }

class SystemCodePage : public testing::TestWithParam<LocaleCase> {};

TEST_P(SystemCodePage, IsUtf8ForAsciiAndUtf8LocalesAndLeavesOtherCategoriesAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* lcAll = GetParam().LcAll;
    EXPECT_EXIT(
        {
            setenv("LC_ALL", lcAll, 1);
            const TCodePage& page = TCodePage::System();
            const bool numericUntouched = std::string(std::setlocale(LC_NUMERIC, nullptr)) == "C";
            std::exit(page.GetKind() == TCodePage::Kind::Utf8 && numericUntouched ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Locales, SystemCodePage,
                         testing::Values(LocaleCase{"C", "C"}, LocaleCase{"Posix", "POSIX"},
                                         LocaleCase{"CUtf8", "C.UTF-8"},
                                         LocaleCase{"MissingLocale", "xx_XX.KOI8-R"}),
                         [](const testing::TestParamInfo<LocaleCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
