// Tests of UTF-16 to UTF-8 as the UTF-8 code page writes it, in blocks of units
// where it can: every kind of unit at every offset around the blocks and at the
// end of the text, and random texts, against a one-character-at-a-time encoder
// written here from the rules (a pair is four bytes, a lone high surrogate "?",
// a lone U+DC80..U+DCFF its byte, or "?" for another program's text, any other
// lone low surrogate "?"), and the count of bytes the encoding sizes its string by.
#include "core/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using core::TCodePage;

std::string ReferenceEncode(std::u16string_view text, bool foreign)
{
    std::string out;
    const auto put = [&](unsigned byte) { out.push_back(static_cast<char>(byte)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        const bool high = cp >= 0xD800 && cp <= 0xDBFF;
        const bool low = cp >= 0xDC00 && cp <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
            put(0xF0 | (cp >> 18));
            put(0x80 | ((cp >> 12) & 0x3F));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        } else if (high) {
            put('?');
        } else if (low) {
            put(!foreign && cp >= 0xDC80 && cp <= 0xDCFF ? cp - 0xDC00 : '?');
        } else if (cp < 0x80) {
            put(cp);
        } else if (cp < 0x800) {
            put(0xC0 | (cp >> 6));
            put(0x80 | (cp & 0x3F));
        } else {
            put(0xE0 | (cp >> 12));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += digits[b >> 4];
        hex += digits[b & 15];
        hex += ' ';
    }
    return hex;
}

struct TUnitKind {
    const char* Name;
    std::u16string Units;
};

void PrintTo(const TUnitKind& kind, std::ostream* os) { *os << kind.Name; }

// Every kind of unit the encoder tells apart, and the edges of each range.
const std::vector<TUnitKind>& UnitKinds()
{
    static const std::vector<TUnitKind> kinds = {
        {"Ascii", u"Z"},
        {"Zero", std::u16string(1, u'\0')},
        {"Delete", u"\x7F"},
        {"FirstTwoByte", u"\x80"},
        {"Cyrillic", u"\u0439"},
        {"LastTwoByte", u"\u07FF"},
        {"FirstThreeByte", u"\u0800"},
        {"Devanagari", u"\u0915"},
        {"BeforeSurrogates", u"\uD7FF"},
        {"AfterSurrogates", u"\uE000"},
        {"ReplacementCharacter", u"\uFFFD"},
        {"ByteOrderMark", u"\uFEFF"},
        {"LastOfThePlane", u"\uFFFF"},
        {"Pair", u"\U0001F600"},
        {"FirstPair", u"\U00010000"},
        {"LastPair", u"\U0010FFFF"},
        {"PairWhoseLowHalfLooksLikeAMark", u"\xD83D\xDC80"},
        {"LoneHighSurrogate", u"\xD800"},
        {"LastLoneHighSurrogate", u"\xDBFF"},
        {"TwoHighSurrogates", u"\xD83D\xD83D"},
        {"LowThenHigh", u"\xDE00\xD83D"},
        {"LoneLowSurrogate", u"\xDC00"},
        {"LowSurrogateBelowTheMarks", u"\xDC7F"},
        {"LowSurrogateAboveTheMarks", u"\xDD00"},
        {"LastLowSurrogate", u"\xDFFF"},
        {"FirstMark", u"\xDC80"},
        {"Mark", u"\xDCAB"},
        {"LastMark", u"\xDCFF"},
        {"TwoMarks", u"\xDCC3\xDCA9"},
        {"HighBeforeAMark", u"\xD800\xDC80"},
    };
    return kinds;
}

// What the kind of unit stands among: the blocks take runs of ASCII and runs of
// two- and three-byte characters, and each of those runs its own way.
const std::u16string Backgrounds[] = {u"a", u"\u0439", u"\u4E2D", u"a\u0439\u4E2D", u"\U0001F600"};

class Utf8EncodeAtEveryOffset : public testing::TestWithParam<TUnitKind> {};

TEST_P(Utf8EncodeAtEveryOffset, WritesTheUnitAsTheRulesSayWhereverItFallsInABlock)
{
    const TCodePage& utf8 = TCodePage::Utf8();
    // A text that begins with a long run of ASCII is given room for a byte a
    // unit first, and grown where the first wider character comes; any other
    // is counted whole at once.
    for (const std::u16string& lead : {std::u16string(), std::u16string(100, u'x')})
    for (const std::u16string& background : Backgrounds) {
        for (std::size_t offset = 0; offset <= 40; ++offset) {
            // Text after the unit: none (the unit ends the text), less than a
            // block, and enough for blocks to follow it.
            for (const std::size_t after : {0u, 1u, 7u, 9u, 24u}) {
                std::u16string text;
                while (text.size() < offset)
                    text += background;
                text.resize(offset, u'a');   // a pair cut at the offset stays a lone unit
                text.insert(0, lead);
                text += GetParam().Units;
                while (text.size() < lead.size() + offset + GetParam().Units.size() + after)
                    text += background;
                for (const bool foreign : {false, true}) {
                    const std::string got = foreign ? utf8.EncodeForeign(text) : utf8.Encode(text);
                    const std::string expected = ReferenceEncode(text, foreign);
                    ASSERT_EQ(Hex(got), Hex(expected))
                        << "lead " << lead.size() << ", background " << &background - Backgrounds << ", offset "
                        << offset << ", after " << after << (foreign ? ", foreign" : "");
                    ASSERT_EQ(core::Utf8EncodedSize(text), expected.size())
                        << "lead " << lead.size() << ", background " << &background - Backgrounds << ", offset "
                        << offset << ", after " << after;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, Utf8EncodeAtEveryOffset, testing::ValuesIn(UnitKinds()),
                         [](const testing::TestParamInfo<TUnitKind>& info) { return std::string(info.param.Name); });

// Random texts drawn from the kinds of unit, each kind given its own weight in
// each text, so that some texts are long runs of one kind and some a mixture;
// the longest are far longer than the runs the size count gathers at a time.
TEST(Utf8EncodeOfRandomTexts, AgreesWithTheRulesForMixturesOfEveryKindOfUnit)
{
    const TCodePage& utf8 = TCodePage::Utf8();
    std::mt19937 random(20270104);
    const std::vector<TUnitKind>& kinds = UnitKinds();
    for (int round = 0; round < 400; ++round) {
        std::vector<double> weights(kinds.size());
        for (double& weight : weights)
            weight = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 0.0 : std::exponential_distribution<>(1.0)(random);
        weights[std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(random)] += 50.0;
        std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
        const std::size_t length = round % 50 == 0 ? 300000 : std::uniform_int_distribution<std::size_t>(0, 2000)(random);
        std::u16string text;
        while (text.size() < length)
            text += kinds[pick(random)].Units;
        for (const bool foreign : {false, true}) {
            const std::string got = foreign ? utf8.EncodeForeign(text) : utf8.Encode(text);
            const std::string expected = ReferenceEncode(text, foreign);
            ASSERT_EQ(got.size(), expected.size()) << "round " << round;
            ASSERT_EQ(core::Utf8EncodedSize(text), expected.size()) << "round " << round;
            ASSERT_TRUE(got == expected) << "round " << round;
        }
    }
}

// A long text of one kind after a wide character: the whole of it is counted
// before it is written, in far more blocks than the count gathers at a time.
TEST(Utf8EncodeOfLongTexts, CountsAndWritesLongRunsOfOneKindExactly)
{
    const TCodePage& utf8 = TCodePage::Utf8();
    for (const std::u16string& background : Backgrounds) {
        std::u16string text = u"\u0439";
        while (text.size() < 400000)
            text += background;
        const std::string expected = ReferenceEncode(text, false);
        EXPECT_EQ(core::Utf8EncodedSize(text), expected.size()) << &background - Backgrounds;
        EXPECT_TRUE(utf8.Encode(text) == expected) << &background - Backgrounds;
    }
}

TEST(Utf8EncodeOfRandomTexts, AgreesWithTheRulesForRandomUnitsOfEveryValue)
{
    const TCodePage& utf8 = TCodePage::Utf8();
    std::mt19937 random(4711);
    for (int round = 0; round < 200; ++round) {
        // The units of a text stay within a random span of values, so that the
        // spans of a single block's kinds come up as well as all of them.
        const unsigned from = std::uniform_int_distribution<unsigned>(0, 0xFFFF)(random);
        const unsigned span = 1u << std::uniform_int_distribution<unsigned>(0, 16)(random);
        std::uniform_int_distribution<unsigned> unit(from, std::min(0xFFFFu, from + span));
        std::u16string text(std::uniform_int_distribution<std::size_t>(0, 3000)(random), u'\0');
        for (char16_t& u : text)
            u = static_cast<char16_t>(unit(random));
        for (const bool foreign : {false, true})
            ASSERT_TRUE((foreign ? utf8.EncodeForeign(text) : utf8.Encode(text)) == ReferenceEncode(text, foreign))
                << "round " << round;
        ASSERT_EQ(core::Utf8EncodedSize(text), ReferenceEncode(text, false).size()) << "round " << round;
    }
}

// Text from another program is taken as characters only: no lone mark in it is
// a byte, in a table-driven code page as in UTF-8, while a pair stays a pair.
TEST(EncodeForeign, WritesALoneMarkAsAQuestionMarkInEveryKindOfCodePage)
{
    for (const char* name : {"UTF-8", "CP1251", "GBK"}) {
        const std::shared_ptr<const TCodePage> page = TCodePage::ForName(name);
        EXPECT_EQ(page->EncodeForeign(u"a\xDC80" "b\xDCFF"), "a?b?") << name;
        EXPECT_EQ(page->Encode(u"a\xDC80" "b\xDCFF"), "a\x80" "b\xFF") << name;
        EXPECT_EQ(page->EncodeForeign(u"\xD800"), "?") << name;
    }
    EXPECT_EQ(TCodePage::Utf8().EncodeForeign(u"\xD83D\xDC80"), "\xF0\x9F\x92\x80");
}

} // namespace
