// The grapheme cluster rule of Unicode 15 over bytes: a table of cases written from
// the rules of UAX #29 (and ICU's rule for Indic conjuncts), the same rule checked
// against ICU's own character break iterator on many generated sequences, the
// cluster found around a position, code pages other than UTF-8, and the rows of a
// shaped line breaking only between those clusters.
#include "core/Graphemes.h"
#include "core/TextBuffer.h"
#include "core/Utf8.h"
#include "core/WordWrap.h"

#include <gtest/gtest.h>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Utf8(std::u32string_view codes)
{
    std::string out;
    for (const char32_t code : codes)
        core::AppendUtf8(out, code);
    return out;
}

// The clusters of text, as their code points.
std::vector<std::u32string> Clusters(std::u32string_view codes)
{
    const std::string bytes = Utf8(codes);
    std::vector<std::size_t> stops;
    core::GraphemeStops(bytes, core::TCodePage::Utf8(), stops);
    std::vector<std::u32string> clusters;
    std::size_t code = 0;
    std::size_t byte = 0;
    for (std::size_t k = 0; k < stops.size(); ++k) {
        const std::size_t end = k + 1 < stops.size() ? stops[k + 1] : bytes.size();
        std::u32string cluster;
        while (byte < end) {
            std::string one;
            core::AppendUtf8(one, codes[code]);
            byte += one.size();
            cluster += codes[code++];
        }
        clusters.push_back(cluster);
    }
    return clusters;
}

struct ClusterCase {
    const char* Name;
    std::vector<std::u32string> Clusters;   // the text is their concatenation
};

void PrintTo(const ClusterCase& row, std::ostream* os) { *os << row.Name; }

class GraphemeRule : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(GraphemeRule, FindsTheClustersOfUnicode15)
{
    std::u32string text;
    for (const std::u32string& cluster : GetParam().Clusters)
        text += cluster;
    EXPECT_EQ(Clusters(text), GetParam().Clusters);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphemeRule,
    ::testing::Values(
        // GB3, GB4, GB5: CR LF is one cluster, controls stand alone, even before a mark.
        ClusterCase{"CrLfIsOneCluster", {U"a", U"\r\n", U"b"}},
        ClusterCase{"LoneCrAndLfAreClustersOfTheirOwn", {U"\n", U"\r", U"\r"}},
        ClusterCase{"AControlTakesNoMark", {U"\t", U"\u0301", U"a"}},
        ClusterCase{"AMarkAfterCrLfStandsAlone", {U"\r\n", U"\u0301"}},
        // GB9: combining marks and a ZWJ join what is before them.
        ClusterCase{"ALetterKeepsItsMarks", {U"c", U"a", U"f", U"e\u0301\u0323"}},
        ClusterCase{"AMarkJoinsASpace", {U" \u0301", U"x"}},
        // GB9a: a spacing mark joins even a space or a regional indicator before it.
        ClusterCase{"ASpacingMarkJoinsASpace", {U" \u0903", U"a"}},
        ClusterCase{"ASpacingMarkJoinsARegionalIndicator", {U"\U0001F1EB\u0903"}},
        ClusterCase{"ThaiSaraAmJoinsItsConsonant", {U"\u0E01\u0E33", U"\u0E02"}},
        // GB9b: a prepend character joins what comes after it, but not a control.
        ClusterCase{"APrependJoinsTheNextCharacter", {U"\u0600" U"1", U"2"}},
        ClusterCase{"APrependDoesNotJoinAControl", {U"\u0600", U"\r\n"}},
        // GB6, GB7, GB8: Hangul syllables from jamo.
        ClusterCase{"JamoMakeOneSyllable", {U"\u1112\u1161\u11AB", U"\u1100\u1161"}},
        ClusterCase{"AnLvSyllableTakesATrailingJamo", {U"\uD558\u11AB", U"\uD558"}},
        ClusterCase{"AnLvtSyllableTakesNoVowel", {U"\uD55C", U"\u1161"}},
        ClusterCase{"ATrailingJamoDoesNotStartASyllable", {U"\u11AB", U"\u1100\u1161"}},
        // GB11: a ZWJ between pictographs joins them, with modifiers before the ZWJ.
        ClusterCase{"AZwjFamilyIsOneCluster", {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"x"}},
        ClusterCase{"AModifierStaysWithItsEmoji", {U"\U0001F44D\U0001F3FD", U"\U0001F44D"}},
        ClusterCase{"AModifiedEmojiStillJoins", {U"\U0001F469\U0001F3FD\u200D\U0001F4BB"}},
        ClusterCase{"AZwjAfterALetterJoinsNoPictograph", {U"a\u200D", U"\U0001F469"}},
        ClusterCase{"AKeycapIsOneCluster", {U"1\uFE0F\u20E3", U"2"}},
        ClusterCase{"ATagFlagIsOneCluster",
                    {U"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", U"a"}},
        // GB12, GB13: regional indicators pair off from the start of their run.
        ClusterCase{"FlagsPairOff", {U"\U0001F1EB\U0001F1F7", U"\U0001F1E9\U0001F1EA"}},
        ClusterCase{"AnOddIndicatorStandsAlone",
                    {U"\U0001F1EB\U0001F1F7", U"\U0001F1E9", U"a", U"\U0001F1E9\U0001F1EA"}},
        ClusterCase{"AMarkEndsTheRunOfIndicators", {U"\U0001F1EB\u0301", U"\U0001F1F7\U0001F1E9"}},
        // ICU's aksara rule: consonant, virama, consonant is one cluster in Devanagari...
        ClusterCase{"ADevanagariConjunctIsOneCluster", {U"\u0915\u094D\u0937", U"a"}},
        ClusterCase{"AConjunctTakesItsVowelSign", {U"\u0915\u094D\u0937\u093F", U"\u0915"}},
        ClusterCase{"AConjunctMayHoldAJoiner", {U"\u0915\u094D\u200D\u0937"}},
        ClusterCase{"AConjunctOfThreeConsonants", {U"\u0938\u094D\u0924\u094D\u0930", U"x"}},
        // ...but not in Tamil, and not after a vowel.
        ClusterCase{"ATamilViramaLinksNothing", {U"\u0B95\u0BCD", U"\u0BB7"}},
        ClusterCase{"AViramaAfterAVowelLinksNothing", {U"\u0905\u094D", U"\u0915"}},
        // GB999: everything else breaks.
        ClusterCase{"HebrewLettersStandAlone", {U"\u05E9", U"\u05DC", U"\u05D5\u05B9", U"\u05DD"}},
        ClusterCase{"CjkStandsAlone", {U"\u4E2D", U"\u6587"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The stops that ICU's character break iterator finds in bytes.
std::vector<std::size_t> IcuStops(const std::string& bytes)
{
    UErrorCode error = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, bytes.data(), static_cast<int64_t>(bytes.size()), &error);
    UBreakIterator* iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &error);
    ubrk_setUText(iterator, text, &error);
    std::vector<std::size_t> stops;
    for (int32_t at = ubrk_first(iterator); at != UBRK_DONE && at < static_cast<int32_t>(bytes.size());
         at = ubrk_next(iterator))
        stops.push_back(static_cast<std::size_t>(at));
    ubrk_close(iterator);
    utext_close(text);
    EXPECT_TRUE(U_SUCCESS(error));
    return stops;
}

TEST(GraphemeRuleAgainstIcu, AgreesWithIcusBreakIteratorOnMixedSequences)
{
    // Characters of every break value, and the ones the Indic rule looks at.
    const std::u32string pool = U"a \r\n\t\u0301\u0308\u200D\u200C\u0903\u0600\u0E01\u0E33"
                                U"\u1100\u1161\u11AB\uAC00\uAC01\U0001F1EB\U0001F1F7\U0001F468\U0001F469"
                                U"\U0001F3FD\uFE0F\u20E3\U000E0067\U000E007F\u00A9\u0915\u0937\u094D\u093F"
                                U"\u0995\u09CD\u0B95\u0BCD\u0C15\u0C4D\u0D15\u0D4D\u0A95\u0ACD\u0905\u093C"
                                U"\u05D0\u05B9\u0627\u064B\u4E2D";
    std::mt19937 random(20230915);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> length(1, 12);
    for (int round = 0; round < 20000; ++round) {
        std::u32string codes;
        for (int k = length(random); k > 0; --k)
            codes += pool[pick(random)];
        const std::string bytes = Utf8(codes);
        std::vector<std::size_t> stops;
        core::GraphemeStops(bytes, core::TCodePage::Utf8(), stops);
        ASSERT_EQ(stops, IcuStops(bytes)) << "round " << round;
    }
}

TEST(GraphemeRuleOverUtf16, FindsTheSameClustersAsOverBytes)
{
    // A family, a flag pair and a letter with its mark, in UTF-16 units.
    const std::u16string text = u"\U0001F468\u200D\U0001F469\U0001F1EB\U0001F1F7\U0001F1E9e\u0301";
    std::vector<std::size_t> stops;
    core::GraphemeStops(text, stops);
    EXPECT_EQ(stops, (std::vector<std::size_t>{0, 5, 9, 11}));
}

TEST(GraphemeRuleOverBytes, AnUndecodableByteIsAClusterOfItsOwn)
{
    // A stray continuation byte, then a mark that would join a letter.
    std::vector<std::size_t> stops;
    core::GraphemeStops("a\x80\xCC\x81" "b", core::TCodePage::Utf8(), stops);
    EXPECT_EQ(stops, (std::vector<std::size_t>{0, 1, 2, 4}));
}

TEST(GraphemeRuleOverBytes, ReadsASingleByteCodePage)
{
    const auto codePage = core::TCodePage::ForName("CP1255");   // Hebrew, with points
    if (!codePage)
        GTEST_SKIP() << "iconv does not know CP1255 here";
    // Alef, the point holam (0xC9 in CP1255), bet.
    std::vector<std::size_t> stops;
    core::GraphemeStops("\xE0\xC9\xE1", *codePage, stops);
    EXPECT_EQ(stops, (std::vector<std::size_t>{0, 2}));
}

// --- The cluster around a position --------------------------------------------------

struct AroundCase {
    const char* Name;
    std::u32string Text;
    std::size_t Offset, Start, End;
};

void PrintTo(const AroundCase& row, std::ostream* os) { *os << row.Name; }

class ClusterAroundAPosition : public ::testing::TestWithParam<AroundCase> {};

TEST_P(ClusterAroundAPosition, FollowsTheClustersFromACertainBoundary)
{
    const core::TClusterSpan span =
        core::ClusterAround(Utf8(GetParam().Text), core::TCodePage::Utf8(), GetParam().Offset);
    EXPECT_EQ(span.Start, GetParam().Start);
    EXPECT_EQ(span.End, GetParam().End);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClusterAroundAPosition,
    ::testing::Values(
        AroundCase{"InsideALetterWithAMark", U"xe\u0301y", 2, 1, 4},
        AroundCase{"AtTheLastOfThreeFlags", U"a\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EB", 17, 17, 21},
        AroundCase{"AtTheSecondHalfOfAFlag", U"a\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 13, 9, 17},
        AroundCase{"InsideAFamily", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", 8, 0, 18},
        AroundCase{"AtTheEnd", U"ab", 2, 2, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Rows of a shaped line ---------------------------------------------------------------

class TenPixels : public core::TTextMeasurer {
public:
    double CharAdvance(char32_t ch) const override { return ch == U' ' ? 5 : 10; }
    double TextAdvance(std::u16string_view text) const override { return 10.0 * static_cast<double>(text.size()); }
};

// Any row layout turns the shaped rule on; the rule itself needs none of it.
class NoShaping : public core::TRowLayout {
public:
    void LayoutRow(std::u16string_view, double, std::vector<core::TCluster>& clusters) const override
    {
        clusters.clear();
    }
    void ClusterStops(std::u16string_view text, std::vector<std::size_t>& stops) const override
    {
        core::GraphemeStops(text, stops);
    }
};

TEST(GraphemeRows, BreakOnlyBetweenUnicode15ClustersEachAsWideAsItsWidestCharacter)
{
    TenPixels measurer;
    core::TAdvanceCache advances(measurer);
    core::TCharReader reader(core::TCodePage::Utf8());
    NoShaping layout;
    core::TWrapParams params;
    params.Width = 30;
    core::TRowBreaker breaker(advances, reader);
    breaker.SetParams(params);
    breaker.SetRowLayout(&layout);
    // Each cluster is 10 pixels wide: a family, क्ष, a flag, a space with a
    // spacing mark (Qt's older rule split it), then letters.
    const std::string line = Utf8(U"\U0001F468\u200D\U0001F469\u0915\u094D\u0937\U0001F1EB\U0001F1F7"
                                  U" \u0903abc");
    std::vector<std::string> rows;
    for (std::string_view rest = line; !rest.empty();) {
        const std::size_t length = breaker.RowLength(rest, {});
        EXPECT_EQ(core::RowLength(rest, {}, params, advances, reader, &layout), length);
        rows.emplace_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{Utf8(U"\U0001F468\u200D\U0001F469\u0915\u094D\u0937\U0001F1EB\U0001F1F7"),
                                              Utf8(U" \u0903ab"), "c"}));
}

} // namespace

// --- Stepping through a text buffer ----------------------------------------------------------

namespace {

// Stepping the caret forwards and backwards over any bytes (invalid sequences,
// lone CRs and LFs made CR LF, every kind of cluster) stops exactly where the
// rule over the whole text says clusters start, both ways alike.
void CheckSteps(const core::TCodePage& codePage, const std::vector<std::string>& pieces, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        for (int k = length(random); k > 0; --k)
            bytes += pieces[pick(random)];
        core::TTextBuffer buffer(codePage);
        buffer.SetText(bytes);
        const std::string text = buffer.Text();
        std::vector<std::size_t> expected;
        core::GraphemeStops(text, codePage, expected);
        expected.push_back(text.size());
        std::vector<std::size_t> forwards{0};
        while (forwards.back() < text.size()) {
            const std::size_t next = buffer.NextClusterStop(forwards.back());
            ASSERT_GT(next, forwards.back()) << "round " << round;
            forwards.push_back(next);
        }
        ASSERT_EQ(forwards, expected) << "round " << round;
        std::vector<std::size_t> backwards{text.size()};
        while (backwards.back() > 0)
            backwards.push_back(buffer.PrevClusterStop(backwards.back()));
        ASSERT_EQ(std::vector<std::size_t>(backwards.rbegin(), backwards.rend()), expected) << "round " << round;
    }
}

} // namespace

TEST(GraphemeSteps, ForwardsAndBackwardsMeetTheRuleOverAnyUtf8Bytes)
{
    CheckSteps(core::TCodePage::Utf8(),
               {"a", " ", "\r", "\n", "\t", "\x80", "\xE0\xA4", "\xF0\x9F", Utf8(U"\u0301"), Utf8(U"\u200D"),
                Utf8(U"\u0903"), Utf8(U"\u0600"), Utf8(U"\u1100"), Utf8(U"\u1161"), Utf8(U"\u11AB"),
                Utf8(U"\U0001F1EB"), Utf8(U"\U0001F468"), Utf8(U"\U0001F3FD"), Utf8(U"\u0915"), Utf8(U"\u094D"),
                Utf8(U"\u05D0"), Utf8(U"\uFE0F"), Utf8(U"\u20E3")},
               7);
}

TEST(GraphemeSteps, ForwardsAndBackwardsMeetTheRuleInADoubleByteCodePage)
{
    const auto codePage = core::TCodePage::ForName("GBK");
    if (!codePage)
        GTEST_SKIP() << "iconv does not know GBK here";
    // Two-byte characters, a lead byte alone, ASCII and line breaks.
    CheckSteps(*codePage, {"a", " ", "\r\n", "\n", "\xC4\xE3", "\xBA\xC3", "\x81", "\xA1\xA2", "\x80"}, 11);
}
