// Word wrap without a display: the row-breaking rule with a fake fixed-width
// measurer, the fast row breaker checked against that rule over random texts and
// widths, the cache of wrap points checked against wrapping from scratch while the
// text is edited, and rows that need shaping, broken only between the clusters a
// row shaper finds (a fake one, and one that answers with the clusters of Unicode
// 15), each cluster as wide as its widest character.
#include "core/WordWrap.h"

#include "core/CodePage.h"
#include "core/Graphemes.h"
#include "core/RowLayout.h"
#include "core/TextBuffer.h"
#include "core/Utf8.h"
#include "../support/FakeRowLayout.h"
#include "../support/FixedMeasurer.h"
#include "../support/ShapedSpelling.h"
#include "../support/TenPixelMeasurer.h"
#include "../support/SelectedBuffer.h"
#include "../support/Utf8Text.h"
#include "../support/WrapReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using FixedMeasurer = testref::TFixedMeasurer;

core::TWrapParams Params(double width, double tab = 4)
{
    core::TWrapParams params;
    params.Width = width;
    params.TabWidth = tab;
    params.Wrap = true;
    return params;
}

std::vector<std::string> WrapLine(std::string_view line, const core::TWrapParams& params,
                                  core::TAdvanceCache& advances, const core::TCharReader& reader)
{
    std::vector<std::string> rows;
    do {
        const std::size_t length = core::RowLength(line, {}, params, advances, reader);
        rows.emplace_back(line.substr(0, length));
        line.remove_prefix(length);
    } while (!line.empty());
    return rows;
}

struct RowCase {
    const char* Name;
    std::string Text;
    double Width;
    std::vector<std::string> Rows;
};

class RowBreaking : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowBreaking, CutsTheLineWhereTheRuleSays)
{
    FixedMeasurer measurer;
    core::TAdvanceCache advances(measurer);
    core::TCharReader reader(core::TCodePage::Utf8());
    EXPECT_EQ(WrapLine(GetParam().Text, Params(GetParam().Width), advances, reader), GetParam().Rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowBreaking,
    ::testing::Values(
        RowCase{"BreaksAfterTheSpaceBeforeAWordThatDoesNotFit", "hello world", 8, {"hello ", "world"}},
        RowCase{"KeepsALineThatFitsExactly", "hello world", 11, {"hello world"}},
        RowCase{"BreaksALongWordAnywhere", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        RowCase{"BreaksALongWordAfterAShortOne", "ab cdefghij", 4, {"ab ", "cdef", "ghij"}},
        RowCase{"LetsSpacesHangPastTheEdge", "ab    cd", 4, {"ab    ", "cd"}},
        RowCase{"LetsSpacesHangByOneAreaWidthAtMost", "a" + std::string(20, ' ') + "b", 4,
                {"a" + std::string(7, ' '), std::string(8, ' '), std::string(5, ' '), "b"}},
        RowCase{"MeasuresWideCharacters", "WWWWW", 5, {"WW", "WW", "W"}},
        RowCase{"PutsOneCharacterOnARowEvenWhenItIsWiderThanTheArea", "WW", 1, {"W", "W"}},
        RowCase{"NeverSplitsAMultiByteCharacter", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2,
                {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
        RowCase{"KeepsAZeroWidthMarkWithItsLetter", "abe\xCC\x81" "cd", 3, {"abe\xCC\x81", "cd"}},
        RowCase{"CountsAnUndecodableByteAsOneCharacter", "ab\xFF" "cd", 3, {"ab\xFF", "cd"}},
        RowCase{"GivesAnEmptyLineOneEmptyRow", "", 4, {""}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TabCase {
    const char* Name;
    std::string Text;
    double Width;
    std::vector<std::string> Rows;
};

class TabStops : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabStops, AdvanceToTheNextStopAndAllowABreak)
{
    FixedMeasurer measurer;
    core::TAdvanceCache advances(measurer);
    core::TCharReader reader(core::TCodePage::Utf8());
    EXPECT_EQ(WrapLine(GetParam().Text, Params(GetParam().Width, 4), advances, reader), GetParam().Rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabStops,
    ::testing::Values(TabCase{"FitWhenTheStopIsInside", "a\tb", 10, {"a\tb"}},
                      TabCase{"BreakAfterATabThatReachesTheEdge", "abcde\tfghij", 8, {"abcde\t", "fghij"}},
                      TabCase{"CountFromTheRowsLeftEdge", "abcd\tx\ty", 5, {"abcd\t", "x\ty"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RowBreakingAcrossAGap, GivesTheSameRowsWhereverTheTextIsSplit)
{
    FixedMeasurer measurer;
    core::TAdvanceCache advances(measurer);
    core::TCharReader reader(core::TCodePage::Utf8());
    const std::string text = "ab \xC3\xA9\xC3\xA9 c\xE2\x82\xAC" "defgh \xF0\x9F\x98\x80xyz";
    const auto params = Params(5);
    const std::size_t whole = core::RowLength(text, {}, params, advances, reader);
    for (std::size_t split = 0; split <= text.size(); ++split) {
        const std::string_view view(text);
        EXPECT_EQ(core::RowLength(view.substr(0, split), view.substr(split), params, advances, reader), whole)
            << "split at " << split;
    }
}

TEST(RowBreakingWithoutWrap, KeepsALongLineOnOneRowUpToTheByteLimit)
{
    FixedMeasurer measurer;
    core::TAdvanceCache advances(measurer);
    core::TCharReader reader(core::TCodePage::Utf8());
    core::TWrapParams params = Params(4);
    params.Wrap = false;
    EXPECT_EQ(core::RowLength("hello world", {}, params, advances, reader), 11u);
    const std::string huge(core::MaxRowBytes * 2, 'x');
    EXPECT_EQ(core::RowLength(huge, {}, params, advances, reader), core::MaxRowBytes);
}

TEST(AdvanceCacheTest, AsksTheMeasurerOnceForEachCharacter)
{
    FixedMeasurer measurer;
    core::TAdvanceCache advances(measurer);
    for (int round = 0; round < 3; ++round) {
        advances.Advance(U'a');
        advances.Advance(0x00E9);
        advances.Advance(0x1F600);
    }
    EXPECT_EQ(measurer.Calls, 3);
    advances.Reset();
    advances.Advance(U'a');
    EXPECT_EQ(measurer.Calls, 4);
}

// --- The fast row breaker against the rule as written -------------------------------

// Widths as a proportional font gives them, whole 64ths of a pixel that differ
// from letter to letter, with a few chosen to leave the fast sum: 'i' has no
// width, 'm' a third of a pixel (no whole number of the breaker's units), '#' is
// wider than any fast advance, and the scale can change as after a font change.
class VariedMeasurer : public core::TTextMeasurer {
public:
    double CharAdvance(char32_t ch) const override
    {
        switch (ch) {
        case U'i': return 0;
        case U'm': return 1.0 / 3;
        case U'#': return 5000;
        case 0x0301: return 0;
        default: break;
        }
        const std::uint32_t mixed = static_cast<std::uint32_t>(ch) * 2654435761u;
        return Scale * (32 + (mixed >> 22) % 900) / 64.0;
    }
    double TextAdvance(std::u16string_view text) const override
    {
        double sum = 0;
        for (char16_t unit : text)
            sum += CharAdvance(unit);
        return sum;
    }
    double Scale = 1;
};

// Any row shaper turns the shaped rule on; the rule measures clusters by the
// advances of their characters and needs nothing of the layout itself.
class ClustersOnly : public core::TRowShaper {
public:
    void ShapeRow(std::u16string_view, double, std::vector<core::TCluster>& clusters) const override
    {
        clusters.clear();
    }
};

using RowLengthFn = std::function<std::size_t(std::string_view, std::string_view)>;

// Where every row of a line ends, the line handed over as two pieces split at
// split (as a row across two blocks of the text is handed over).
std::vector<std::size_t> RowEnds(std::string_view line, std::size_t split, const RowLengthFn& rowLength)
{
    std::vector<std::size_t> ends;
    std::size_t pos = 0;
    do {
        const std::string_view rest = line.substr(pos);
        const std::size_t cut = split > pos ? split - pos : 0;
        const std::size_t length = rowLength(rest.substr(0, cut), rest.substr(cut));
        if (length == 0 && !rest.empty())
            break;   // a row that takes nothing would never end; the comparison shows it
        pos += length;
        ends.push_back(pos);
    } while (pos < line.size());
    return ends;
}

struct BreakerCase {
    const char* Name;
    const char* CodePageName;
    bool Varied;   // VariedMeasurer, else FixedMeasurer
};

void PrintTo(const BreakerCase& breakerCase, std::ostream* out)
{
    *out << breakerCase.Name;
}

class FastRowBreaker : public ::testing::TestWithParam<BreakerCase> {
protected:
    FastRowBreaker()
        : Page(core::TCodePage::ForName(GetParam().CodePageName)), Reader(*Page)
    {
        if (GetParam().Varied) {
            FastMeasurer = std::make_unique<VariedMeasurer>();
            GeneralMeasurer = std::make_unique<VariedMeasurer>();
        } else {
            FastMeasurer = std::make_unique<FixedMeasurer>();
            GeneralMeasurer = std::make_unique<FixedMeasurer>();
        }
        FastAdvances = std::make_unique<core::TAdvanceCache>(*FastMeasurer);
        GeneralAdvances = std::make_unique<core::TAdvanceCache>(*GeneralMeasurer);
    }

    // Fails with the text and the settings when the breaker and the rule disagree.
    void ExpectSameRows(const std::string& line, const core::TWrapParams& params, std::size_t split,
                        const core::TRowShaper* rowShaper = nullptr)
    {
        core::TRowBreaker breaker(*FastAdvances, Reader);
        breaker.SetParams(params);
        breaker.SetRowShaper(rowShaper);
        const auto fast = RowEnds(line, split, [&](std::string_view a, std::string_view b) {
            return breaker.RowLength(a, b);
        });
        const auto general = RowEnds(line, split, [&](std::string_view a, std::string_view b) {
            return core::RowLength(a, b, params, *GeneralAdvances, Reader, rowShaper);
        });
        ASSERT_EQ(fast, general) << "width " << params.Width << ", tab " << params.TabWidth << ", wrap "
                                 << params.Wrap << ", split " << split << ", shaped " << (rowShaper != nullptr)
                                 << ", text \"" << Printable(line) << "\"";
    }

    std::string RandomLine(std::mt19937& random, std::size_t pieces) const
    {
        // Words, runs of spaces, tabs, characters of the code page, and bytes that
        // are no character at all.
        static const std::vector<std::string> common = {
            "a", "bb", "ccc", "word", "mmmm", "iii", "W", "#", "xy#z", " ", "  ", "      ", "\t", "\t\t",
            "\x01", "supercalifragilisticexpialidociousandthensomemorelettersx"};
        static const std::vector<std::string> utf8 = {
            "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "e\xCC\x81", "\xFF", "\xC3", "\x80", "\xE2\x82",
            "\xE4\xB8\xAD\xE6\x96\x87", "\xD7\xA9\xD7\x9C", "\xED\xA0\x80", "\xE0\x80\x80"};
        static const std::vector<std::string> singleByte = {"\xC0\xC1\xC2", "\xFF", "\x98", "\xE9 "};
        // GBK: ordinary pairs, a pair whose second byte is ASCII '@', a lead byte
        // standing alone before a space and at the very end.
        static const std::vector<std::string> doubleByte = {"\xC4\xE3\xBA\xC3", "\x81\x40", "\x81 ", "\xFE", "\x80"};
        const auto& own = Page->GetKind() == core::TCodePage::Kind::Utf8         ? utf8
                          : Page->GetKind() == core::TCodePage::Kind::SingleByte ? singleByte
                                                                               : doubleByte;
        std::string line;
        for (std::size_t i = 0; i < pieces; ++i)
            line += random() % 3 == 0 ? own[random() % own.size()] : common[random() % common.size()];
        return line;
    }

    static std::string Printable(const std::string& text)
    {
        std::string out;
        for (unsigned char ch : text) {
            if (ch >= 0x20 && ch < 0x7F) {
                out += static_cast<char>(ch);
            } else {
                static const char digits[] = "0123456789ABCDEF";
                out += "\\x";
                out += digits[ch >> 4];
                out += digits[ch & 15];
            }
        }
        return out;
    }

    std::shared_ptr<const core::TCodePage> Page;
    core::TCharReader Reader;
    std::unique_ptr<core::TTextMeasurer> FastMeasurer, GeneralMeasurer;
    std::unique_ptr<core::TAdvanceCache> FastAdvances, GeneralAdvances;
};

TEST_P(FastRowBreaker, FindsTheSameRowsAsTheRuleOverRandomTextsAndWidths)
{
    std::mt19937 random(20240611);
    // Widths that tie with whole characters, fractions the fast sum can hold and
    // one it cannot, areas too narrow for anything, one too wide to scale, and
    // a width that is not a number.
    const double widths[] = {0,    1,     2.5,  7,   13,   40.25, 100, 1.0 / 3, 337.015625,
                             -3, 1e9, std::numeric_limits<double>::quiet_NaN()};
    const double tabs[] = {4, 2.5, 0, 1.0 / 3};
    for (int round = 0; round < 150; ++round) {
        const std::string line = RandomLine(random, 1 + random() % 120);
        for (double width : widths) {
            core::TWrapParams params = Params(width, tabs[random() % 4]);
            params.Wrap = random() % 8 != 0;
            ExpectSameRows(line, params, random() % (line.size() + 1));
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_P(FastRowBreaker, FindsTheSameRowsWhenTheByteLimitEndsThem)
{
    // Rows that only the byte limit ends: no wrapping, a width nothing reaches,
    // and characters of no width, with multi-byte characters across the limit.
    std::mt19937 random(99);
    std::string line;
    while (line.size() < 3 * core::MaxRowBytes)
        line += RandomLine(random, 50);
    std::string zeroWidth;
    while (zeroWidth.size() < 3 * core::MaxRowBytes)
        zeroWidth += random() % 5 == 0 ? "\xC3\xA9" : "i";
    for (const std::string* text : {&line, &zeroWidth}) {
        core::TWrapParams params = Params(50);
        params.Wrap = false;
        ExpectSameRows(*text, params, text->size() / 2 + 1);
        ExpectSameRows(*text, Params(30), core::MaxRowBytes - 1);
        ExpectSameRows(*text, Params(1e5), 0);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(FastRowBreaker, FindsTheSameRowsOverRunsOfTwoByteLetters)
{
    // Words of Cyrillic, Greek, Hebrew and Arabic letters with spaces and
    // punctuation, which the breaker sums eight bytes at a time, with something
    // else put in at every byte of the first blocks: a character of three and
    // of four bytes, bytes that are no character (a lead alone, a continuation
    // alone, an overlong form, 0xFF), a tab, characters that leave the fast sum
    // ('m', '#'), a combining mark, more spaces. Put in the middle of a letter,
    // it leaves a lead and a continuation byte alone on either side. The widths
    // end rows on every kind of byte, the pieces split anywhere. (The other
    // code pages read the same bytes as characters of their own.)
    const std::vector<std::string> letters = {"\xD0\xB4", "\xD1\x8F", "\xD0\x96", "\xCE\xB1",
                                              "\xD7\xA9", "\xD7\x9C", "\xD9\x85", "\xD8\xB1"};
    const std::vector<std::string> gaps = {" ", " ", " ", ", ", ". ", "  "};
    const std::vector<std::string> insertions = {"",     "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xD0", "\x80",
                                                 "\t",  "m",           "#",                "e\xCC\x81", "\xC0\xAF",
                                                 "\xFF", "   ",        "\xD0\xD0\xB4",     "\xCC\x81"};
    const double widths[] = {7, 13, 21.5, 40.25, 64, 100, 337.015625, 1e9};
    std::mt19937 random(777);
    for (const std::string& insertion : insertions) {
        for (std::size_t at = 0; at < 26; ++at) {
            std::string line;
            while (line.size() < 240) {
                const std::size_t length = 1 + random() % 9;
                for (std::size_t i = 0; i < length; ++i)
                    line += letters[random() % letters.size()];
                line += gaps[random() % gaps.size()];
            }
            line.insert(std::min(line.size(), 2 + at), insertion);
            if (random() % 4 == 0)
                line += letters[0].substr(0, 1);   // a lead byte at the very end
            for (const double width : widths) {
                ExpectSameRows(line, Params(width), random() % (line.size() + 1));
                ExpectSameRows(line, Params(width), 2 + at + random() % 3);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST_P(FastRowBreaker, FindsTheSameRowsOverRunsOfThreeByteLettersWithSpaces)
{
    // Words of CJK ideographs and Hangul syllables (some led by ED, whose
    // second byte must stay below A0) with spaces and ASCII punctuation, which
    // the breaker sums without leaving the run at a space, with something put
    // in at every byte of the first few characters: what joins a syllable into
    // a cluster (a vowel or trailing jamo, a combining mark, a zero-width
    // joiner, a variation selector), a leading jamo that joins the syllable
    // after it, a virama, a pair of regional indicators, a letter of two and of
    // four bytes, bytes that are no character (an overlong form, a surrogate, a
    // lead cut short, a continuation alone), a tab and characters that leave
    // the fast sum. Put in the middle of a letter it leaves bytes alone on
    // either side. With a row shaper the clusters count, without one the
    // characters; the widths end rows on every kind of character and right
    // after a run, the pieces split anywhere.
    const std::vector<std::string> letters = {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xEA\xB0\x80",
                                              "\xED\x95\x9C", "\xEA\xB5\xAD", "\xED\x9E\xA3"};
    const std::vector<std::string> gaps = {" ", " ", " ", ", ", ". ", "  ", "\xE3\x80\x82"};
    const std::vector<std::string> insertions = {
        "",                 "\xE1\x85\xA1",     "\xE1\x86\xAB", "\xCC\x81",       "\xE2\x80\x8D",
        "\xEF\xB8\x8F",     "\xE1\x84\x80",     "\xE0\xA4\x95\xE0\xA5\x8D",    "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
        "\xD0\xB4",         "\xF0\x9F\x98\x80", "\xE0\x80\x80", "\xED\xA0\x80",   "\xE4\xB8",
        "\x80",             "\t",               "m",             "#",               "   "};
    const double widths[] = {7, 13, 21.5, 40.25, 64, 100, 337.015625, 1e9};
    const ClustersOnly rowShaper;
    std::mt19937 random(31337);
    for (const std::string& insertion : insertions) {
        for (std::size_t at = 0; at < 14; ++at) {
            std::string line;
            while (line.size() < 240) {
                const std::size_t length = 1 + random() % 6;
                for (std::size_t i = 0; i < length; ++i)
                    line += letters[random() % letters.size()];
                line += gaps[random() % gaps.size()];
            }
            line.insert(std::min(line.size(), 3 + at), insertion);
            if (random() % 4 == 0)
                line += letters[0].substr(0, 2);   // a lead and a continuation byte at the very end
            for (const double width : widths) {
                for (const core::TRowShaper* shaper : {static_cast<const core::TRowShaper*>(nullptr),
                                                      static_cast<const core::TRowShaper*>(&rowShaper)}) {
                    ExpectSameRows(line, Params(width), random() % (line.size() + 1), shaper);
                    ExpectSameRows(line, Params(width), 3 + at + random() % 4, shaper);
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
}

TEST_P(FastRowBreaker, EndsARowRightAfterARunOfThreeByteLetters)
{
    // The row is exactly as wide as a run of ideographs and syllables with
    // spaces in it, and what follows the run does not fit: a letter of the
    // run's own kind, a space (which hangs), a mark that joins the run's last
    // syllable, a syllable led by a jamo. The widths are the run's own and a
    // little either side, down to the breaker's unit of 2^-24 pixel.
    const std::string run = "\xE4\xB8\xAD\xEA\xB0\x80 \xED\x95\x9C\xE6\x96\x87\xEA\xB5\xAD, \xED\x9E\xA3\xE4\xB8\xAD\xE6\x96\x87"
                            "\xEA\xB0\x80\xED\x95\x9C \xE4\xB8\xAD\xE6\x96\x87\xEA\xB0\x80\xED\x95\x9C";
    const ClustersOnly rowShaper;
    core::TAdvanceCache measuring(*GeneralMeasurer);
    const double runWidth = core::TextWidth(run, 4, measuring, Reader);
    for (const std::string& after : {std::string("\xEA\xB0\x80"), std::string(" x"), std::string("\xE1\x86\xAB"),
                                     std::string("\xCC\x81 x"), std::string("\xE1\x84\x80\xEA\xB0\x80")}) {
        const std::string line = run + after + run;
        for (const double delta : {-1.0, -1.0 / 64, -1.0 / 16777216, 0.0, 1.0 / 16777216, 1.0 / 64, 1.0}) {
            for (const core::TRowShaper* shaper : {static_cast<const core::TRowShaper*>(nullptr),
                                                  static_cast<const core::TRowShaper*>(&rowShaper)}) {
                ExpectSameRows(line, Params(runWidth + delta), 0, shaper);
                ExpectSameRows(line, Params(runWidth + delta), run.size(), shaper);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    CodePagesAndMeasurers, FastRowBreaker,
    ::testing::Values(BreakerCase{"Utf8FixedWidths", "UTF-8", false},
                      BreakerCase{"Utf8VariedWidths", "UTF-8", true},
                      BreakerCase{"SingleByteVariedWidths", "CP1251", true},
                      BreakerCase{"DoubleByteFixedWidths", "GBK", false},
                      BreakerCase{"DoubleByteVariedWidths", "GBK", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FastRowBreakerAfterAFontChange, MeasuresWithTheNewWidthsOnceTheAdvancesAreReset)
{
    VariedMeasurer measurer;
    core::TAdvanceCache advances(measurer);
    core::TCharReader reader(core::TCodePage::Utf8());
    core::TRowBreaker breaker(advances, reader);
    breaker.SetParams(Params(60));
    const std::string line = "the quick brown fox jumps over the lazy dog again and again";
    const auto rows = [&] {
        return RowEnds(line, line.size(), [&](std::string_view a, std::string_view b) {
            return breaker.RowLength(a, b);
        });
    };
    const auto before = rows();
    measurer.Scale = 2;
    advances.Reset();
    const auto after = rows();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, RowEnds(line, line.size(), [&](std::string_view a, std::string_view b) {
                  return core::RowLength(a, b, Params(60), advances, reader);
              }));
}

// --- Rows that need shaping -------------------------------------------------------------

std::string Utf8Of(std::u32string_view codes)
{
    std::string out;
    for (const char32_t code : codes)
        core::AppendUtf8(out, code);
    return out;
}

// Lines of every kind of cluster: conjuncts and vowel signs, emoji joined,
// modified, flagged and keycapped, marks, jamo, letters that stand alone,
// spaces, and bytes that are no character (cut short, overlong, a surrogate,
// beyond U+10FFFF). With slow set they also hold what the breaker's units
// cannot serve: tabs, advances of a third of a pixel or of thousands (VariedMeasurer's
// 'm' and '#'), and characters above the first supplementary plane other than tags.
std::string ShapedLine(std::mt19937& random, std::size_t pieces, bool slow)
{
    static const std::vector<std::string> served = {
        "a", "word", "iii", " ", "   ", Utf8Of(U"\u0915"), Utf8Of(U"\u094D"), Utf8Of(U"\u0937"),
        Utf8Of(U"\u093F"), Utf8Of(U"\u0940"), Utf8Of(U"\u0941"), Utf8Of(U"\u0905"), Utf8Of(U"\u0995\u09CD\u09B7"),
        Utf8Of(U"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F "), Utf8Of(U"\u200D"), Utf8Of(U"\u0301"),
        Utf8Of(U"\U0001F468"), Utf8Of(U"\U0001F469"), Utf8Of(U"\U0001F3FD"), Utf8Of(U"\U0001F1EB"),
        Utf8Of(U"\U0001F1F7"), Utf8Of(U"1\uFE0F\u20E3"), Utf8Of(U"\u00A9"), Utf8Of(U"\u1100\u1161\u11AB"),
        Utf8Of(U"\uAC00"), Utf8Of(U"\u05E9\u05B9"), Utf8Of(U"\u0627\u064B"), Utf8Of(U"\u4E2D\u6587"),
        Utf8Of(U"\u0600"), Utf8Of(U"\u0E01\u0E33"), "\r", "\xFF", "\x80", "\xE0\xA4", "\xF0\x9F\x91",
        "\xED\xA0\x80", "\xE0\x80\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "\xC3",
        Utf8Of(U"\U0001F3F4\U000E0067\U000E0062\U000E007F")};
    static const std::vector<std::string> unserved = {"\t", "m", "#", Utf8Of(U"\U00020000"),
                                                      Utf8Of(U"\U000E0100")};
    std::string line;
    for (std::size_t i = 0; i < pieces; ++i)
        line += slow && random() % 6 == 0 ? unserved[random() % unserved.size()] : served[random() % served.size()];
    return line;
}

TEST(FastRowBreakerOverShapedRows, FindsTheSameRowsAsTheShapedRuleOverRandomClusters)
{
    // The breaker sums shaped rows in units; core::RowLength follows the rule in
    // doubles, one cluster at a time.
    ClustersOnly layout;
    core::TCharReader reader(core::TCodePage::Utf8());
    std::mt19937 random(20251226);
    const double widths[] = {0, 7, 13, 40.25, 100, 1.0 / 3, 337.015625, 657, 1e9};
    for (const bool varied : {true, false}) {
        std::unique_ptr<core::TTextMeasurer> fastMeasurer, generalMeasurer;
        if (varied) {
            fastMeasurer = std::make_unique<VariedMeasurer>();
            generalMeasurer = std::make_unique<VariedMeasurer>();
        } else {
            fastMeasurer = std::make_unique<FixedMeasurer>();
            generalMeasurer = std::make_unique<FixedMeasurer>();
        }
        core::TAdvanceCache fastAdvances(*fastMeasurer), generalAdvances(*generalMeasurer);
        for (int round = 0; round < 400; ++round) {
            const std::string line = ShapedLine(random, 1 + random() % 150, round % 3 == 0);
            for (const double width : widths) {
                core::TWrapParams params = Params(width, random() % 2 ? 4 : 2.5);
                params.Wrap = random() % 8 != 0;
                core::TRowBreaker breaker(fastAdvances, reader);
                breaker.SetParams(params);
                breaker.SetRowShaper(&layout);
                const std::size_t split = random() % (line.size() + 1);
                const auto fast = RowEnds(line, split, [&](std::string_view a, std::string_view b) {
                    return breaker.RowLength(a, b);
                });
                const auto general = RowEnds(line, split, [&](std::string_view a, std::string_view b) {
                    return core::RowLength(a, b, params, generalAdvances, reader, &layout);
                });
                ASSERT_EQ(fast, general) << "round " << round << ", width " << width << ", split " << split
                                         << ", varied " << varied;
            }
        }
    }
}

TEST(FastRowBreakerOverShapedRows, FindsTheSameRowsWhenTheByteLimitCutsAShapedLine)
{
    // Clusters of no width (VariedMeasurer gives 'i' and U+0301 none) and
    // without wrapping: only the byte limit ends the rows, inside and between
    // clusters, with the line split across the limit as two blocks may hold it.
    ClustersOnly layout;
    core::TCharReader reader(core::TCodePage::Utf8());
    VariedMeasurer fastMeasurer, generalMeasurer;
    core::TAdvanceCache fastAdvances(fastMeasurer), generalAdvances(generalMeasurer);
    std::mt19937 random(4711);
    std::string line;
    while (line.size() < 3 * core::MaxRowBytes)
        line += random() % 4 == 0 ? Utf8Of(U"i\u0301\u0301") : random() % 3 == 0 ? Utf8Of(U"\U0001F1EB") : "i";
    for (const bool wrap : {false, true}) {
        core::TWrapParams params = Params(1e5);
        params.Wrap = wrap;
        core::TRowBreaker breaker(fastAdvances, reader);
        breaker.SetParams(params);
        breaker.SetRowShaper(&layout);
        for (const std::size_t split : {std::size_t(0), core::MaxRowBytes - 1, core::MaxRowBytes + 1, line.size() / 2}) {
            const auto fast = RowEnds(line, split, [&](std::string_view a, std::string_view b) {
                return breaker.RowLength(a, b);
            });
            const auto general = RowEnds(line, split, [&](std::string_view a, std::string_view b) {
                return core::RowLength(a, b, params, generalAdvances, reader, &layout);
            });
            ASSERT_EQ(fast, general) << "wrap " << wrap << ", split " << split;
        }
    }
}

// --- The cache of wrap points -------------------------------------------------------

// The rows of the whole text, wrapped from scratch.
std::vector<std::pair<std::size_t, std::size_t>> FreshRows(const std::string& text,
                                                           const core::TWrapParams& params)
{
    FixedMeasurer measurer;
    core::TAdvanceCache advances(measurer);
    core::TCharReader reader(core::TCodePage::Utf8());
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    std::size_t lineStart = 0;
    for (;;) {
        const std::size_t found = text.find("\r\n", lineStart);
        const std::size_t lineEnd = found == std::string::npos ? text.size() : found;
        std::size_t start = lineStart;
        do {
            const std::size_t length =
                core::RowLength(std::string_view(text).substr(start, lineEnd - start), {}, params, advances, reader);
            rows.emplace_back(start, start + length);
            start += length;
        } while (start < lineEnd);
        if (found == std::string::npos)
            break;
        lineStart = found + 2;
    }
    return rows;
}

using FreshRow = testref::TWrapRow;

// The rows of the whole text wrapped from scratch, each with its place among the
// rows of its line.
std::vector<FreshRow> FreshLines(const std::string& text, const core::TWrapParams& params)
{
    FixedMeasurer measurer;
    return testref::WrapFromScratch(text, params, measurer, core::TCodePage::Utf8());
}

// Fails unless the layout's RowOf(pos) is the row that wrapping from scratch gives.
void ExpectRowOf(core::TWrapLayout& layout, const std::vector<FreshRow>& rows, std::size_t pos,
                 const std::string& when)
{
    const FreshRow* expected = testref::RowHolding(rows, pos);
    if (expected == nullptr)
        return;   // between CR and LF
    const core::TWrapLayout::TRow row = layout.RowOf(pos);
    EXPECT_TRUE(testref::SameRow(row, *expected))
        << "RowOf(" << pos << ") " << when << ": line " << row.Line << " row " << row.Index << " ["
        << row.Start << ", " << row.End << "), from scratch line " << expected->Line << " row "
        << expected->Index << " [" << expected->Start << ", " << expected->End << ")";
}

// Fails unless RowAt(line, index) is the row that wrapping from scratch gives, the
// line's last row for an index past it.
void ExpectRowAt(core::TWrapLayout& layout, const std::vector<FreshRow>& rows, std::size_t line,
                 std::size_t index, const std::string& when)
{
    const FreshRow* expected = testref::RowNumbered(rows, line, index);
    ASSERT_NE(expected, nullptr) << "no line " << line;
    const core::TWrapLayout::TRow row = layout.RowAt(line, index);
    EXPECT_TRUE(testref::SameRow(row, *expected))
        << "RowAt(" << line << ", " << index << ") " << when << ": row " << row.Index << " [" << row.Start
        << ", " << row.End << "), from scratch row " << expected->Index << " [" << expected->Start << ", "
        << expected->End << ")";
}

std::vector<std::pair<std::size_t, std::size_t>> LayoutRows(core::TWrapLayout& layout)
{
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    core::TWrapLayout::TRow row = layout.RowAt(0, 0);
    do
        rows.emplace_back(row.Start, row.End);
    while (layout.NextRow(row, row));
    return rows;
}

class WrapLayoutTest : public ::testing::Test {
protected:
    WrapLayoutTest() : Advances(Measurer), Buffer(core::TCodePage::Utf8()), Layout(Buffer, Advances)
    {
        Layout.SetParams(Params(7));
    }

    FixedMeasurer Measurer;
    core::TAdvanceCache Advances;
    testref::TSelectedBuffer Buffer;
    core::TWrapLayout Layout;
};

std::string Words(std::size_t count, std::mt19937& random)
{
    static const char* const pieces[] = {"a", "bb", "ccc", "dddd", "eeeeeeeeee", "\xC3\xA9\xC3\xA9", "W", "\t"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += pieces[random() % 8];
        text += random() % 5 == 0 ? "  " : " ";
    }
    return text;
}

TEST_F(WrapLayoutTest, AgreesWithWrappingFromScratchAfterEveryEdit)
{
    std::mt19937 random(12345);
    // A long line gives many checkpoints; short lines around it test the shifting.
    Buffer.SetText("short one\r\n" + Words(1500, random) + "\r\n\r\nlast line here");
    ASSERT_EQ(LayoutRows(Layout), FreshRows(Buffer.Text(), Layout.Params()));

    const char* const inserts[] = {"x", " ", "WWW", "\r\n", "long-word-without-spaces", "\t", "\xC3\xA9"};
    for (int step = 0; step < 400; ++step) {
        // Look rows up in a scattered order first, so that stale wrap points
        // would be found and used if the last edit failed to drop them.
        const auto fresh = FreshLines(Buffer.Text(), Layout.Params());
        for (int probe = 0; probe < 3; ++probe)
            ExpectRowOf(Layout, fresh, random() % (Buffer.Length() + 1), "before edit " + std::to_string(step));
        if (HasFailure())
            return;
        const std::size_t pos = random() % (Buffer.Length() + 1);
        Buffer.SetCaret(pos);
        switch (random() % 4) {
        case 0: Buffer.Type(inserts[random() % 7]); break;
        case 1: Buffer.Backspace(); break;
        case 2: Buffer.Delete(); break;
        default:
            Buffer.SetSelection(pos, pos + random() % 40);
            Buffer.Paste(random() % 2 ? "a b\nc" : "");
            break;
        }
        ASSERT_EQ(LayoutRows(Layout), FreshRows(Buffer.Text(), Layout.Params())) << "after edit " << step;
    }
}

// Edits at the rows where checkpoints are kept (every CheckpointEvery-th row of a
// line) and just around them, in lines of many checkpoints with others after
// them, once every checkpoint of every line has been recorded. Then every
// checkpoint row and its neighbours are asked for through RowOf and RowAt, which
// start from the nearest checkpoint: a checkpoint that an edit should have
// dropped, or moved wrongly (in the edited line or in a line after it), gives a
// row that wrapping from scratch does not.
TEST_F(WrapLayoutTest, FindsRowsFromCheckpointsAsWrappingFromScratchAfterEditsAtCheckpointRows)
{
    constexpr std::size_t every = core::TWrapLayout::CheckpointEvery;
    std::mt19937 random(2718);
    Buffer.SetText("top\r\n" + Words(900, random) + "\r\nmiddle\r\n" + Words(700, random) + "\r\nend");
    const char* const inserts[] = {"x", " ", "  ", "WWWWWWWW", "\r\n", "\t", "\xC3\xA9", "abcdefghijklmnop"};
    for (int step = 0; step < 150; ++step) {
        // Every checkpoint of every line recorded: walk to the end of each line.
        for (std::size_t line = 0; line < Buffer.LineCount(); ++line)
            Layout.RowAt(line, std::numeric_limits<std::size_t>::max());
        const auto before = FreshLines(Buffer.Text(), Layout.Params());

        // A row at a checkpoint or one or two rows away from one, in any line long
        // enough to have checkpoints (the two long lines and the parts that line
        // breaks typed into them have made).
        std::vector<const FreshRow*> targets;
        for (const FreshRow& row : before) {
            const std::size_t offset = (row.Index + 2) % every;
            if (row.Index >= every - 2 && offset <= 4)
                targets.push_back(&row);
        }
        ASSERT_FALSE(targets.empty()) << "no line has a checkpoint left, edit " << step;
        const FreshRow& target = *targets[random() % targets.size()];
        const std::size_t length = target.End - target.Start;
        // Its start, a byte into its first word, or its last byte.
        const std::size_t choices[] = {target.Start, target.Start + std::min<std::size_t>(1, length),
                                       target.End - std::min<std::size_t>(1, length)};
        std::size_t pos = choices[random() % 3];
        pos = Buffer.Snap(pos);
        Buffer.SetCaret(pos);
        std::string what;
        switch (random() % 5) {
        case 0:
        case 1: what = "typing"; Buffer.Type(inserts[random() % std::size(inserts)]); break;
        case 2: what = "Backspace"; Buffer.Backspace(); break;
        case 3: what = "Delete"; Buffer.Delete(); break;
        default:
            what = "paste over a selection";
            Buffer.SetSelection(pos, std::min(Buffer.Length(), pos + random() % 12));
            Buffer.Paste(random() % 2 ? "q" : "");
            break;
        }
        const std::string when = "after " + what + " at " + std::to_string(pos) + " (row " +
                                 std::to_string(target.Index) + "), edit " + std::to_string(step);

        const auto after = FreshLines(Buffer.Text(), Layout.Params());
        for (const FreshRow& row : after) {
            const std::size_t offset = (row.Index + 1) % every;
            if (offset > 2 && !row.Last)
                continue;
            ExpectRowOf(Layout, after, row.Start, when);
            ExpectRowOf(Layout, after, row.End - (row.End > row.Start && !row.Last ? 1 : 0), when);
            ExpectRowAt(Layout, after, row.Line, row.Index, when);
        }
        for (std::size_t line = 0; line < Buffer.LineCount(); ++line)
            ExpectRowAt(Layout, after, line, std::numeric_limits<std::size_t>::max(), when);
        if (HasFailure())
            return;
    }
}

// Edits inside a long line while a stretch of its rows (a view) has just been
// walked, as the editing area walks the rows it draws: the edit wraps again only
// from just before the edited row and takes the old rows back, moved and
// renumbered, where the new rows meet them. Every row of the view, rows far after
// it (found from the checkpoints that were taken back) and, now and then, every
// row of the text must be what wrapping from scratch gives.
TEST_F(WrapLayoutTest, AgreesWithWrappingFromScratchAfterEditsInsideTheRowsJustWalked)
{
    std::mt19937 random(4242);
    Buffer.SetText("first\r\n" + Words(6000, random) + "\r\n" + Words(300, random) + "\r\nlast");
    for (std::size_t line = 0; line < Buffer.LineCount(); ++line)
        Layout.RowAt(line, std::numeric_limits<std::size_t>::max());   // every checkpoint recorded
    const char* const inserts[] = {"x", " ", "  ", "WWWWWWWWWWWW", "\t", "\xC3\xA9", "ab cd", "\r\n"};
    for (int step = 0; step < 300; ++step) {
        // A view of 30 rows somewhere in the text, walked row by row.
        core::TWrapLayout::TRow row = Layout.RowOf(random() % (Buffer.Length() + 1));
        std::vector<core::TWrapLayout::TRow> view{row};
        for (int i = 0; i < 30 && Layout.NextRow(row, row); ++i)
            view.push_back(row);
        // An edit in one of its rows: at its start, inside it or at its end.
        const core::TWrapLayout::TRow& target = view[random() % view.size()];
        const std::size_t choices[] = {target.Start, (target.Start + target.End) / 2, target.End};
        const std::size_t pos = Buffer.Snap(choices[random() % 3]);
        Buffer.SetCaret(pos);
        std::string what;
        switch (random() % 4) {
        case 0:
        case 1: {
            const char* typed = inserts[random() % std::size(inserts)];
            what = "typing \"" + std::string(typed) + "\"";
            Buffer.Type(typed);
            break;
        }
        case 2: what = "Backspace"; Buffer.Backspace(); break;
        default: what = "Delete"; Buffer.Delete(); break;
        }
        const std::string when = "after " + what + " at " + std::to_string(pos) + ", edit " + std::to_string(step);
        const auto fresh = FreshLines(Buffer.Text(), Layout.Params());
        // The rows of the view and after it, walked again as a repaint does.
        core::TWrapLayout::TRow again = Layout.RowOf(std::min(view.front().Start, Buffer.Length()));
        for (int i = 0; i < 40; ++i) {
            const FreshRow* expected = testref::RowHolding(fresh, again.Start);
            ASSERT_NE(expected, nullptr) << when;
            ASSERT_TRUE(testref::SameRow(again, *expected))
                << "row " << again.Index << " [" << again.Start << ", " << again.End << ") " << when
                << ", from scratch row " << expected->Index << " [" << expected->Start << ", " << expected->End
                << ")";
            if (!Layout.NextRow(again, again))
                break;
        }
        // Rows far after the edit in its line and the lines after it.
        for (int probe = 0; probe < 4; ++probe) {
            ExpectRowOf(Layout, fresh, pos + random() % (Buffer.Length() - std::min(pos, Buffer.Length()) + 1),
                        when);
        }
        for (std::size_t line = 0; line < Buffer.LineCount(); ++line)
            ExpectRowAt(Layout, fresh, line, std::numeric_limits<std::size_t>::max(), when);
        if (step % 25 == 0) {
            ASSERT_EQ(LayoutRows(Layout), FreshRows(Buffer.Text(), Layout.Params())) << when;
        }
        if (HasFailure())
            return;
    }
}

TEST_F(WrapLayoutTest, MovesAWrapPointBackWhenTheWordAfterItShrinks)
{
    // Rows of "aaaaaa " each, then "bbb " with room left, then a word one letter
    // too long to join it: the row after the checkpoint starts with that word.
    std::string text;
    for (std::size_t i = 0; i < core::TWrapLayout::CheckpointEvery - 1; ++i)
        text += "aaaaaa ";
    text += "bbb cccc dd";
    Buffer.SetText(text);
    const std::size_t wordStart = text.find("cccc");
    ASSERT_EQ(Layout.RowOf(Buffer.Length()).Start, wordStart);

    Buffer.SetCaret(wordStart + 1);
    Buffer.Delete();   // "ccc" now fits behind "bbb "
    EXPECT_EQ(Layout.RowOf(wordStart).Start, text.find("bbb"));
    EXPECT_EQ(LayoutRows(Layout), FreshRows(Buffer.Text(), Layout.Params()));
}

TEST_F(WrapLayoutTest, FindsTheRowOfAnyPositionInAHugeLine)
{
    std::mt19937 random(7);
    Buffer.SetText(Words(20000, random));
    const auto rows = FreshRows(Buffer.Text(), Layout.Params());
    // From the far end backwards, then scattered: every answer is the row that
    // wrapping from the start gives.
    std::vector<std::size_t> probes = {Buffer.Length(), Buffer.Length() / 2, 0};
    for (int i = 0; i < 200; ++i)
        probes.push_back(random() % (Buffer.Length() + 1));
    for (std::size_t pos : probes) {
        const core::TWrapLayout::TRow row = Layout.RowOf(pos);
        const auto expected = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
            return pos >= r.first && (pos < r.second || r.second == Buffer.Length());
        });
        ASSERT_NE(expected, rows.end());
        EXPECT_EQ(row.Start, expected->first) << "pos " << pos;
        EXPECT_EQ(row.End, expected->second) << "pos " << pos;
        EXPECT_EQ(row.Index, static_cast<std::size_t>(expected - rows.begin())) << "pos " << pos;
    }
}

// Rows of kilobytes (a wide area) or of the byte limit (no wrap): once a line has
// been walked, the row holding any place, its last row among them, is found by
// wrapping only the rows that start less than CheckpointBytes before it, since a
// checkpoint is kept at least that often. Every row found, and every row after
// edits at the checkpoints, is the row that wrapping from scratch gives.
struct LongRowCase {
    const char* Name;
    double Width;
    bool Wrap;
};

void PrintTo(const LongRowCase& c, std::ostream* os) { *os << c.Name; }

class WrapLayoutLongRows : public WrapLayoutTest, public ::testing::WithParamInterface<LongRowCase> {};

TEST_P(WrapLayoutLongRows, FindsAnyRowFromACheckpointAFewKilobytesBeforeIt)
{
    core::TWrapParams params = Params(GetParam().Width);
    params.Wrap = GetParam().Wrap;
    Layout.SetParams(params);
    std::mt19937 random(31);
    Buffer.SetText("above\r\n" + Words(200000, random) + "\r\nbelow");
    constexpr std::size_t bytes = core::TWrapLayout::CheckpointBytes;
    const auto fresh = FreshLines(Buffer.Text(), Layout.Params());
    ASSERT_GT(fresh.size(), 12u) << "the line must have rows of many bytes, and many of them";
    ExpectRowAt(Layout, fresh, 1, std::numeric_limits<std::size_t>::max(), "on the first walk");

    std::vector<const FreshRow*> targets;
    for (const FreshRow& row : fresh)
        if (row.Line == 1)
            targets.push_back(&row);
    std::shuffle(targets.begin(), targets.end(), random);
    targets.push_back(&fresh[fresh.size() - 2]);   // the line's last row
    for (const FreshRow* target : targets) {
        // The run of rows just walked is somewhere else: the row comes from a checkpoint.
        Layout.RowOf(Buffer.LineStart(1));
        Layout.RowOf(Buffer.LineEnd(1));
        Layout.RowOf(Buffer.LineStart(1));
        const std::uint64_t before = Layout.RowsWrapped();
        ExpectRowOf(Layout, fresh, target->Start, "from a checkpoint");
        const std::size_t wrapped = Layout.RowsWrapped() - before;
        std::size_t near = 0;
        for (const FreshRow& row : fresh)
            near += row.Line == 1 && row.Start <= target->Start && row.Start + bytes > target->Start;
        EXPECT_LE(wrapped, near) << "row " << target->Index << " at " << target->Start << ": " << wrapped
                                 << " rows wrapped from the nearest checkpoint";
        if (HasFailure())
            return;
    }

    // Edits at rows that start checkpoints, then every row again.
    for (int step = 0; step < 20; ++step) {
        const auto rows = FreshLines(Buffer.Text(), Layout.Params());
        const FreshRow& target = rows[1 + random() % (rows.size() - 2)];
        Buffer.SetCaret(Buffer.Snap(target.Start + random() % 2));
        if (step % 3 == 2)
            Buffer.Backspace();
        else
            Buffer.Type(step % 3 ? "WWW " : "x");
        const auto after = FreshLines(Buffer.Text(), Layout.Params());
        for (std::size_t i = 0; i < after.size(); i += 1 + random() % 3)
            ExpectRowOf(Layout, after, after[i].Start, "after edit " + std::to_string(step));
        ExpectRowAt(Layout, after, 1, std::numeric_limits<std::size_t>::max(), "after edit " + std::to_string(step));
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WrapLayoutLongRows,
                         ::testing::Values(LongRowCase{"RowsOfKilobytes", 3000, true},
                                           LongRowCase{"RowsOfTheByteLimitWithoutWrap", 0, false}),
                         [](const ::testing::TestParamInfo<LongRowCase>& info) { return std::string(info.param.Name); });

TEST_F(WrapLayoutTest, PutsAPositionAtAWrapPointOnTheRowItStarts)
{
    Buffer.SetText("hello world");
    const core::TWrapLayout::TRow first = Layout.RowAt(0, 0);
    ASSERT_EQ(first.End, 6u);
    EXPECT_EQ(Layout.RowOf(6).Start, 6u);
    EXPECT_EQ(Layout.RowOf(5).Start, 0u);
    EXPECT_EQ(Layout.RowOf(11).Start, 6u);
}

TEST_F(WrapLayoutTest, StepsBackFromALinesFirstRowToThePreviousLinesLastRow)
{
    Buffer.SetText("aaaa bbbb cccc\r\nnext");
    core::TWrapLayout::TRow row = Layout.RowOf(Buffer.Length());
    ASSERT_EQ(row.Line, 1u);
    core::TWrapLayout::TRow prev;
    ASSERT_TRUE(Layout.PrevRow(row, prev));
    EXPECT_EQ(prev.Line, 0u);
    EXPECT_EQ(prev.Start, 10u);
    EXPECT_TRUE(prev.Last());
    core::TWrapLayout::TRow top = Layout.RowAt(0, 0);
    EXPECT_FALSE(Layout.PrevRow(top, prev));
}

struct HitCase {
    double X;
    std::size_t Pos;
};

TEST_F(WrapLayoutTest, MapsXToTheNearestPositionButNotPastAWrappedRowsEnd)
{
    Buffer.SetText("hello world");
    const core::TWrapLayout::TRow first = Layout.RowAt(0, 0);    // "hello "
    const core::TWrapLayout::TRow second = Layout.RowAt(0, 1);   // "world", the last row
    for (const HitCase& hit : {HitCase{-3, 0}, HitCase{0.4, 0}, HitCase{0.6, 1}, HitCase{100, 5}})
        EXPECT_EQ(Layout.PosAtX(first, hit.X), hit.Pos) << "x " << hit.X;
    EXPECT_EQ(Layout.PosAtX(second, 100), 11u);
    EXPECT_DOUBLE_EQ(Layout.XOf(second, 8), 2.0);
}

// --- Wrapping rows that need shaping ---------------------------------------------------------

struct ShapedWrapCase {
    const char* Name;
    std::string Text;
    double Width;
    std::vector<std::string> Rows;
};

void PrintTo(const ShapedWrapCase& row, std::ostream* os) { *os << row.Name; }

class ShapedWrap : public ::testing::TestWithParam<ShapedWrapCase> {};

std::vector<std::string> WrapWith(std::string_view line, double width, const core::TRowShaper* layout)
{
    testref::TTenPixelMeasurer measurer;
    core::TAdvanceCache advances(measurer);
    core::TCharReader reader(core::TCodePage::Utf8());
    core::TWrapParams params;
    params.Width = width;
    params.TabWidth = 40;
    core::TRowBreaker breaker(advances, reader);
    breaker.SetParams(params);
    breaker.SetRowShaper(layout);
    std::vector<std::string> rows;
    do {
        const std::size_t length = breaker.RowLength(line, {});
        // The rule as written agrees with the fast breaker.
        EXPECT_EQ(core::RowLength(line, {}, params, advances, reader, layout), length);
        rows.emplace_back(line.substr(0, length));
        line.remove_prefix(length);
    } while (!line.empty());
    return rows;
}

TEST_P(ShapedWrap, BreaksOnlyBetweenClusters)
{
    testref::TFakeRowShaper layout;
    EXPECT_EQ(WrapWith(GetParam().Text, GetParam().Width, &layout), GetParam().Rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapedWrap,
    ::testing::Values(
        // Three clusters fit in 30 pixels; a combining mark never starts a row.
        ShapedWrapCase{"KeepsAnAccentWithItsLetter", "abe" ACUTE "cde" ACUTE "f", 30,
                       {"abe" ACUTE, "cde" ACUTE, "f"}},
        ShapedWrapCase{"KeepsAJoinedEmojiWhole", "ab" MAN ZWJ WOMAN "cd", 30, {"ab" MAN ZWJ WOMAN, "cd"}},
        ShapedWrapCase{"BreaksAfterASpaceAsPlainRowsDo", "ab e" ACUTE "xyz", 40, {"ab ", "e" ACUTE "xyz"}},
        ShapedWrapCase{"LetsSpacesHang", "\xD7\x90\xD7\x91   c", 30, {"\xD7\x90\xD7\x91   ", "c"}},
        ShapedWrapCase{"KeepsALineThatFits", "\xD7\x90 b", 30, {"\xD7\x90 b"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ShapedWrapWithoutARowShaper, MeasuresCharacterByCharacterAsBefore)
{
    // Without a row shaper the mark is a character of its own width.
    EXPECT_EQ(WrapWith("abe" ACUTE "c", 30, nullptr), (std::vector<std::string>{"abe", ACUTE "c"}));
}

TEST(ShapedWrapOfALongLine, BreaksEveryRowBetweenClusters)
{
    testref::TFakeRowShaper layout;
    std::string line;
    for (int index = 0; index < 20000; ++index)
        line += "e" ACUTE;
    const auto rows = WrapWith(line, 100, &layout);
    EXPECT_EQ(rows.size(), 2000u);
    EXPECT_EQ(rows.front(), std::string(line.substr(0, 30)));
}

// --- Shaped rows broken between the clusters of Unicode 15 -----------------------------------

using testref::Utf8;

class TenPixels : public core::TTextMeasurer {
public:
    double CharAdvance(char32_t ch) const override { return ch == U' ' ? 5 : 10; }
    double TextAdvance(std::u16string_view text) const override { return 10.0 * static_cast<double>(text.size()); }
};


TEST(GraphemeRows, BreakOnlyBetweenUnicode15ClustersEachAsWideAsItsWidestCharacter)
{
    TenPixels measurer;
    core::TAdvanceCache advances(measurer);
    core::TCharReader reader(core::TCodePage::Utf8());
    ClustersOnly layout;
    core::TWrapParams params;
    params.Width = 30;
    core::TRowBreaker breaker(advances, reader);
    breaker.SetParams(params);
    breaker.SetRowShaper(&layout);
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

// --- Shaped geometry held by its caller ------------------------------------------------------

TEST(ShapedGeometryHeld, StaysWholeAfterTheCacheHasForgottenItsRow)
{
    // Each line is a shaped row of its own; asking for the geometry of many
    // other rows makes the cache forget the first one, which its caller still
    // reads.
    FixedMeasurer measurer;
    core::TAdvanceCache advances(measurer);
    core::TTextBuffer buffer(core::TCodePage::Utf8());
    testref::TFakeRowShaper rowShaper;
    core::TWrapLayout layout(buffer, advances, &rowShaper);
    layout.SetParams(Params(100000));
    std::string text;
    constexpr std::size_t Lines = 3000;
    for (std::size_t i = 0; i < Lines; ++i)
        text += "e" ACUTE + std::to_string(i) + " \xD7\x90\xD7\x91\r\n";
    buffer.SetText(text);

    const core::TWrapLayout::TRow first = layout.RowAt(0, 0);
    const std::shared_ptr<const core::TRowGeometry> held = layout.Geometry(first);
    ASSERT_NE(held, nullptr);
    const std::size_t length = held->Length();
    const std::vector<core::TCluster> clusters = held->Clusters();
    for (std::size_t line = 1; line < Lines; ++line)
        ASSERT_NE(layout.Geometry(layout.RowAt(line, 0)), nullptr);

    EXPECT_EQ(held->Length(), length);
    ASSERT_EQ(held->Clusters().size(), clusters.size());
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        EXPECT_EQ(held->Clusters()[k].Start, clusters[k].Start);
        EXPECT_EQ(held->Clusters()[k].Right, clusters[k].Right);
    }
    // And the row asked for again is laid out as it was.
    const auto again = layout.Geometry(first);
    ASSERT_NE(again, nullptr);
    for (std::size_t offset = 0; offset <= length; ++offset)
        EXPECT_EQ(again->CaretX(offset), held->CaretX(offset)) << offset;
}

// --- Shown rows, decoded once per change ------------------------------------------------------

class ShownRowsTest : public ::testing::Test {
protected:
    ShownRowsTest() : Advances(Measurer), Buffer(core::TCodePage::Utf8()), Layout(Buffer, Advances, &RowShaper)
    {
        Layout.SetParams(Params(100000));
    }
    // What the editing area asks of a row it repaints with the caret on it: the
    // painter's shown row, the caret's x and a click's position.
    void AskAsTheScreenDoes(std::size_t caret)
    {
        const core::TWrapLayout::TRow row = Layout.RowOf(caret);
        ASSERT_TRUE(Layout.Shaped(row));
        ASSERT_NE(Layout.Shown(row), nullptr);
        Layout.XOf(row, caret);
        Layout.PosAtX(row, 25);
        ASSERT_NE(Layout.Geometry(row), nullptr);
    }

    FixedMeasurer Measurer;
    core::TAdvanceCache Advances;
    testref::TSelectedBuffer Buffer;
    testref::TFakeRowShaper RowShaper;
    core::TWrapLayout Layout;
};

TEST_F(ShownRowsTest, ARowChangedByAKeyIsDecodedAndLaidOutOnceWhateverAsksAboutIt)
{
    Buffer.SetText("plain words\r\nab" ACUTE "cd \xD7\x90\xD7\x91\r\nmore plain\r\n");
    const std::size_t caret = Buffer.LineStart(1) + 3;
    AskAsTheScreenDoes(caret);
    for (const char* key : {"x", "y", ACUTE, " "}) {
        SCOPED_TRACE(key);
        Buffer.SetCaret(Buffer.LineStart(1) + 3);
        Buffer.Type(key);
        const std::uint64_t decoded = Layout.RowsDecoded();
        const int laidOut = RowShaper.Calls;
        for (int paint = 0; paint < 3; ++paint)
            AskAsTheScreenDoes(Buffer.Caret());
        EXPECT_EQ(Layout.RowsDecoded() - decoded, 1u);
        EXPECT_EQ(RowShaper.Calls - laidOut, 1);
    }
}

TEST_F(ShownRowsTest, RowsThatAnEditOnlyMovedAndRowsOfTheSameTextAreNotDecodedAgain)
{
    std::string text;
    for (int line = 0; line < 40; ++line)
        text += (line % 2 ? "same e" ACUTE " row\r\n" : "line e" ACUTE + std::to_string(line) + "\r\n");
    Buffer.SetText(text);
    for (std::size_t line = 0; line < 40; ++line)
        Layout.Shown(Layout.RowAt(line, 0));
    // Twenty distinct lines and one text shared by the other twenty.
    EXPECT_EQ(Layout.RowsDecoded(), 21u);

    Buffer.SetCaret(Buffer.LineStart(0));
    Buffer.Type("x");
    const std::uint64_t decoded = Layout.RowsDecoded();
    for (std::size_t line = 0; line < 40; ++line) {
        const auto row = Layout.RowAt(line, 0);
        const auto shown = Layout.Shown(row);
        ASSERT_NE(shown, nullptr);
        // What the shown row holds is the row's text now.
        std::u16string units;
        std::vector<std::uint32_t> offsets;
        core::DecodeShown(Buffer.Substr(row.Start, row.End - row.Start), Buffer.GetCodePage(), units, offsets);
        EXPECT_EQ(shown->Units, units) << line;
        EXPECT_EQ(shown->Offsets, offsets) << line;
    }
    EXPECT_EQ(Layout.RowsDecoded() - decoded, 1u);
}

TEST_F(ShownRowsTest, AShownRowHeldAcrossAnEditKeepsTheTextItWasGiven)
{
    Buffer.SetText("ab" ACUTE "cd\r\n");
    const auto before = Layout.Shown(Layout.RowAt(0, 0));
    ASSERT_NE(before, nullptr);
    const std::u16string units = before->Units;
    Buffer.SetCaret(0);
    Buffer.Type("z");
    const auto after = Layout.Shown(Layout.RowAt(0, 0));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(before->Units, units);
    EXPECT_EQ(after->Units, u"z" + units);
    EXPECT_EQ(after->Geometry().Length(), before->Geometry().Length() + 1);
}
