// The edit control's commands, run in the core with a fixed-width measurer, a fake
// clipboard and a fake view: no window system, no QApplication.
#include "core/EditControl.h"

#include "core/CodePage.h"
#include "core/TextBuffer.h"
#include "core/WordWrap.h"
#include "../support/FixedMeasurer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using core::TEditCommand;

// Macros rather than constants, so that they join the literals beside them at compile time: "a"
// FLAG_FR "\xCC\x81" is one string of 1 + 8 + 2 = 11 bytes. An indicator takes four bytes and a
// flag eight, which is what the caret positions below count in.
#define INDICATOR_F "\xF0\x9F\x87\xAB"             // U+1F1EB
#define FLAG_FR INDICATOR_F "\xF0\x9F\x87\xB7"     // U+1F1EB U+1F1F7

class TFakeClipboard : public core::TClipboardPort {
public:
    // The optional tells a clipboard never written to, which has no text, from one that was given
    // an empty string, which has.
    bool HasText() const override { return Text.has_value(); }
    void SetText(const std::string& bytes) override { Text = bytes; }
    std::optional<std::string> Text;
};

// A view of five characters a row and three rows a page, which records what the
// control told it.
class TFakeView : public core::TEditView {
public:
    // Members are built in the order they are declared, not the order written here: Measurer comes
    // first, then Advances, which takes it, then Wrap, which takes Advances. Declaring them in
    // another order would hand a constructor an object not yet built.
    explicit TFakeView(core::TTextBuffer& buffer) : Advances(Measurer), Wrap(buffer, Advances)
    {
        core::TWrapParams params;
        params.Width = 5;
        params.TabWidth = 4;
        Wrap.SetParams(params);
    }
    core::TWrapLayout& Layout() override { return Wrap; }
    long PageRows() const override { return 3; }
    // One entry for each call, so the size of Moves counts the caret moves told and the last entry
    // says whether the latest one asked for scrolling.
    void CaretMoved(bool scroll) override { Moves.push_back(scroll); }
    // Adds up the rows of all calls, so a test can see that a later command scrolled nothing when
    // the sum stays as it was.
    void ScrollRows(long rows) override { Scrolled += rows; }
    // Only counts the request and inserts nothing: a test that wants pasted text calls the
    // control's Paste or PasteAt with the bytes itself.
    void PasteRequested() override { ++Pastes; }
    void ContextMenuRequested() override { ++Menus; }

    testref::TFixedMeasurer Measurer;
    core::TAdvanceCache Advances;
    core::TWrapLayout Wrap;
    std::vector<bool> Moves;   // the scroll flag of every caret move told
    long Scrolled = 0;
    int Pastes = 0, Menus = 0;
};

class EditControlTest : public ::testing::Test {
public:
    // The default argument lets the test framework build the fixture without arguments. Control is
    // declared after Buffer, View and Clipboard, so all three exist when it is given them, though
    // Clipboard is not named in the initializer list.
    explicit EditControlTest(std::size_t capacity = core::TTextBuffer::DefaultCapacity)
        : Buffer(core::TCodePage::Utf8(), capacity), View(Buffer), Control(Buffer, View, Clipboard)
    {
    }
    // Takes a start and a length, where Control.Select takes two positions: Select(1, 2) covers
    // bytes 1 to 3, while Control.Select(1, 1) selects nothing and puts the caret at 1.
    void Select(std::size_t start, std::size_t length) { Control.Select(start, start + length); }
    const core::TSelection& Sel() const { return Control.Selection(); }

    core::TTextBuffer Buffer;
    TFakeView View;
    TFakeClipboard Clipboard;
    core::TEditControl Control;
};

// --- Typing and pasting within the limits ----------------------------------------------

struct LimitCase {
    const char* Name;
    std::size_t Capacity;
    // Zero sets no limit, which leaves the capacity as the only bound.
    std::size_t Limit;
    std::string Expected;
};

// The test framework finds this overload by the argument's type and names the case in its messages
// instead of dumping the bytes of the struct.
void PrintTo(const LimitCase& row, std::ostream* os) { *os << row.Name; }

// Not derived from EditControlTest, since the capacity is a constructor argument and differs from
// case to case; the test builds its own buffer, view and control.
class EditControlLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(EditControlLimits, TypingAndPastingStopAtTheLimitWithoutAnError)
{
    core::TTextBuffer buffer(core::TCodePage::Utf8(), GetParam().Capacity);
    TFakeView view(buffer);
    TFakeClipboard clipboard;
    core::TEditControl control(buffer, view, clipboard);
    buffer.SetLimit(GetParam().Limit);
    // Keys go in one at a time, so those that fit are kept and the rest refused: with a capacity
    // of 3, "a", "b" and "c" enter and "d" does not.
    for (const char* key : {"a", "b", "c", "d"})
        control.Type(key);
    // Three characters from the clipboard become four in the text: the limit
    // counts the line break as the CR LF it turns into.
    control.Paste("x\ny");
    EXPECT_EQ(buffer.Text(), GetParam().Expected);
}

// The four typed characters and the four pasted ones need 8. At 7 the paste would fit if its break
// were counted as one character, so "abcd" shows that it is counted as two, and that a paste that
// does not fit is refused whole rather than cut short. When limit and capacity differ, the smaller
// one holds: 5 against 100 leaves room for one more character, and the paste of four is dropped.
INSTANTIATE_TEST_SUITE_P(Cases, EditControlLimits,
                         ::testing::Values(LimitCase{"Capacity", 3, 0, "abc"},
                                           LimitCase{"Limit", 100, 2, "ab"},
                                           LimitCase{"RoomForBoth", 100, 8, "abcdx\r\ny"},
                                           LimitCase{"CapacityForBoth", 8, 0, "abcdx\r\ny"},
                                           LimitCase{"PasteThatFitsOnlyBeforeItsBreakBecomesCrLf", 100, 7, "abcd"},
                                           LimitCase{"CapacityThatFitsOnlyBeforeTheBreakBecomesCrLf", 7, 0, "abcd"},
                                           LimitCase{"LimitBeyondTheCapacity", 5, 100, "abcd"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EditControlTest, TheLimitCountsWhatTheSelectionGivesBack)
{
    // Typing over a selection removes it first: "bc" selected in "abcd" with a
    // limit of 4 leaves room for the typed character.
    Buffer.SetText("abcd");
    Buffer.SetLimit(4);
    Select(1, 2);
    // The text is already as long as the limit; the character fits because the count is 4 - 2 + 1
    // = 3.
    EXPECT_TRUE(Control.Type("x"));
    EXPECT_EQ(Buffer.Text(), "axd");
}

TEST_F(EditControlTest, ReplacingTheSelectionKeepsWithinTheLimitCountingALineBreakAsCrLf)
{
    // The text has 3 characters and the replacement becomes 4, so 7 is the smallest limit that
    // takes it. At 6 it would fit only with its break counted as one character, and nothing of it
    // is inserted.
    const struct {
        std::size_t Limit;
        const char* Expected;
    } cases[] = {{6, "abc"}, {7, "abcx\r\ny"}, {0, "abcx\r\ny"}};
    for (const auto& c : cases) {
        Buffer.SetText("abc");
        Buffer.SetLimit(c.Limit);
        // The caret is placed anew in each round: setting a different text puts the selection at
        // the start, and setting the same text leaves it where it was.
        Control.Select(3, 3);
        Control.ReplaceSelection("x\ny");
        EXPECT_EQ(Buffer.Text(), c.Expected) << "limit " << c.Limit;
    }
}

TEST_F(EditControlTest, ReplacingTheWholeTextAndUndoAreHeldToTheCapacityOnly)
{
    // A text longer than the limit may be set; what is deleted from it can be
    // brought back by Undo, since it was there before.
    Buffer.SetLimit(2);
    Buffer.SetText("longer than the limit");
    EXPECT_EQ(Buffer.Text(), "longer than the limit");
    Control.Select(0, 7);
    Control.Execute(TEditCommand::DeleteForward, false);
    EXPECT_EQ(Buffer.Text(), "than the limit");
    // The deletion left 14 characters, already over the limit of 2, and Undo brings back 7 more.
    // Holding Undo to the limit would lose the deleted text for good.
    Control.Undo();
    EXPECT_EQ(Buffer.Text(), "longer than the limit");
}

// --- The command set ---------------------------------------------------------------------

struct CommandCase {
    const char* Name;
    std::string Text;
    // Positions are byte offsets into the UTF-8 text, here and in Caret and Anchor, so a CR LF
    // counts two and a flag eight.
    std::size_t SelStart, SelLength;
    TEditCommand Command;
    // As with Shift held: the anchor stays and only the caret moves. When false, a movement leaves
    // both at the same place.
    bool Extend;
    std::string Expected;       // the text after the command
    std::size_t Caret;          // and the caret
    std::size_t Anchor;
};

void PrintTo(const CommandCase& row, std::ostream* os) { *os << row.Name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one EditControlTest already has.
class EditControlCommands : public EditControlTest, public ::testing::WithParamInterface<CommandCase> {};

// Caret and anchor are compared apart, since the same selected range can have its caret at either
// end.
TEST_P(EditControlCommands, DoWhatTheKeySays)
{
    const CommandCase& c = GetParam();
    Buffer.SetText(c.Text);
    Select(c.SelStart, c.SelLength);
    Control.Execute(c.Command, c.Extend);
    EXPECT_EQ(Buffer.Text(), c.Expected);
    EXPECT_EQ(Sel().Caret(), c.Caret);
    EXPECT_EQ(Sel().Anchor(), c.Anchor);
}

// In the row case the view wraps "abcd efgh" after the space, so the second row starts at 5 and
// column 1 on it is 6. The keycap takes 1 + 3 + 3 bytes after the "a", or 1 + 3 without the
// selector. The lone indicator with its mark ends at 1 + 4 + 2 = 7, and losing the mark leaves the
// caret at 5. DeleteForward and Delete agree on a selection but differ without one: the first
// removes the next character, the second does nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditControlCommands,
    ::testing::Values(
        CommandCase{"RightMovesOneCharacter", "abc", 1, 0, TEditCommand::CharRight, false, "abc", 2, 2},
        CommandCase{"ShiftRightExtends", "abc", 1, 0, TEditCommand::CharRight, true, "abc", 2, 1},
        CommandCase{"LeftWithASelectionGoesToItsStart", "abcd", 1, 2, TEditCommand::CharLeft, false, "abcd", 1, 1},
        CommandCase{"RightStepsOverCrLfAtOnce", "a\r\nb", 1, 0, TEditCommand::CharRight, false, "a\r\nb", 3, 3},
        CommandCase{"CtrlRightGoesToTheNextWord", "one two", 0, 0, TEditCommand::WordRight, false, "one two", 4, 4},
        CommandCase{"DownKeepsTheColumnOnTheNextRow", "abcd efgh", 1, 0, TEditCommand::RowDown, false,
                    "abcd efgh", 6, 6},
        CommandCase{"CtrlEndGoesToTheEnd", "ab\r\ncd", 0, 0, TEditCommand::TextEnd, false, "ab\r\ncd", 6, 6},
        CommandCase{"BackspaceRemovesTheCharacterBefore", "abc", 2, 0, TEditCommand::DeleteBack, false, "ac", 1, 1},
        CommandCase{"BackspaceRemovesCrLfAtOnce", "a\r\nb", 3, 0, TEditCommand::DeleteBack, false, "ab", 1, 1},
        // A keycap goes whole, with or without the emoji selector; so does a flag,
        // even with a mark after it, while a lone regional indicator with a mark
        // is a letter with a mark: the mark goes.
        CommandCase{"BackspaceRemovesAKeycapWhole", "a1\xEF\xB8\x8F\xE2\x83\xA3", 8, 0, TEditCommand::DeleteBack,
                    false, "a", 1, 1},
        CommandCase{"BackspaceRemovesAKeycapWithoutTheSelectorWhole", "a1\xE2\x83\xA3", 5, 0,
                    TEditCommand::DeleteBack, false, "a", 1, 1},
        CommandCase{"BackspaceRemovesAFlagWithAMarkWhole", "a" FLAG_FR "\xCC\x81", 11, 0, TEditCommand::DeleteBack,
                    false, "a", 1, 1},
        CommandCase{"BackspaceRemovesTheMarkOfALoneRegionalIndicator", "a" INDICATOR_F "\xCC\x81", 7, 0,
                    TEditCommand::DeleteBack, false, "a" INDICATOR_F, 5, 5},
        CommandCase{"DeleteRemovesTheCharacterAfter", "abc", 1, 0, TEditCommand::DeleteForward, false, "ac", 1, 1},
        CommandCase{"DeleteRemovesTheSelection", "abcd", 1, 2, TEditCommand::DeleteForward, false, "ad", 1, 1},
        CommandCase{"CtrlBackspaceRemovesTheWordBefore", "one two", 7, 0, TEditCommand::DeleteWordBack, false,
                    "one ", 4, 4},
        CommandCase{"CtrlDeleteRemovesUpToTheNextWord", "one two", 0, 0, TEditCommand::DeleteWordForward, false,
                    "two", 0, 0},
        CommandCase{"EnterTypesCrLfOverTheSelection", "abcd", 1, 2, TEditCommand::NewLine, false, "a\r\nd", 3, 3},
        CommandCase{"SelectAllSelectsEverything", "abc", 1, 0, TEditCommand::SelectAll, false, "abc", 3, 0},
        CommandCase{"MenuDeleteRemovesTheSelection", "abcd", 1, 2, TEditCommand::Delete, false, "ad", 1, 1},
        CommandCase{"MenuDeleteWithoutASelectionDoesNothing", "abcd", 1, 0, TEditCommand::Delete, false, "abcd",
                    1, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Regional indicators pair up from the start of their run, so from the middle of a long run
// nothing near the caret tells where a flag begins. A wrong pairing would stop the caret, or cut
// the text, four bytes off.
TEST_F(EditControlTest, LeftAndBackspaceAtTheEndOfALongLineOfFlagsTakeAWholeFlag)
{
    // 150 flags: Ctrl+End, Left, Backspace leaves 149 whole flags.
    std::string flags;
    for (int k = 0; k < 150; ++k)
        flags += FLAG_FR;
    Buffer.SetText(flags);
    Control.Select(0, 0);
    Control.Execute(TEditCommand::TextEnd, false);
    Control.Execute(TEditCommand::CharLeft, false);
    EXPECT_EQ(Sel().Caret(), flags.size() - 8);
    Control.Execute(TEditCommand::DeleteBack, false);
    EXPECT_EQ(Buffer.Text(), flags.substr(0, flags.size() - 8));
    // The text is 1200 bytes: Left goes to 1192 and Backspace removes the flag from 1184 to 1192.
    // As all flags are alike, the text alone could not show which one went; the caret does.
    EXPECT_EQ(Sel().Caret(), flags.size() - 16);
}

TEST_F(EditControlTest, UpAndDownKeepTheColumnAcrossAShortRow)
{
    // Rows "abcd ", "x", "efgh": Down from column 3 passes the short row and
    // comes back to column 3.
    Buffer.SetText("abcd x\r\nefgh");
    Control.Select(3, 3);
    Control.Execute(TEditCommand::RowDown, false);
    // The second row starts at 5 and holds one character, so the caret stops at its end, before
    // the CR, instead of at column 3.
    EXPECT_EQ(Sel().Caret(), 6u);
    Control.Execute(TEditCommand::RowDown, false);
    // The last row starts at 8, after the CR LF, and 8 + 3 is 11. Taking the column from the short
    // row would give 9.
    EXPECT_EQ(Sel().Caret(), 11u);
    // A typed character forgets the column.
    Control.Type("z");
    // A negative PreferredX means that no column is remembered, so the next Up or Down starts from
    // where the caret then is.
    EXPECT_LT(Control.CaretPlace().PreferredX, 0);
}

TEST_F(EditControlTest, EndOfARowBrokenInsideAWordKeepsTheCaretOnThatRow)
{
    Buffer.SetText("abcdefgh");   // rows "abcde", "fgh"
    Control.Select(1, 1);
    Control.Execute(TEditCommand::RowEnd, false);
    EXPECT_EQ(Sel().Caret(), 5u);
    // Offset 5 is both the end of "abcde" and the start of "fgh", with no character between them.
    // This flag is what tells the two places apart; without it Home would stay at 5, the start of
    // the second row.
    EXPECT_TRUE(Control.CaretPlace().AtRowEnd);
    // Home from there goes to the start of the same row, not of the next.
    Control.Execute(TEditCommand::RowHome, false);
    EXPECT_EQ(Sel().Caret(), 0u);
    EXPECT_FALSE(Control.CaretPlace().AtRowEnd);
}

TEST_F(EditControlTest, PageDownScrollsTheViewByTheRowsItMoved)
{
    Buffer.SetText("a\r\nb\r\nc\r\nd\r\ne\r\nf");
    Control.Select(0, 0);
    Control.Execute(TEditCommand::PageDown, false);
    // Each line takes three bytes with its CR LF, so the fourth starts at 3 * 3.
    EXPECT_EQ(Sel().Caret(), 9u);   // three rows down: "d"
    EXPECT_EQ(View.Scrolled, 3);
    Control.Execute(TEditCommand::RowDown, false);
    EXPECT_EQ(View.Scrolled, 3) << "a single row's move leaves scrolling to the view";
}

// The control asks for the paste even though the fake clipboard is empty here; whether there is
// anything to paste shows in CanExecute instead.
TEST_F(EditControlTest, PasteAndTheContextMenuAreLeftToTheView)
{
    Control.Execute(TEditCommand::Paste, false);
    Control.Execute(TEditCommand::ContextMenu, false);
    EXPECT_EQ(View.Pastes, 1);
    EXPECT_EQ(View.Menus, 1);
}

// --- Undo, the clipboard and Find ----------------------------------------------------------

TEST_F(EditControlTest, UndoOfTypingOverASelectionBringsTheSelectionBackAndASecondUndoRedoes)
{
    Buffer.SetText("one two");
    Select(4, 3);
    for (const char* key : {"s", "i", "x"})
        Control.Type(key);
    EXPECT_EQ(Buffer.Text(), "one six");
    // The three keys and the removal of "two" form one step, so a single Undo takes back all of
    // it.
    Control.Undo();
    EXPECT_EQ(Buffer.Text(), "one two");
    EXPECT_EQ(Buffer.SelText(Sel()), "two");
    // Undo swaps between two states rather than walking further back: the second one restores what
    // the first took away. It goes through Execute here, so both ways into Undo are covered.
    Control.Execute(TEditCommand::Undo, false);
    EXPECT_EQ(Buffer.Text(), "one six");
}

TEST_F(EditControlTest, ANewWholeTextPutsTheSelectionAtItsStartAndEndsTheRunOfTyping)
{
    Buffer.SetText("one two three");
    Select(8, 5);
    Control.Type("x");
    // Makes sure a run of typing is open before the text is replaced; otherwise finding none
    // afterwards would prove nothing.
    ASSERT_EQ(Sel().Run(), core::TEditRun::Typing);
    // The text is replaced through the buffer, without a call to the control, whose selection must
    // still not point past the end of the shorter text.
    Buffer.SetText("short");
    EXPECT_EQ(Sel(), core::TSelection(0, 0));
    EXPECT_EQ(Sel().Run(), core::TEditRun::None);
    // The control edits the new text from there.
    Control.Type("y");
    Control.Execute(TEditCommand::DeleteForward, false);
    // "y" is typed at the start, giving "yshort", and Delete then removes the "s" after the caret.
    EXPECT_EQ(Buffer.Text(), "yhort");
    // The same text again changes nothing and keeps the selection.
    Select(1, 3);
    // False means that the text was the same already.
    EXPECT_FALSE(Buffer.SetText("yhort"));
    EXPECT_EQ(Sel(), core::TSelection(1, 4));
}

TEST_F(EditControlTest, CutMovesTheSelectionToTheClipboardAndCopyLeavesTheText)
{
    Buffer.SetText("one two");
    Select(0, 4);
    Control.Copy();
    EXPECT_EQ(Clipboard.Text, "one ");
    EXPECT_EQ(Buffer.Text(), "one two");
    Select(4, 3);
    Control.Cut();
    EXPECT_EQ(Clipboard.Text, "two");
    EXPECT_EQ(Buffer.Text(), "one ");
}

TEST_F(EditControlTest, CutAndCopyWithoutASelectionLeaveTheClipboardAlone)
{
    Buffer.SetText("text");
    Control.Select(2, 2);
    // With text there beforehand, the test also notices a Cut or Copy that would clear the
    // clipboard or put an empty string on it.
    Clipboard.Text = "kept";
    Control.Copy();
    Control.Cut();
    EXPECT_EQ(Clipboard.Text, "kept");
    EXPECT_EQ(Buffer.Text(), "text");
}

// The words stand at 0, 4 and 8. A search from the caret at 0 may match right there; the next one
// goes on past that match, skips "Cat" because case matters, and finds 8. After that the search
// ends at the end of the text and does not start over from the top.
TEST_F(EditControlTest, FindSelectsTheNextMatchAndKeepsTheSelectionWhenNoneIsLeft)
{
    Buffer.SetText("cat Cat cat");
    Control.Select(0, 0);
    core::TSearchOptions down;
    down.Down = true;
    down.MatchCase = true;
    ASSERT_TRUE(Control.Find("cat", down));
    EXPECT_EQ(Sel().Start(), 0u);
    ASSERT_TRUE(Control.Find("cat", down));
    EXPECT_EQ(Sel().Start(), 8u);
    const std::size_t moves = View.Moves.size();
    EXPECT_FALSE(Control.Find("cat", down));
    EXPECT_EQ(Sel().Start(), 8u);
    EXPECT_EQ(Sel().Length(), 3u);
    EXPECT_EQ(View.Moves.size(), moves) << "no match moves nothing";
    // MatchCase keeps its default here, and the search finds "Cat" at 4, so by default case is
    // ignored.
    core::TSearchOptions up;
    up.Down = false;
    EXPECT_TRUE(Control.Find("cat", up));
    EXPECT_EQ(Sel().Start(), 4u);
    EXPECT_TRUE(View.Moves.back()) << "a match is brought into view";
}

struct EnabledCase {
    const char* Name;
    std::string Text;
    std::size_t SelStart, SelLength;
    bool TypeFirst;        // leaves something to undo
    // The order must be that of the command list in the test below, since the two are compared
    // place by place.
    bool ClipboardText;
    // Undo, Cut, Copy, Paste, Delete, Select All
    std::vector<bool> Enabled;
};

void PrintTo(const EnabledCase& row, std::ostream* os) { *os << row.Name; }

class EditControlCanExecute : public EditControlTest, public ::testing::WithParamInterface<EnabledCase> {};

TEST_P(EditControlCanExecute, TellsWhichCommandsCanAct)
{
    const EnabledCase& c = GetParam();
    // Setting the whole text leaves nothing to undo, which is why the cases that need an undo step
    // type a character.
    Buffer.SetText(c.Text);
    if (c.TypeFirst) {
        Control.Select(0, 0);
        Control.Type("x");
    }
    // Selected after the typing, which moves the caret and makes "abc" into "xabc"; the positions
    // of a case apply to the text as it then stands.
    Select(c.SelStart, c.SelLength);
    if (c.ClipboardText)
        Clipboard.Text = "clip";
    std::vector<bool> enabled;
    for (TEditCommand command : {TEditCommand::Undo, TEditCommand::Cut, TEditCommand::Copy, TEditCommand::Paste,
                                 TEditCommand::Delete, TEditCommand::SelectAll})
        enabled.push_back(Control.CanExecute(command));
    EXPECT_EQ(enabled, c.Enabled);
}

// Cut, Copy and Delete need a selection, and Paste follows the clipboard alone. Select All is off
// both for an empty text and when everything is selected already, as it would change nothing in
// either.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditControlCanExecute,
    ::testing::Values(
        EnabledCase{"EmptyText", "", 0, 0, false, false, {false, false, false, false, false, false}},
        EnabledCase{"TextNoSelection", "abc", 1, 0, false, false, {false, false, false, false, false, true}},
        EnabledCase{"PartSelected", "abc", 1, 1, false, false, {false, true, true, false, true, true}},
        EnabledCase{"AllSelected", "abc", 0, 3, false, false, {false, true, true, false, true, false}},
        EnabledCase{"ClipboardHasText", "abc", 1, 0, false, true, {false, false, false, true, false, true}},
        EnabledCase{"SomethingToUndo", "abc", 0, 0, true, false, {true, false, false, false, false, true}}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- The mouse ------------------------------------------------------------------------------

TEST_F(EditControlTest, DraggingSelectsFromWhereThePressWasAndShiftPressExtendsFromTheSameAnchor)
{
    Buffer.SetText("abcdef\r\nghijkl");
    Control.Press(1, false);
    EXPECT_TRUE(Control.Dragging());
    Control.DragTo(11);
    Control.Release();
    EXPECT_FALSE(Control.Dragging());
    EXPECT_EQ(Buffer.SelText(Sel()), "bcdef\r\nghi");
    Control.Press(5, true);
    EXPECT_EQ(Buffer.SelText(Sel()), "bcde");
}

// "two" covers 4 to 7. Dragging right keeps the anchor at 4 and takes the caret to 13, the end of
// "three"; dragging left moves the anchor to 7, so that "two" stays selected, and the caret to 0.
TEST_F(EditControlTest, ADragAfterADoubleClickSelectsWholeWordsKeepingTheFirstWord)
{
    Buffer.SetText("one two three four");
    Control.PressWord(5);
    EXPECT_EQ(Buffer.SelText(Sel()), "two");
    Control.DragTo(10);   // inside "three"
    EXPECT_EQ(Buffer.SelText(Sel()), "two three");
    Control.DragTo(1);    // back inside "one": the selection runs from the end of "two"
    EXPECT_EQ(Buffer.SelText(Sel()), "one two");
    EXPECT_EQ(Sel().Caret(), 0u);
    Control.Release();
    Control.DragTo(16);   // no button: a plain extension
    // The anchor is still 7 from the drag to the left. Had the release not ended the selecting by
    // words, the start would have gone back to 4 to take in "two".
    EXPECT_EQ(Sel().Start(), 7u);
}

TEST_F(EditControlTest, ADragInsideTheDoubleClickedWordKeepsTheCaretAtItsEnd)
{
    Buffer.SetText("one two three");
    Control.PressWord(5);
    Control.DragTo(6);   // still inside "two"
    EXPECT_EQ(Buffer.SelText(Sel()), "two");
    // The pointer is at 6, but the caret goes to the word's end at 7; left at 6, it would make the
    // Shift+Right below stop at 7 and add nothing.
    EXPECT_EQ(Sel().Caret(), 7u);
    EXPECT_EQ(Sel().Anchor(), 4u);
    Control.Release();
    // Shift+Right then grows the selection from the word's end.
    Control.Execute(TEditCommand::CharRight, true);
    EXPECT_EQ(Buffer.SelText(Sel()), "two ");
}

TEST_F(EditControlTest, SelectAllLeavesTheViewWhereItIs)
{
    Buffer.SetText("a\r\nb\r\nc\r\nd\r\ne\r\nf");
    Control.Select(0, 0);
    for (const bool menu : {true, false}) {
        // Drops the moves told by the selecting before, so that the count below is of Select All
        // alone.
        View.Moves.clear();
        if (menu)
            Control.SelectAll();
        else
            Control.Execute(TEditCommand::SelectAll, false);
        ASSERT_EQ(View.Moves.size(), 1u);
        EXPECT_FALSE(View.Moves.back()) << "Select All does not scroll to the caret at the end";
        EXPECT_EQ(Sel().Length(), Buffer.Length());
        // Takes the selection back, so that the second way in also starts with something left to
        // select.
        Control.Select(0, 0);
    }
}

TEST_F(EditControlTest, AMiddleClickPastesAtThePointerAsOneCaretMove)
{
    Buffer.SetText("ad");
    Control.Select(0, 2);
    const std::size_t moves = View.Moves.size();
    // The whole text is selected, yet the paste does not replace it: the caret first goes to 1,
    // between "a" and "d", and the bytes go in there.
    EXPECT_TRUE(Control.PasteAt(1, "bc"));
    EXPECT_EQ(Buffer.Text(), "abcd");
    EXPECT_EQ(Sel().Caret(), 3u);
    // Placing the caret and inserting are two steps, but the view hears of one move, with the
    // caret already at 3 after the pasted text.
    EXPECT_EQ(View.Moves.size(), moves + 1);
}

} // namespace
