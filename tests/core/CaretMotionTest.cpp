// Caret motion without a display: the caret keys as commands over a text buffer
// wrapped five characters a row, with the fake row shaper of the shaped-row tests
// (see tests/support/FakeRowShaper.h) finding the clusters: Left and Right step
// over whole clusters and CR LF, End keeps the caret on a row broken inside a word,
// and Up and Down keep the column of the row the caret is drawn on.
#include "core/CaretMotion.h"

#include "core/CodePage.h"
#include "core/EditCommand.h"
#include "core/TextBuffer.h"
#include "core/WordWrap.h"
#include "../support/FakeRowLayout.h"
#include "../support/SelectedBuffer.h"
#include "../support/ShapedSpelling.h"
#include "../support/TenPixelMeasurer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

class CaretMotionTest : public ::testing::Test {
public:
    CaretMotionTest() : Advances(Measurer), Buffer(core::TCodePage::Utf8()), Layout(Buffer, Advances, &RowShaper)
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
        return core::MoveCaret(Layout, move, place, Buffer.Sel, extend, 3).Place.Pos;
    }

    testref::TTenPixelMeasurer Measurer;
    core::TAdvanceCache Advances;
    testref::TFakeRowShaper RowShaper;
    testref::TSelectedBuffer Buffer;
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
    const core::TCaretMoveResult end = core::MoveCaret(Layout, core::TEditCommand::RowEnd, place, Buffer.Sel, false, 3);
    EXPECT_EQ(end.Place.Pos, 5u);
    EXPECT_TRUE(end.Place.AtRowEnd);
    EXPECT_EQ(core::CaretRow(Layout, end.Place).Start, 0u);
    // Without the affinity the same position is the next row's start.
    core::TCaretPlace plain = end.Place;
    plain.AtRowEnd = false;
    EXPECT_EQ(core::CaretRow(Layout, plain).Start, 5u);
    // Shift+Home from there selects the whole first row.
    Buffer.SetSelection(5, 5);
    const core::TCaretMoveResult home = core::MoveCaret(Layout, core::TEditCommand::RowHome, end.Place, Buffer.Sel, true, 3);
    EXPECT_EQ(home.Place.Pos, 0u);
    EXPECT_FALSE(home.Place.AtRowEnd);
}

TEST_F(CaretMotionTest, EndOnTheLastRowOfALineHasNoAffinity)
{
    Buffer.SetText("abcdefg");
    core::TCaretPlace place;
    place.Pos = 6;
    const core::TCaretMoveResult end = core::MoveCaret(Layout, core::TEditCommand::RowEnd, place, Buffer.Sel, false, 3);
    EXPECT_EQ(end.Place.Pos, 7u);
    EXPECT_FALSE(end.Place.AtRowEnd);
}

TEST_F(CaretMotionTest, DownFromTheRowEndKeepsTheColumnOfThatRow)
{
    Buffer.SetText("abcdefghijkl");
    core::TCaretPlace place;
    place.Pos = 5;
    place.AtRowEnd = true;   // drawn at x 50 of the first row
    const core::TCaretMoveResult down = core::MoveCaret(Layout, core::TEditCommand::RowDown, place, Buffer.Sel, false, 3);
    EXPECT_EQ(down.Place.PreferredX, 50);
    EXPECT_EQ(down.Place.Pos, 9u);   // the second row offers no place after its last letter
}

} // namespace
