// The grapheme cluster rule of Unicode 15 over bytes: a table of cases written from
// the rules of UAX #29 (and ICU's rule for Indic conjuncts), the same rule checked
// against ICU's own character break iterator on many generated sequences, the
// cluster found around a position, and code pages other than UTF-8. The rows of a
// shaped line breaking only between these clusters are tested with the wrap engine
// (WordWrapTest.cpp), the caret stepping over them with the text buffer
// (TextBufferTest.cpp).
#include "core/Graphemes.h"

#include "core/CodePage.h"
#include "../support/IcuClusters.h"
#include "../support/Utf8Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using testref::Utf8;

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
std::vector<std::size_t> IcuStops(const std::string& bytes) { return testref::IcuClusterStops(bytes); }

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

} // namespace
