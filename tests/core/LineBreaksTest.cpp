// Tests of line-break normalisation on loading: every CR LF, lone CR and lone LF
// becomes CR LF, and in a double-byte code page a lead byte keeps the byte after it
// even when that byte is a CR or an LF.
#include "core/CodePage.h"
#include "core/LineBreaks.h"
#include "../support/LineBreaksReference.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

namespace {

using core::TCodePage;

const TCodePage& Gbk()
{
    static const auto page = TCodePage::ForName("GBK");
    return *page;
}

const TCodePage& ShiftJis()
{
    static const auto page = TCodePage::ForName("SHIFT_JIS");
    return *page;
}

const TCodePage& Cp1251()
{
    static const auto page = TCodePage::ForName("CP1251");
    return *page;
}

struct BreakCase {
    const char* Name;
    std::string Input;
    std::string Expected;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.Name; }

std::string CaseName(const testing::TestParamInfo<BreakCase>& info)
{
    return info.param.Name;
}

// Text of ASCII bytes only: every code page must treat it alike.
const BreakCase AsciiCases[] = {
    {"Empty", "", ""},
    {"NoBreak", "abc", "abc"},
    {"CrLfStays", "a\r\nb", "a\r\nb"},
    {"LoneLf", "a\nb", "a\r\nb"},
    {"LoneCr", "a\rb", "a\r\nb"},
    {"LfCrIsTwoBreaks", "a\n\rb", "a\r\n\r\nb"},
    {"CrCrLfIsTwoBreaks", "a\r\r\nb", "a\r\n\r\nb"},
    {"CrLfLfIsTwoBreaks", "a\r\n\nb", "a\r\n\r\nb"},
    {"LoneCrAtTheEnd", "abc\r", "abc\r\n"},
    {"LoneLfAtTheEnd", "abc\n", "abc\r\n"},
    {"CrLfAtTheEnd", "abc\r\n", "abc\r\n"},
    {"OnlyALoneLf", "\n", "\r\n"},
    {"OnlyALoneCr", "\r", "\r\n"},
    {"OnlyBreaksOfEveryKind", "\n\r\r\n\n\r", "\r\n\r\n\r\n\r\n\r\n"},
    {"BreakAtTheStart", "\nabc", "\r\nabc"},
    {"MixedLines", "one\ntwo\r\nthree\rfour", "one\r\ntwo\r\nthree\r\nfour"},
    {"ZeroBytesAreKept", std::string("a\0\nb\0", 5), std::string("a\0\r\nb\0", 6)},
    {"LongLineBeforeBreak", std::string(300, 'x') + "\n" + std::string(5, 'y'),
     std::string(300, 'x') + "\r\n" + std::string(5, 'y')},
};

class AsciiLineBreaks : public testing::TestWithParam<BreakCase> {};

TEST_P(AsciiLineBreaks, BecomeCrLfInEveryCodePage)
{
    const BreakCase& c = GetParam();
    for (const TCodePage* page : {&TCodePage::Utf8(), &Cp1251(), &Gbk(), &ShiftJis()}) {
        EXPECT_EQ(core::NormalizeLineBreaks(c.Input, *page), c.Expected) << page->Name();
        core::TTextBlock inPlace = core::TTextBlock::Copy(c.Input);
        core::NormalizeLineBreaksInPlace(inPlace, *page);
        EXPECT_EQ(inPlace.View(), c.Expected) << page->Name() << " in place";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AsciiLineBreaks, testing::ValuesIn(AsciiCases), CaseName);

// GBK trail bytes are 0x40..0xFE, and no double-byte set that iconv knows has a CR
// or an LF as a valid trail; still a lead byte takes whatever byte follows it, so
// a CR or LF right after one is part of a (broken) character and not a break.
const BreakCase GbkCases[] = {
    {"LeadTakesTheLf", "\x81\nb", "\x81\nb"},
    {"LeadTakesTheCrThenLfIsLone", "\x81\r\nb", "\x81\r\r\nb"},
    {"EvenRunOfLeadsLeavesTheLfABreak", "\x81\x81\nb", "\x81\x81\r\nb"},
    {"OddRunOfLeadsTakesTheLf", "\x81\x81\x81\nb", "\x81\x81\x81\nb"},
    {"CharacterBeforeLf", "\xB0\xA1\n", "\xB0\xA1\r\n"},
    {"CharactersAfterAsciiThenCr", "a\xB0\xA1\xB0\xA1\r", "a\xB0\xA1\xB0\xA1\r\n"},
    {"TrailThatIsAVerticalBar", "\x81|\n", "\x81|\r\n"},
    {"LeadAtTheVeryEnd", "\n\x81", "\r\n\x81"},
    {"NonLeadHighByteBeforeLf", "\x80\n", "\x80\r\n"},
    {"InvalidByteBeforeLf", "\xFF\n", "\xFF\r\n"},
    {"LeadTakesAZeroByte", std::string("\x81\0\n", 3), std::string("\x81\0\r\n", 4)},
};

class GbkLineBreaks : public testing::TestWithParam<BreakCase> {};

TEST_P(GbkLineBreaks, KeepALeadByteWithTheByteAfterIt)
{
    const BreakCase& c = GetParam();
    EXPECT_EQ(core::NormalizeLineBreaks(c.Input, Gbk()), c.Expected);
    core::TTextBlock inPlace = core::TTextBlock::Copy(c.Input);
    core::NormalizeLineBreaksInPlace(inPlace, Gbk());
    EXPECT_EQ(inPlace.View(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GbkLineBreaks, testing::ValuesIn(GbkCases), CaseName);

TEST(LineBreaks, ByteAfterALeadByteIsABreakInSetsWithoutLeadBytes)
{
    // 0x81 is a lead byte in GBK but an ordinary letter in CP1251 and an invalid
    // byte in UTF-8: there the LF after it is a break.
    EXPECT_EQ(core::NormalizeLineBreaks("\x81\n", Cp1251()), "\x81\r\n");
    EXPECT_EQ(core::NormalizeLineBreaks("\x81\n", TCodePage::Utf8()), "\x81\r\n");
    // A Shift_JIS half-width katakana is a single byte; 0x95 is a lead byte.
    EXPECT_EQ(core::NormalizeLineBreaks("\xB1\n", ShiftJis()), "\xB1\r\n");
    EXPECT_EQ(core::NormalizeLineBreaks("\x95\n", ShiftJis()), "\x95\n");
}

TEST(LineBreaks, InPlaceLeavesTextWithOnlyCrLfBreaksWhereItIs)
{
    const std::string copy = "first\r\nsecond\r\n" + std::string(1000, 'z');
    core::TTextBlock text = core::TTextBlock::Copy(copy);
    const char* before = text.Data();
    core::NormalizeLineBreaksInPlace(text, TCodePage::Utf8());
    EXPECT_EQ(text.View(), copy);
    EXPECT_EQ(text.Data(), before) << "the text was copied although nothing changed";
}

TEST(LineBreaks, AgreeWithTheByteByByteRuleOnRandomText)
{
    // Few distinct bytes, so that breaks, lead bytes and runs of them meet often.
    const unsigned char alphabet[] = {'\r', '\n', 'a', 0x81, 0xB0, 0xA1, 0x95, 0xB1, 0x80, 0xFF, 0x00};
    std::mt19937 random(99);
    for (const TCodePage* page : {&TCodePage::Utf8(), &Cp1251(), &Gbk(), &ShiftJis()}) {
        for (int round = 0; round < 2000; ++round) {
            std::string input;
            const std::size_t length = random() % 24;
            for (std::size_t i = 0; i < length; ++i)
                input += static_cast<char>(alphabet[random() % sizeof alphabet]);
            const std::string expected = testref::ReferenceLineBreaks(input, *page);
            ASSERT_EQ(core::NormalizeLineBreaks(input, *page), expected) << page->Name();
            core::TTextBlock inPlace = core::TTextBlock::Copy(input);
            core::NormalizeLineBreaksInPlace(inPlace, *page);
            ASSERT_EQ(inPlace.View(), expected) << page->Name() << " in place";
        }
    }
}

// Texts long enough for the steps of many bytes that a code page without lead
// bytes is normalised in, with breaks from none to one every byte in a step, so
// that steps without a lone break, with one or two, and with many all meet, and
// each meets the byte-by-byte rule at its edges.
TEST(LineBreaks, LongTextsAgreeWithTheByteByByteRule)
{
    std::mt19937 random(7);
    for (const TCodePage* page : {&TCodePage::Utf8(), &Cp1251()}) {
        for (int round = 0; round < 400; ++round) {
            // One break in every `spacing` bytes, on average.
            const unsigned spacing = 1 + random() % 40;
            std::string input;
            const std::size_t length = random() % 600;
            for (std::size_t i = 0; i < length; ++i) {
                if (random() % spacing == 0)
                    input += "\r\n\0"[random() % (round % 8 == 0 ? 3 : 2)];
                else
                    input += static_cast<char>('a' + random() % 26);
            }
            ASSERT_EQ(core::NormalizeLineBreaks(input, *page), testref::ReferenceLineBreaks(input, *page))
                << page->Name() << " length " << length << " spacing " << spacing;
        }
    }
}

// The text moved down 32 bytes at a time, inside one buffer as the loader does
// it: whatever it reports as done is the plain rule's text of what it read, judged
// with the bytes either side; the bytes it has not read are untouched, however
// close the text comes to them; and it stops before a zero byte.
TEST(LineBreaks, MovedDownInStepsTheyFollowTheRuleAndLeaveWhatIsNotReadAlone)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the steps are written for x86-64 only";
#else
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this processor has no AVX2, so the steps are never taken";
    const char alphabet[] = {'\r', '\n', 'a', 'b', '\n', '\r', 'c', 'd', 'e', '\n'};
    std::mt19937 random(31);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = 1 + random() % 600;
        const bool sparse = round % 2 == 0; // long lines between breaks, or breaks everywhere
        for (std::size_t i = 0; i < length; ++i)
            text += sparse && random() % 20 != 0 ? 'x' : alphabet[random() % sizeof alphabet];
        if (round % 5 == 0)
            text[random() % text.size()] = '\0';
        const std::size_t from = 1 + random() % 40;
        if (from >= text.size())
            continue;
        const std::size_t distance = 90 + random() % 200;

        // out at buffer[0]; text placed so that text[from] lies distance bytes above.
        std::string buffer(distance + text.size() - from, '#');
        const std::size_t base = distance - from; // text[i] at buffer[base + i]
        buffer.replace(base, text.size(), text);
        const core::TExpandedDown down =
            core::ExpandDown(buffer.data() + base, from, text.size(), buffer.data(), distance);
        SCOPED_TRACE("from " + std::to_string(from) + ", distance " + std::to_string(distance) + ": " +
                     testing::PrintToString(text));

        const std::size_t end = from + down.Read;
        // Every step is looked at with the 32 bytes after it.
        ASSERT_TRUE(down.Read == 0 || end + 31 <= text.size()) << "read into the last bytes";
        std::string expected;
        std::size_t lineFeeds = 0;
        for (std::size_t i = from; i < end; ++i) {
            const char c = text[i];
            ASSERT_NE(c, '\0') << "moved a zero byte, at " << i;
            if (c == '\n' && text[i - 1] != '\r')
                expected += '\r';
            expected += c;
            if (c == '\r' && text[i + 1] != '\n')
                expected += '\n';
        }
        for (char c : expected)
            lineFeeds += c == '\n';
        EXPECT_EQ(buffer.substr(0, down.Written), expected);
        EXPECT_EQ(down.LineFeeds, lineFeeds);
        if (down.Written > 0) {
            EXPECT_NE(buffer[down.Written - 1], '\r') << "ended between a CR and its LF";
        }
        EXPECT_EQ(buffer.substr(base + end), text.substr(end)) << "overwrote what it had not read";
    }
#endif
}

} // namespace
