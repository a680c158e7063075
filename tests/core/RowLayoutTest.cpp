// The row layout without a display: a fake layout (clusters of a letter with its
// combining marks or joined by a zero-width joiner, Hebrew letters drawn right to
// left, every cluster ten pixels wide) drives the row geometry, the wrap of
// rows that need shaping and the caret-motion commands.
#include "core/CaretMotion.h"
#include "core/RowLayout.h"
#include "core/TextBuffer.h"
#include "core/WordWrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double ClusterWidth = 10;

bool IsMark(char16_t unit) { return unit >= 0x0300 && unit < 0x0370; }
bool IsHebrew(char16_t unit) { return unit >= 0x05D0 && unit <= 0x05EA; }

class FakeRowLayout : public core::TRowLayout {
public:
    void ClusterStops(std::u16string_view text, std::vector<std::size_t>& stops) const override
    {
        stops.clear();
        for (std::size_t at = 0; at < text.size(); ++at) {
            const bool joins = at > 0 && (IsMark(text[at]) || text[at] == 0x200D || text[at - 1] == 0x200D ||
                                          (text[at] >= 0xDC00 && text[at] < 0xE000));
            if (!joins)
                stops.push_back(at);
        }
    }
    void LayoutRow(std::u16string_view text, double tabWidth, std::vector<core::TCluster>& clusters) const override
    {
        ++Calls;
        std::vector<std::size_t> stops;
        ClusterStops(text, stops);
        clusters.clear();
        double x = 0;
        for (std::size_t k = 0; k < stops.size(); ++k) {
            core::TCluster cluster;
            cluster.Start = stops[k];
            cluster.End = k + 1 < stops.size() ? stops[k + 1] : text.size();
            cluster.RightToLeft = IsHebrew(text[cluster.Start]);
            const double width = text[cluster.Start] == u'\t' ? core::TabAdvance(x, tabWidth) : ClusterWidth;
            cluster.Left = x;
            cluster.Right = x + width;
            x += width;
            clusters.push_back(cluster);
        }
        // Runs of Hebrew are mirrored in place: the first letter is drawn rightmost.
        for (std::size_t k = 0; k < clusters.size();) {
            if (!clusters[k].RightToLeft) {
                ++k;
                continue;
            }
            std::size_t end = k;
            while (end < clusters.size() && clusters[end].RightToLeft)
                ++end;
            const double left = clusters[k].Left;
            const double right = clusters[end - 1].Right;
            for (std::size_t j = k; j < end; ++j) {
                const double width = clusters[j].Right - clusters[j].Left;
                const double fromLeft = clusters[j].Left - left;
                clusters[j].Right = right - fromLeft;
                clusters[j].Left = clusters[j].Right - width;
            }
            k = end;
        }
    }
    mutable int Calls = 0;
};

// Plain characters are one unit wide, as the fake's clusters are ten.
class TenPixelMeasurer : public core::TTextMeasurer {
public:
    double CharAdvance(char32_t) const override { return ClusterWidth; }
    double TextAdvance(std::u16string_view text) const override { return ClusterWidth * text.size(); }
};

// --- The geometry of a shaped row ------------------------------------------------------

// "ab " then alef bet gimel (two bytes each), then " c": drawn as
// a b _ gimel bet alef _ c, ten pixels each.
const std::string Mixed = "ab \xD7\x90\xD7\x91\xD7\x92 c";

core::TRowGeometry MixedGeometry(const FakeRowLayout& layout)
{
    core::TRowGeometry geometry;
    geometry.Build(Mixed, core::TCodePage::Utf8(), 40, layout);
    return geometry;
}

struct CaretCase {
    const char* Name;
    std::size_t Offset;
    double X;
};

void PrintTo(const CaretCase& row, std::ostream* os) { *os << row.Name; }

class RowGeometryCaret : public ::testing::TestWithParam<CaretCase> {};

TEST_P(RowGeometryCaret, StandsAtTheLeadingEdgeOfTheClusterAfterIt)
{
    FakeRowLayout layout;
    EXPECT_EQ(MixedGeometry(layout).CaretX(GetParam().Offset), GetParam().X);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowGeometryCaret,
    ::testing::Values(CaretCase{"AtTheStart", 0, 0}, CaretCase{"AfterALatinLetter", 1, 10},
                      CaretCase{"AfterTheSpaceBeforeTheHebrewStaysWithTheSpace", 3, 30},
                      CaretCase{"BeforeBetAtItsRightEdge", 5, 50}, CaretCase{"BeforeGimelAtItsRightEdge", 7, 40},
                      CaretCase{"AfterGimelAtTheLeftEdgeOfTheSpaceAfterIt", 9, 60},
                      CaretCase{"AfterTheSpaceAfterTheHebrew", 10, 70}, CaretCase{"AtTheEnd", 11, 80},
                      CaretCase{"InsideALetterAsItsStart", 4, 30}),
    [](const auto& info) { return std::string(info.param.Name); });

// A row layout that answers with clusters given in advance (UTF-16 offsets).
class ListedRowLayout : public core::TRowLayout {
public:
    explicit ListedRowLayout(std::vector<core::TCluster> clusters) : FClusters(std::move(clusters)) {}
    void ClusterStops(std::u16string_view, std::vector<std::size_t>& stops) const override
    {
        stops.clear();
        for (const core::TCluster& cluster : FClusters)
            stops.push_back(cluster.Start);
    }
    void LayoutRow(std::u16string_view, double, std::vector<core::TCluster>& clusters) const override
    {
        clusters = FClusters;
    }

private:
    std::vector<core::TCluster> FClusters;
};

// Alef bet, a space, "12", a space, "c" (bytes: 2 2 1 1 1 1 1), as a
// left-to-right paragraph draws it: the digits stay left to right inside the
// right-to-left run, which is mirrored as a whole and ends with its space:
// "1" "2" _ bet alef _ c, ten pixels each.
core::TRowGeometry DigitsInHebrewGeometry()
{
    const ListedRowLayout layout({{0, 1, 40, 50, true},
                                  {1, 2, 30, 40, true},
                                  {2, 3, 20, 30, true},
                                  {3, 4, 0, 10, false},
                                  {4, 5, 10, 20, false},
                                  {5, 6, 50, 60, false},
                                  {6, 7, 60, 70, false}});
    core::TRowGeometry geometry;
    geometry.Build("\xD7\x90\xD7\x91 12 c", core::TCodePage::Utf8(), 40, layout);
    return geometry;
}

class RowGeometryCaretAtDigits : public ::testing::TestWithParam<CaretCase> {};

TEST_P(RowGeometryCaretAtDigits, StandsAtTheLeadingEdgeOfTheClusterAfterIt)
{
    EXPECT_EQ(DigitsInHebrewGeometry().CaretX(GetParam().Offset), GetParam().X);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowGeometryCaretAtDigits,
    ::testing::Values(CaretCase{"AtTheStartBesideAlef", 0, 50}, CaretCase{"BeforeTheSpaceAtItsRightEdge", 4, 30},
                      CaretCase{"BeforeTheFirstDigitAtItsLeftEdge", 5, 0},
                      CaretCase{"BetweenTheDigits", 6, 10},
                      CaretCase{"AfterTheDigitsBeforeTheLatinSpace", 7, 50},
                      CaretCase{"BeforeTheLatinLetter", 8, 60}, CaretCase{"AtTheEnd", 9, 70}),
    [](const auto& info) { return std::string(info.param.Name); });

struct HitCase {
    const char* Name;
    double X;
    bool AllowEnd;
    std::size_t Offset;
};

void PrintTo(const HitCase& row, std::ostream* os) { *os << row.Name; }

class RowGeometryHit : public ::testing::TestWithParam<HitCase> {};

TEST_P(RowGeometryHit, GivesTheLogicalPositionOfTheNearSideOfTheCluster)
{
    FakeRowLayout layout;
    EXPECT_EQ(MixedGeometry(layout).OffsetAtX(GetParam().X, GetParam().AllowEnd), GetParam().Offset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowGeometryHit,
    ::testing::Values(HitCase{"LeftOfEverything", -5, true, 0}, HitCase{"LeftHalfOfALatinLetter", 12, true, 1},
                      HitCase{"RightHalfOfALatinLetter", 18, true, 2},
                      HitCase{"RightHalfOfAlefIsBeforeIt", 58, true, 3},
                      HitCase{"LeftHalfOfAlefIsAfterIt", 52, true, 5},
                      HitCase{"LeftHalfOfGimelIsAfterIt", 31, true, 9},
                      HitCase{"RightHalfOfGimelIsBeforeIt", 38, true, 7},
                      HitCase{"PastTheEnd", 500, true, 11},
                      HitCase{"PastTheEndOfAWrappedRowStaysBeforeItsLastCluster", 500, false, 10}),
    [](const auto& info) { return std::string(info.param.Name); });

// A cluster's left edge is its own: "abc" is drawn in three ten-pixel cells.
TEST(RowGeometryHit, TakesAClustersLeftEdgeAsPartOfIt)
{
    FakeRowLayout layout;
    core::TRowGeometry geometry;
    geometry.Build("abc", core::TCodePage::Utf8(), 40, layout);
    const struct {
        double X;
        std::size_t Offset;
    } cases[] = {{0, 0}, {10, 1}, {20, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(geometry.OffsetAtX(c.X, true), c.Offset) << "x " << c.X;
}

// A row that starts with Hebrew: alef is drawn at the right of bet, so the caret
// at the row's start stands at alef's right edge.
TEST(RowGeometryCaret, AtTheStartOfARowThatBeginsRightToLeftStandsAtTheFirstClustersRightEdge)
{
    FakeRowLayout layout;
    core::TRowGeometry geometry;
    geometry.Build("\xD7\x90\xD7\x91 c", core::TCodePage::Utf8(), 40, layout);
    ASSERT_TRUE(geometry.Clusters().front().RightToLeft);
    EXPECT_EQ(geometry.CaretX(0), 20);
    EXPECT_EQ(geometry.CaretX(2), 10);   // after alef, at its left edge
}

class RowGeometryHitAtDigits : public ::testing::TestWithParam<HitCase> {};

TEST_P(RowGeometryHitAtDigits, GivesTheLogicalPositionOfTheNearSideOfTheCluster)
{
    EXPECT_EQ(DigitsInHebrewGeometry().OffsetAtX(GetParam().X, GetParam().AllowEnd), GetParam().Offset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowGeometryHitAtDigits,
    ::testing::Values(HitCase{"LeftHalfOfTheFirstDigitIsBeforeIt", 3, true, 5},
                      HitCase{"RightHalfOfTheFirstDigitIsAfterIt", 8, true, 6},
                      HitCase{"RightHalfOfTheLastDigitIsAfterIt", 18, true, 7},
                      HitCase{"LeftHalfOfTheSpaceBeforeTheDigitsIsAfterIt", 22, true, 5},
                      HitCase{"RightHalfOfTheSpaceBeforeTheDigitsIsBeforeIt", 28, true, 4},
                      HitCase{"LeftHalfOfTheLatinSpaceIsBeforeIt", 52, true, 7}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RowGeometryRuns, SplitTheRowWhereTheDirectionChanges)
{
    FakeRowLayout layout;
    const auto runs = MixedGeometry(layout).Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].End, 3u);
    EXPECT_TRUE(runs[1].RightToLeft);
    EXPECT_EQ(runs[1].Start, 3u);
    EXPECT_EQ(runs[1].End, 9u);
    EXPECT_FALSE(runs[2].RightToLeft);
}

TEST(RowGeometryBuild, MapsClustersToBytesAcrossMultiByteCharacters)
{
    FakeRowLayout layout;
    core::TRowGeometry geometry;
    // e + U+0301 (3 bytes), then a four-byte emoji.
    geometry.Build("e\xCC\x81\xF0\x9F\x98\x80", core::TCodePage::Utf8(), 40, layout);
    ASSERT_EQ(geometry.Clusters().size(), 2u);
    EXPECT_EQ(geometry.Clusters()[0].End, 3u);
    EXPECT_EQ(geometry.Clusters()[1].Start, 3u);
    EXPECT_EQ(geometry.Clusters()[1].End, 7u);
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

std::vector<std::string> WrapWith(std::string_view line, double width, const core::TRowLayout* layout)
{
    TenPixelMeasurer measurer;
    core::TAdvanceCache advances(measurer);
    core::TCharReader reader(core::TCodePage::Utf8());
    core::TWrapParams params;
    params.Width = width;
    params.TabWidth = 40;
    core::TRowBreaker breaker(advances, reader);
    breaker.SetParams(params);
    breaker.SetRowLayout(layout);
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
    FakeRowLayout layout;
    EXPECT_EQ(WrapWith(GetParam().Text, GetParam().Width, &layout), GetParam().Rows);
}

#define ACUTE "\xCC\x81"
#define ZWJ "\xE2\x80\x8D"
#define MAN "\xF0\x9F\x91\xA8"
#define WOMAN "\xF0\x9F\x91\xA9"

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

TEST(ShapedWrapWithoutARowLayout, MeasuresCharacterByCharacterAsBefore)
{
    // Without a row layout the mark is a character of its own width.
    EXPECT_EQ(WrapWith("abe" ACUTE "c", 30, nullptr), (std::vector<std::string>{"abe", ACUTE "c"}));
}

TEST(ShapedWrapOfALongLine, BreaksEveryRowBetweenClusters)
{
    FakeRowLayout layout;
    std::string line;
    for (int index = 0; index < 20000; ++index)
        line += "e" ACUTE;
    const auto rows = WrapWith(line, 100, &layout);
    EXPECT_EQ(rows.size(), 2000u);
    EXPECT_EQ(rows.front(), std::string(line.substr(0, 30)));
}

// --- Caret motion --------------------------------------------------------------------------

class CaretMotionTest : public ::testing::Test {
public:
    CaretMotionTest() : Advances(Measurer), Buffer(core::TCodePage::Utf8()), Layout(Buffer, Advances, &RowLayout)
    {
        core::TWrapParams params;
        params.Width = 50;   // five plain characters a row
        params.TabWidth = 40;
        Layout.SetParams(params);
    }
    std::size_t Press(core::TEditCommand move, std::size_t from, bool extend = false)
    {
        Buffer.SetSelection(from, from);
        core::TCaretPlace place;
        place.Pos = from;
        return core::MoveCaret(Layout, move, place, extend, 3).Place.Pos;
    }

    TenPixelMeasurer Measurer;
    core::TAdvanceCache Advances;
    FakeRowLayout RowLayout;
    core::TTextBuffer Buffer;
    core::TWrapLayout Layout;
};

struct StepCase {
    const char* Name;
    std::string Text;
    core::TEditCommand Move;
    std::size_t From, To;
};

void PrintTo(const StepCase& row, std::ostream* os) { *os << row.Name; }

class CaretSteps : public CaretMotionTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(CaretSteps, MoveByWholeClusters)
{
    Buffer.SetText(GetParam().Text);
    EXPECT_EQ(Press(GetParam().Move, GetParam().From), GetParam().To);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaretSteps,
    ::testing::Values(StepCase{"RightOverAnAccent", "e" ACUTE "x", core::TEditCommand::CharRight, 0, 3},
                      StepCase{"LeftOverAnAccent", "xe" ACUTE, core::TEditCommand::CharLeft, 4, 1},
                      StepCase{"RightOverAJoinedEmoji", MAN ZWJ WOMAN "x", core::TEditCommand::CharRight, 0, 11},
                      StepCase{"LeftOverAJoinedEmoji", "x" MAN ZWJ WOMAN, core::TEditCommand::CharLeft, 12, 1},
                      StepCase{"RightOverCrLfAtOnce", "e" ACUTE "\r\nx", core::TEditCommand::CharRight, 3, 5},
                      StepCase{"LeftOverCrLfAtOnce", "x\r\ne" ACUTE, core::TEditCommand::CharLeft, 3, 1},
                      StepCase{"RightOverAPlainLetter", "ab", core::TEditCommand::CharRight, 0, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CaretMotionTest, EndOfARowBrokenInsideAWordStaysOnThatRow)
{
    Buffer.SetText("abcdefghijkl");   // rows abcde / fghij / kl
    core::TCaretPlace place;
    place.Pos = 2;
    const core::TCaretMoveResult end = core::MoveCaret(Layout, core::TEditCommand::RowEnd, place, false, 3);
    EXPECT_EQ(end.Place.Pos, 5u);
    EXPECT_TRUE(end.Place.AtRowEnd);
    EXPECT_EQ(core::CaretRow(Layout, end.Place).Start, 0u);
    // Without the affinity the same position is the next row's start.
    core::TCaretPlace plain = end.Place;
    plain.AtRowEnd = false;
    EXPECT_EQ(core::CaretRow(Layout, plain).Start, 5u);
    // Shift+Home from there selects the whole first row.
    Buffer.SetSelection(5, 5);
    const core::TCaretMoveResult home = core::MoveCaret(Layout, core::TEditCommand::RowHome, end.Place, true, 3);
    EXPECT_EQ(home.Place.Pos, 0u);
    EXPECT_FALSE(home.Place.AtRowEnd);
}

TEST_F(CaretMotionTest, EndOnTheLastRowOfALineHasNoAffinity)
{
    Buffer.SetText("abcdefg");
    core::TCaretPlace place;
    place.Pos = 6;
    const core::TCaretMoveResult end = core::MoveCaret(Layout, core::TEditCommand::RowEnd, place, false, 3);
    EXPECT_EQ(end.Place.Pos, 7u);
    EXPECT_FALSE(end.Place.AtRowEnd);
}

TEST_F(CaretMotionTest, DownFromTheRowEndKeepsTheColumnOfThatRow)
{
    Buffer.SetText("abcdefghijkl");
    core::TCaretPlace place;
    place.Pos = 5;
    place.AtRowEnd = true;   // drawn at x 50 of the first row
    const core::TCaretMoveResult down = core::MoveCaret(Layout, core::TEditCommand::RowDown, place, false, 3);
    EXPECT_EQ(down.Place.PreferredX, 50);
    EXPECT_EQ(down.Place.Pos, 9u);   // the second row offers no place after its last letter
}

} // namespace
