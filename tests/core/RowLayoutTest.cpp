// The row geometry without a display: a fake layout (clusters of a letter with its
// combining marks or joined by a zero-width joiner, Hebrew letters drawn right to
// left, every cluster ten pixels wide; see tests/support/FakeRowShaper.h) and one
// that answers with clusters given in advance drive the caret's x, the hit test,
// the direction runs and the mapping of clusters to bytes. The wrap of rows that
// need shaping is tested with the wrap engine (WordWrapTest.cpp), the caret keys
// with caret motion (CaretMotionTest.cpp).
#include "core/RowLayout.h"

#include "core/CodePage.h"
#include "../support/FakeRowLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using FakeRowShaper = testref::TFakeRowShaper;

// --- The geometry of a shaped row ------------------------------------------------------

// "ab " then alef bet gimel (two bytes each), then " c": drawn as
// a b _ gimel bet alef _ c, ten pixels each.
const std::string Mixed = "ab \xD7\x90\xD7\x91\xD7\x92 c";

core::TRowGeometry MixedGeometry(const FakeRowShaper& layout)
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
    FakeRowShaper layout;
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

// A row shaper that answers with clusters given in advance (UTF-16 offsets).
class ListedRowShaper : public core::TRowShaper {
public:
    explicit ListedRowShaper(std::vector<core::TCluster> clusters) : FClusters(std::move(clusters)) {}
    void ShapeRow(std::u16string_view, double, std::vector<core::TCluster>& clusters) const override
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
    const ListedRowShaper layout({{0, 1, 40, 50, true},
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
    FakeRowShaper layout;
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
    FakeRowShaper layout;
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
    FakeRowShaper layout;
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
    FakeRowShaper layout;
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
    FakeRowShaper layout;
    core::TRowGeometry geometry;
    // e + U+0301 (3 bytes), then a four-byte emoji.
    geometry.Build("e\xCC\x81\xF0\x9F\x98\x80", core::TCodePage::Utf8(), 40, layout);
    ASSERT_EQ(geometry.Clusters().size(), 2u);
    EXPECT_EQ(geometry.Clusters()[0].End, 3u);
    EXPECT_EQ(geometry.Clusters()[1].Start, 3u);
    EXPECT_EQ(geometry.Clusters()[1].End, 7u);
}

} // namespace
