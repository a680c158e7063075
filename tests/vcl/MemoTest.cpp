// Tests of the editing area driven as a user drives it: keys, mouse, clipboard,
// context menu, input method, and the replacing, loading and saving of its text.
#include "core/Exceptions.h"
#include "MemoWindow.h"
#include "vcl/Memo.h"
#include "vcl/Messages.h"
#include "vcl/SelectionKeeper.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Reads in binary mode, so the saving tests compare the file byte for byte and no line break is
// translated on the way in. A file that can't be opened gives an empty string rather than an
// error.
std::string ReadAll(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode keeps "\n" a single LF and lets a zero byte through. The stream is a temporary, so
// it is flushed and closed at the end of the statement, and the file is complete before a test
// loads it.
void WriteAll(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

// count lines of "line" and CR LF, six bytes each.
std::string ManyLines(int count)
{
    // Line n, counted from zero, therefore starts at byte 6 * n, which is how the tests work out
    // row starts. The last CR LF leaves one more, empty row: 50 lines are 300 bytes, and that row
    // starts at 300.
    std::string text;
    for (int line = 0; line < count; ++line)
        text += "line\r\n";
    return text;
}

// The width of one cell of the fixed-width font the tests use.
double CellWidth()
{
    TFont font;
    font.SetName("DejaVu Sans Mono");
    // The column arithmetic in these tests assumes this height. RewrapsWithANewFont sets -32 to
    // double the cell.
    font.SetHeight(-16);
    QFont qfont = font.ToQFont();
    qfont.setKerning(false);
    // The advance is kept as a fraction. Rounding it per cell would add up over a row and shift
    // both the widget width and the click points.
    return QFontMetricsF(qfont).horizontalAdvance(QLatin1Char('x'));
}

// A widget width whose text area holds exactly columns cells: the border (2),
// the margins (2 each side) and the pixel kept for the caret.
int WidthForColumns(int columns)
{
    // The cells are rounded up as a whole, so the last column is not lost to a fraction of a
    // pixel. If a cell were 9.65 pixels wide, ten columns would take 96.5, rounded up to 97, and
    // the widget would be 107 wide.
    return static_cast<int>(std::ceil(columns * CellWidth())) + 2 * 2 + 2 + 2 + 1 + 1;
}

// Fixture with one memo in a window of its own, built afresh for each test. The helpers are public
// because the key scripts in the case tables are lambdas outside the class that receive the
// fixture by reference.
class MemoTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The ten columns are part of the tests: the row starts in the wrapping, caret and view
        // cases are worked out for rows of ten cells.
        Memo = NewMemoWindow(Window, "DejaVu Sans Mono", WidthForColumns(10), 200);
        // The clipboard belongs to the whole process and outlives a test. Text left there by an
        // earlier one would enable Paste in the context menu cases and break the checks for an
        // empty clipboard.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override { Window.reset(); }

    // Brings the window up with the focus in the memo, which the key tests need. An ASSERT in a
    // helper returns from the helper alone, so after a failure here the calling test still runs
    // on.
    void Show()
    {
        Window->show();
        QApplication::setActiveWindow(Window.get());
        Memo->setFocus();
        // Activation is answered by the window system later, not within the call, so the focus is
        // checked after waiting for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        ASSERT_TRUE(Memo->hasFocus());
    }
    // Each character as one key press; QTest knows no keys for non-ASCII letters,
    // so those come as key events that carry only their text.
    void Type(const char* text)
    {
        // The text is decoded from UTF-8 and sent one UTF-16 unit at a time, which suits
        // characters up to U+FFFF. "\xC3\xA9t\xC3\xA9" makes three key presses, though it is five
        // bytes in the memo.
        for (QChar ch : QString::fromUtf8(text)) {
            if (ch.unicode() < 0x80) {
                QTest::keyClick(Memo, ch.toLatin1());
            } else {
                // Key_unknown leaves the event's text as the one thing the memo can act on.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(Memo, &press);
            }
        }
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Memo, key, mods); }
    void Select(int start, int length)
    {
        // The start has to come before the length, because setting it drops any selection there
        // was; the copy and paste test uses that to get rid of a Select All. Both numbers count
        // bytes of the text, with a line break as two.
        Memo->SetSelStart(start);
        Memo->SetSelLength(length);
    }
    // The middle of the character cell at column, on the row that starts at rowStart.
    QPoint CellPoint(int column, int row)
    {
        const QRect area = Memo->TextRect();
        // The row height is taken from the caret, so the caret has to be in view. An empty
        // rectangle has height 0, and each row asked for would then land at the top of the area.
        const int rowHeight = Memo->CaretRect().height();
        // Half a cell is added to stay clear of the cell's edges, and the cast drops the fraction,
        // so the point lies at the middle or just left of it. The mouse tests expect a click there
        // to put the caret before that character.
        return QPoint(area.left() + static_cast<int>((column + 0.5) * CellWidth()),
                      area.top() + row * rowHeight + rowHeight / 2);
    }

    std::unique_ptr<QWidget> Window;
    // Borrowed: the fixture deletes Window alone, so this pointer must not be used once TearDown
    // has run.
    TMemo* Memo = nullptr;
};

// --- Typing and editing keys -----------------------------------------------------------

struct EditCase {
    const char* Name;
    std::string Initial;
    // Byte offsets into Initial, not characters; "\r\n" counts as two.
    int SelStart, SelLength;
    // Run after the text and selection are set. It gets the whole fixture, so a row can also fill
    // the clipboard, set a limit on the memo or send an event of its own.
    std::function<void(MemoTest&)> Keys;
    std::string Expected;
    // Also in bytes: the euro sign is one key press but leaves the caret at 3.
    int ExpectedCaret;
    const char* ExpectedClipboard = nullptr;   // checked where given
};

// GoogleTest finds this by argument-dependent lookup when it reports a parameter, so it has to
// stay in the namespace of the struct. Without it a failing case would be shown as raw bytes. The
// other case structs have theirs for the same reason.
void PrintTo(const EditCase& row, std::ostream* os) { *os << row.Name; }

// MemoTest is a plain test fixture, so the parameter is mixed in through WithParamInterface. The
// tests further down that need no window use TestWithParam instead.
class MemoEditing : public MemoTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(MemoEditing, ChangesTheTextAsTheKeysSay)
{
    Show();
    Memo->SetText(GetParam().Initial);
    Select(GetParam().SelStart, GetParam().SelLength);
    GetParam().Keys(*this);
    EXPECT_EQ(Memo->Text(), GetParam().Expected);
    EXPECT_EQ(Memo->SelStart(), GetParam().ExpectedCaret);
    // Holds for each row of the table, so a script that ends with text selected doesn't belong
    // here.
    EXPECT_EQ(Memo->SelLength(), 0);
    if (GetParam().ExpectedClipboard) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(GetParam().ExpectedClipboard));
    }
}

const Qt::KeyboardModifiers Meta = Qt::MetaModifier;

// The lambda at the end makes the row's Name part of the test's name, so Name must be unique
// within the table and made of letters, digits and underscores. In the line break rows the caret
// moves by two: Enter at 1 ends at 3, and Backspace at 3 ends at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoEditing,
    ::testing::Values(
        EditCase{"TypingInsertsAtTheCaret", "ad", 1, 0, [](MemoTest& t) { t.Type("bc"); }, "abcd", 3},
        EditCase{"EnterInsertsCrLf", "ab", 1, 0, [](MemoTest& t) { t.Key(Qt::Key_Return); }, "a\r\nb", 3},
        EditCase{"BackspaceRemovesALineBreakWhole", "a\r\nb", 3, 0,
                 [](MemoTest& t) { t.Key(Qt::Key_Backspace); }, "ab", 1},
        EditCase{"DeleteRemovesALineBreakWhole", "a\r\nb", 1, 0, [](MemoTest& t) { t.Key(Qt::Key_Delete); },
                 "ab", 1},
        EditCase{"TypingReplacesTheSelection", "abcd", 1, 2, [](MemoTest& t) { t.Type("x"); }, "axd", 2},
        EditCase{"ControlCharactersAreNotTyped", "ab", 2, 0,
                 [](MemoTest& t) { t.Key(Qt::Key_Escape); }, "ab", 2},
        EditCase{"TabIsNotTypedWithoutWantTabs", "ab", 2, 0, [](MemoTest& t) { t.Key(Qt::Key_Tab); }, "ab", 2},
        EditCase{"ShiftDeleteCutsTheSelection", "abcd", 1, 2,
                 [](MemoTest& t) { t.Key(Qt::Key_Delete, Qt::ShiftModifier); }, "ad", 1, "bc"},
        // MaxLength counts the text as it will be once the selection is replaced.
        EditCase{"TypingOverASelectionAtMaxLength", "abcd", 1, 2,
                 [](MemoTest& t) {
                     // The text is already four bytes long. Replacing "bc" by "x" gives three,
                     // which fits; a check of four plus one against the limit would refuse the
                     // key.
                     t.Memo->SetMaxLength(4);
                     t.Type("x");
                 },
                 "axd", 2},
        // The table's keys want exactly their modifiers: with Meta (the Super
        // key) as well, none of them is the area's, and nothing is typed.
        EditCase{"MetaLeftDoesNotMove", "abc", 2, 0, [](MemoTest& t) { t.Key(Qt::Key_Left, Meta); }, "abc", 2},
        EditCase{"MetaADoesNotType", "abc", 1, 0, [](MemoTest& t) { t.Key(Qt::Key_A, Meta); }, "abc", 1},
        EditCase{"CtrlMetaADoesNotSelectAll", "abc", 1, 0,
                 [](MemoTest& t) { t.Key(Qt::Key_A, Qt::ControlModifier | Meta); }, "abc", 1},
        EditCase{"ShiftInsertPastes", "ad", 1, 0,
                 [](MemoTest& t) {
                     // The pasted LF becomes CR LF, so three clipboard characters put in four
                     // bytes and the caret goes from 1 to 5.
                     QGuiApplication::clipboard()->setText("b\nc");
                     t.Key(Qt::Key_Insert, Qt::ShiftModifier);
                 },
                 "ab\r\ncd", 5},
        EditCase{"AltGrLetterIsTyped", "", 0, 0,
                 [](MemoTest& t) {
                     // Built by hand, because the AltGr modifier and the character it yields both
                     // have to be in the event. U+20AC is three bytes in UTF-8, hence the caret at
                     // 3.
                     QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::GroupSwitchModifier, QString(QChar(0x20AC)));
                     QApplication::sendEvent(t.Memo, &press);
                 },
                 "\xE2\x82\xAC", 3},
        EditCase{"NonAsciiTextIsTypedAsItsBytes", "", 0, 0, [](MemoTest& t) { t.Type("\xC3\xA9t\xC3\xA9"); },
                 "\xC3\xA9t\xC3\xA9", 5}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoTest, WantTabsTypesATabInsteadOfMovingTheFocus)
{
    Show();
    Memo->SetWantTabs(true);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Memo->Text(), "\t");
    // The text alone would not show that the key was kept from also moving the focus.
    EXPECT_TRUE(Memo->hasFocus());
}

TEST_F(MemoTest, TabMovesTheFocusToTheNextControl)
{
    // Gives Tab somewhere to go. The window is its parent and deletes it.
    auto* button = new QPushButton("next", Window.get());
    Window->layout()->addWidget(button);
    Show();
    Key(Qt::Key_Tab);
    EXPECT_TRUE(button->hasFocus());
    EXPECT_EQ(Memo->Text(), "");
}

TEST_F(MemoTest, EnterIsLeftToTheWindowWithoutWantReturns)
{
    Show();
    Memo->SetWantReturns(false);
    // A letter is typed first to show that the memo takes keys, so the unchanged text after Enter
    // is due to WantReturns.
    Type("a");
    Key(Qt::Key_Return);
    EXPECT_EQ(Memo->Text(), "a");
}

// --- Wrapping -----------------------------------------------------------------------------

struct WrapCase {
    const char* Name;
    std::string Text;
    // Byte offsets at which the rows on screen start, from the top down, wrapped rows included.
    std::vector<std::size_t> RowStarts;
};

void PrintTo(const WrapCase& row, std::ostream* os) { *os << row.Name; }

class MemoWrapping : public MemoTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(MemoWrapping, BreaksRowsAtTheRightEdge)
{
    Show();
    // Ten cells to a row.
    Memo->SetText(GetParam().Text);
    EXPECT_EQ(Memo->VisibleRowStarts(), GetParam().RowStarts);
}

// In the first row "hello world" needs 11 cells, so the break falls after the space, at 6. "world
// foo " takes exactly ten and ends at 16. The last word has 15 letters and is cut after ten, at
// 26. In the tab row "a" and the tab fill eight cells, and the seven letters that follow would
// reach 15, so they start a row at 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoWrapping,
    ::testing::Values(WrapCase{"AfterTheSpaceBeforeAWord", "hello world foo barbazquux12345", {0, 6, 16, 26}},
                      WrapCase{"ALineThatFits", "0123456789", {0}},
                      WrapCase{"EachLogicalLineOnNewRows", "ab\r\n\r\ncd", {0, 4, 6}},
                      WrapCase{"TabsToStopsOfEightCells", "a\tbcdefgh", {0, 2}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoTest, RewrapsWhenTheWidthChanges)
{
    Show();
    Memo->SetText("hello world foo");
    ASSERT_EQ(Memo->VisibleRowStarts(), (std::vector<std::size_t>{0, 6}));
    // The text is 15 characters long, so at twenty columns the break at 6 has to go.
    Window->resize(WidthForColumns(20), 200);
    EXPECT_EQ(Memo->VisibleRowStarts(), (std::vector<std::size_t>{0}));
}

TEST_F(MemoTest, RewrapsWithANewFont)
{
    Show();
    Memo->SetText("0123456789");
    ASSERT_EQ(Memo->VisibleRowStarts(), (std::vector<std::size_t>{0}));
    // Only the font object is touched here. The memo has to learn of the change from it and lay
    // out its rows again without being told.
    Memo->Font()->SetHeight(-32);   // cells twice as wide: five to a row
    EXPECT_EQ(Memo->VisibleRowStarts(), (std::vector<std::size_t>{0, 5}));
}

TEST_F(MemoTest, RewrapsOnlyWhatATypedCharacterChanged)
{
    Show();
    Memo->SetText("aaaa bbbb cccc");
    // "aaaa bbbb " fills the ten cells exactly, space included, so the second row starts at 10.
    ASSERT_EQ(Memo->VisibleRowStarts(), (std::vector<std::size_t>{0, 10}));
    Memo->SetSelStart(0);
    Type("xx");   // "xxaaaa bbbb " no longer fits
    // The first two words now need 11 cells, so the break moves back to after "xxaaaa ", at 7.
    // "bbbb cccc" takes nine cells and fits on the second row, so there is no third.
    EXPECT_EQ(Memo->VisibleRowStarts(), (std::vector<std::size_t>{0, 7}));
}

// --- Caret movement ------------------------------------------------------------------

struct MoveCase {
    const char* Name;
    std::string Text;
    int Start;
    // Pressed in order, so a row can test what is carried from one key to the next, such as the
    // column kept by Down.
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> Keys;
    int ExpectedCaret;
};

void PrintTo(const MoveCase& row, std::ostream* os) { *os << row.Name; }

class MemoCaret : public MemoTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MemoCaret, MovesWhereTheKeysSay)
{
    Show();
    Memo->SetText(GetParam().Text);
    Memo->SetSelStart(GetParam().Start);
    for (const auto& [key, mods] : GetParam().Keys)
        Key(key, mods);
    // SelStart is the caret only while nothing is selected; with a selection it is the lower end.
    // A row whose last key leaves a selection would be checking that end.
    EXPECT_EQ(Memo->SelStart(), GetParam().ExpectedCaret);
}

const Qt::KeyboardModifiers None = Qt::NoModifier;
const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;

// In the Down rows the lines start at 0, 8 and 12. From column 5 the first Down can get no further
// than the end of "ab", 8 + 2 = 10, and the second returns to column 5, 12 + 5 = 17. In the last
// row Shift+Left twice selects from 2 to 4, and a plain Left goes to 2, the start of the
// selection, not to one before the caret.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoCaret,
    ::testing::Values(
        MoveCase{"RightStepsOverCrLfAtOnce", "ab\r\ncd", 2, {{Qt::Key_Right, None}}, 4},
        MoveCase{"LeftStepsOverCrLfAtOnce", "ab\r\ncd", 4, {{Qt::Key_Left, None}}, 2},
        MoveCase{"RightStepsOverAMultiByteCharacter", "\xC3\xA9x", 0, {{Qt::Key_Right, None}}, 2},
        MoveCase{"CtrlRightGoesToTheNextWord", "one two three", 0, {{Qt::Key_Right, Ctrl}}, 4},
        MoveCase{"CtrlLeftGoesToTheWordStart", "one two three", 6, {{Qt::Key_Left, Ctrl}}, 4},
        MoveCase{"HomeGoesToTheStartOfTheVisualRow", "hello world", 8, {{Qt::Key_Home, None}}, 6},
        MoveCase{"EndGoesToTheEndOfTheLastRow", "hello world", 7, {{Qt::Key_End, None}}, 11},
        MoveCase{"EndOfAWrappedRowStaysOnIt", "hello world", 1, {{Qt::Key_End, None}}, 6},
        MoveCase{"CtrlEndGoesToTheEnd", "ab\r\ncd\r\nef", 0, {{Qt::Key_End, Ctrl}}, 10},
        MoveCase{"CtrlHomeGoesToTheStart", "ab\r\ncd\r\nef", 9, {{Qt::Key_Home, Ctrl}}, 0},
        MoveCase{"DownKeepsTheColumnAcrossAShortLine", "abcdef\r\nab\r\nabcdef", 5,
                 {{Qt::Key_Down, None}, {Qt::Key_Down, None}}, 17},
        MoveCase{"DownLandsAtTheEndOfAShortLine", "abcdef\r\nab\r\nabcdef", 5, {{Qt::Key_Down, None}}, 10},
        MoveCase{"UpOnTheFirstRowGoesToTheStart", "abcdef", 3, {{Qt::Key_Up, None}}, 0},
        MoveCase{"LeftCollapsesASelectionToItsStart", "abcdef", 4,
                 {{Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Left, None}}, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoTest, NeverPutsTheCaretBetweenCrAndLf)
{
    Show();
    Memo->SetText("ab\r\ncd");
    Memo->SetSelStart(3);
    // Offset 3 lies between the CR and the LF, so the caret is moved back to the end of "ab".
    EXPECT_EQ(Memo->SelStart(), 2);
    // A click far right on the first row lands before the CR, not after it.
    QTest::mouseClick(Memo, Qt::LeftButton, {}, CellPoint(8, 0));
    EXPECT_EQ(Memo->SelStart(), 2);
    QTest::mouseClick(Memo, Qt::LeftButton, {}, CellPoint(0, 1));
    // Offset 4 is the first byte after the break, where the second row starts.
    EXPECT_EQ(Memo->SelStart(), 4);
}

TEST_F(MemoTest, PageDownMovesByAPageAndKeepsTheCaretInView)
{
    Show();
    std::string text;
    for (int line = 0; line < 100; ++line)
        text += "line\r\n";
    Memo->SetText(text);
    Key(Qt::Key_PageDown);
    // The division drops a row that is only partly in view, so a page is the number of whole rows.
    const int pageRows = Memo->TextRect().height() / Memo->CaretRect().height();
    // Each row moved over is six bytes: with a page of 10 rows the caret would be at 60.
    EXPECT_EQ(Memo->SelStart(), pageRows * 6);
    Key(Qt::Key_End, Qt::ControlModifier);
    const auto rows = Memo->VisibleRowStarts();
    EXPECT_FALSE(Memo->CaretRect().isNull());
    EXPECT_LE(Memo->CaretRect().bottom(), Memo->TextRect().bottom());
    // The hundred breaks leave an empty row, number 100 counted from zero, and the caret is on it.
    // With that row last on a page of 10, the top is row 91, at byte 546.
    EXPECT_EQ(rows.front(), static_cast<std::size_t>((100 - pageRows + 1) * 6));
}

TEST_F(MemoTest, UpAndDownInsideTheViewLeaveItWhereItIs)
{
    Show();
    Memo->SetText(ManyLines(50));
    Memo->SetSelStart(4 * 6);   // the fifth line, with the view at the top
    Key(Qt::Key_Down);
    // Row 5 must already be in view for this test to mean anything, so the area has to hold at
    // least six rows.
    EXPECT_EQ(Memo->SelStart(), 5 * 6);
    EXPECT_EQ(Memo->VisibleRowStarts().front(), 0u);
    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    // Two steps up from row 5 give row 3. The view must not follow the caret in either direction
    // while it stays inside.
    EXPECT_EQ(Memo->SelStart(), 3 * 6);
    EXPECT_EQ(Memo->VisibleRowStarts().front(), 0u);
}

TEST_F(MemoTest, WheelScrollsThreeRowsPerNotch)
{
    Show();
    std::string text;
    for (int line = 0; line < 100; ++line)
        text += "line\r\n";
    Memo->SetText(text);
    const QPoint at = Memo->rect().center();
    // Qt gives the wheel angle in eighths of a degree, and a usual notch is 15 degrees, so 120 is
    // one notch. The negative sign turns the wheel towards the user, which scrolls down.
    QWheelEvent down(at, Memo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(Memo, &down);
    EXPECT_EQ(Memo->VisibleRowStarts().front(), 3u * 6);
    EXPECT_EQ(Memo->SelStart(), 0);   // the caret stays where it was
}

// An edit made at the first row on screen shows what it put in: the view moves
// only as far as the caret needs to stay in view.
struct TopEditCase {
    const char* Name;
    std::string Initial;
    std::function<void(MemoTest&)> Keys;
    // Only the start of the list needs to be given, since how many rows fit depends on the font's
    // height.
    std::vector<std::size_t> ExpectedRows;   // the first rows on screen afterwards
};

void PrintTo(const TopEditCase& row, std::ostream* os) { *os << row.Name; }

class MemoEditAtTheTop : public MemoTest, public ::testing::WithParamInterface<TopEditCase> {};

TEST_P(MemoEditAtTheTop, KeepsTheNewTextInView)
{
    Show();
    Memo->SetText(GetParam().Initial);
    GetParam().Keys(*this);
    const std::vector<std::size_t> rows = Memo->VisibleRowStarts();
    const std::vector<std::size_t>& expected = GetParam().ExpectedRows;
    // Stops the test before the next line would copy past the end of rows.
    ASSERT_GE(rows.size(), expected.size());
    EXPECT_EQ(std::vector<std::size_t>(rows.begin(), rows.begin() + static_cast<long>(expected.size())), expected);
    // An empty rectangle means that the caret is out of view.
    EXPECT_FALSE(Memo->CaretRect().isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoEditAtTheTop,
    ::testing::Values(
        TopEditCase{"ThreeEntersAndALetterInAFreshArea", "",
                    [](MemoTest& t) {
                        // Three breaks of two bytes each put the rows at 0, 2, 4 and 6, with "x"
                        // on the last.
                        for (int index = 0; index < 3; ++index)
                            t.Key(Qt::Key_Return);
                        t.Type("x");
                    },
                    {0, 2, 4, 6}},
        TopEditCase{"PasteOfFiveLinesInAFreshArea", "",
                    [](MemoTest& t) {
                        // Each pasted line is four bytes once its LF has become CR LF. The final
                        // break adds the empty row at 20, which holds the caret.
                        QGuiApplication::clipboard()->setText("L1\nL2\nL3\nL4\nL5\n");
                        t.Key(Qt::Key_V, Qt::ControlModifier);
                    },
                    {0, 4, 8, 12, 16, 20}},
        TopEditCase{"EnterAtTheStartOfAFile", ManyLines(50),
                    [](MemoTest& t) {
                        // Going to the end and back makes the view scroll away and return, so the
                        // edit is made at a top reached by scrolling and not in an untouched view.
                        t.Key(Qt::Key_End, Qt::ControlModifier);
                        t.Key(Qt::Key_Home, Qt::ControlModifier);
                        t.Key(Qt::Key_Return);
                    },
                    {0, 2, 8}},
        TopEditCase{"PasteOfTwoLinesAtTheStartOfAFile", ManyLines(50),
                    [](MemoTest& t) {
                        t.Key(Qt::Key_End, Qt::ControlModifier);
                        t.Key(Qt::Key_Home, Qt::ControlModifier);
                        // Six bytes go in as two lines of three, so the old first line moves from
                        // 0 to 6 and the one after it to 12.
                        QGuiApplication::clipboard()->setText("a\nb\n");
                        t.Key(Qt::Key_V, Qt::ControlModifier);
                    },
                    {0, 3, 6, 12}},
        TopEditCase{"UndoOfDeletingEverything", "",
                    [](MemoTest& t) {
                        t.Type("one");
                        t.Key(Qt::Key_Return);
                        t.Type("two");
                        t.Key(Qt::Key_Return);
                        t.Type("three");
                        t.Key(Qt::Key_A, Qt::ControlModifier);
                        t.Key(Qt::Key_Delete);
                        // Brings back all three lines at once, and the view must show them from
                        // the first, not just the row with the caret.
                        t.Key(Qt::Key_Z, Qt::ControlModifier);
                    },
                    {0, 5, 10}},
        // A space typed at the start of a wrapped row at the top hangs at the end
        // of the row before: the top is no row start then, and the row that
        // holds it is shown.
        TopEditCase{"SpaceAtAWrappedTopGoesToTheRowThatHoldsIt", "a\r\nb\r\nhello world\r\n" + ManyLines(50),
                    [](MemoTest& t) {
                        // The rows start at 0, 3, 6 and 12, the last two being "hello " and
                        // "world". One notch scrolls three rows, so the top of the view is the
                        // wrapped row at 12.
                        const QPoint at = t.Memo->rect().center();
                        QWheelEvent down(at, t.Memo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                         Qt::NoModifier, Qt::NoScrollPhase, false);
                        QApplication::sendEvent(t.Memo, &down);
                        t.Memo->SetSelStart(12);
                        // The new space joins "hello ", which now runs from 6 to 13. Offset 12 is
                        // inside that row, so the view goes back to 6; "world" starts at 13 and
                        // the next line at 20.
                        t.Type(" ");
                    },
                    {6, 13, 20}},
        // The other side of the rule: a line break typed on the last full row
        // moves the view by one row, no more.
        TopEditCase{"EnterOnTheLastFullRowScrollsByOneRow", ManyLines(50),
                    [](MemoTest& t) {
                        const int rows = t.Memo->TextRect().height() / t.Memo->CaretRect().height();
                        // The end of "line" on the last whole row. With 10 rows that is 9 * 6 + 4
                        // = 58, and the break typed there puts the caret on a row just below the
                        // view.
                        t.Memo->SetSelStart((rows - 1) * 6 + 4);
                        t.Key(Qt::Key_Return);
                    },
                    {6, 12}}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Selection -------------------------------------------------------------------------

TEST_F(MemoTest, ShiftExtendsTheSelectionByKeyboard)
{
    Show();
    Memo->SetText("ab\r\ncd\r\nef");
    Memo->SetSelStart(1);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    // The second step takes the whole break, from 2 to 4, so the selection ends after the LF.
    Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(Memo->SelText(), "b\r\n");
    // The anchor is still at 1, so the selection grows from the same start.
    Key(Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(Memo->SelText(), "b\r\ncd\r\nef");
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Memo->SelLength(), 10);
}

TEST_F(MemoTest, DraggingTheMouseSelects)
{
    Show();
    Memo->SetText("abcdef\r\nghijkl");
    QTest::mousePress(Memo, Qt::LeftButton, {}, CellPoint(1, 0));
    // The second line starts at 8, so column 3 is offset 11. The selection runs from the anchor at
    // 1 up to it, break included.
    QTest::mouseMove(Memo, CellPoint(3, 1));
    QTest::mouseRelease(Memo, Qt::LeftButton, {}, CellPoint(3, 1));
    EXPECT_EQ(Memo->SelText(), "bcdef\r\nghi");
    // Shift+click extends from the same anchor.
    QTest::mouseClick(Memo, Qt::LeftButton, Qt::ShiftModifier, CellPoint(5, 0));
    EXPECT_EQ(Memo->SelText(), "bcde");
}

TEST_F(MemoTest, DoubleClickSelectsAWord)
{
    Show();
    Memo->SetText("one two");
    // Column 5 is the "w", inside the word, so the selection has to grow both ways from the click.
    QTest::mouseDClick(Memo, Qt::LeftButton, {}, CellPoint(5, 0));
    EXPECT_EQ(Memo->SelText(), "two");
}

// --- Undo through the keyboard --------------------------------------------------------------

TEST_F(MemoTest, CtrlZUndoesTypingAndASecondCtrlZRedoesIt)
{
    Show();
    Memo->SetText("say ");
    Memo->SetSelStart(4);
    Type("word");
    // Four key presses go back in one step: typing without a move in between makes one undo
    // record.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), "say ");
    // There is a single level of undo, as in the Windows edit control: undoing again undoes the
    // undo.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), "say word");
}

TEST_F(MemoTest, UndoOfTypingOverASelectionBringsTheSelectionBack)
{
    Show();
    Memo->SetText("one two");
    Select(4, 3);
    Type("six");
    EXPECT_EQ(Memo->Text(), "one six");
    Memo->Perform(WM_UNDO);
    // Deleting the selection and typing the three letters count as one change; otherwise the undo
    // would stop at "one ".
    EXPECT_EQ(Memo->Text(), "one two");
    EXPECT_EQ(Memo->SelText(), "two");
}

TEST_F(MemoTest, UndoMessageSaysWhetherThereWasAnythingToUndo)
{
    Show();
    // Perform hands back the message's result, 0 when there was nothing to undo.
    EXPECT_EQ(Memo->Perform(WM_UNDO), 0);
    Type("ab");
    EXPECT_EQ(Memo->Perform(WM_UNDO), 1);
    EXPECT_EQ(Memo->Text(), "");
}

TEST_F(MemoTest, LoadingAFileEmptiesTheUndoRecord)
{
    QTemporaryDir dir;
    const std::string name = dir.filePath("a.txt").toStdString();
    WriteAll(name, "file");
    Show();
    Type("typed");
    Memo->Lines()->LoadFromFile(name);
    // If the typing were still on record, this would change the loaded text.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), "file");
    EXPECT_FALSE(Memo->Buffer().CanUndo());
}

TEST_F(MemoTest, LoadingTheSameFileAgainKeepsUndoAndSelectionButADifferentOneDoesNot)
{
    QTemporaryDir dir;
    const std::string same = dir.filePath("same.txt").toStdString();
    const std::string other = dir.filePath("other.txt").toStdString();
    WriteAll(same, "one\ntwo");   // LF on disk, CR LF in the memo
    // Differs from the other file in one byte at its end, so comparing the length of a common
    // start is not enough to call the two the same.
    WriteAll(other, "one\ntwo!");
    Show();
    Memo->Lines()->LoadFromFile(same);
    Memo->SetSelStart(3);
    // Typing a letter and taking it out again gives the same bytes as the file but leaves an undo
    // record, so the reload finds equal text with something to lose.
    Type("x");
    Key(Qt::Key_Backspace);   // back to the file's text, with something to undo
    Select(1, 2);
    // The file has a bare LF, so it can only be found equal after its breaks have become CR LF.
    Memo->Lines()->LoadFromFile(same);
    EXPECT_TRUE(Memo->Buffer().CanUndo());
    EXPECT_EQ(Memo->SelText(), "ne");
    // Here the text does change, so the undo record goes and the caret returns to the start.
    Memo->Lines()->LoadFromFile(other);
    EXPECT_FALSE(Memo->Buffer().CanUndo());
    EXPECT_EQ(Memo->Text(), "one\r\ntwo!");
    EXPECT_EQ(Memo->SelStart(), 0);
}

TEST_F(MemoTest, AFileWithAZeroByteStillResetsWhatTheShorterTextKept)
{
    QTemporaryDir dir;
    const std::string name = dir.filePath("zero.txt").toStdString();
    // The length is given because the literal would otherwise end at its zero byte.
    WriteAll(name, std::string("ab\0cd", 5));
    Show();
    Memo->SetText("ab");
    Memo->SetSelStart(2);
    Type("x");
    Key(Qt::Key_Backspace);
    Memo->Lines()->LoadFromFile(name);
    EXPECT_EQ(Memo->Text(), "ab");
    // The memo's text ends at the zero byte, so it reads "ab" before and after the load. The file
    // held five bytes, though, and the load has to count as a change all the same.
    EXPECT_FALSE(Memo->Buffer().CanUndo());
}

// --- The window's shortcuts ------------------------------------------------------------------

struct OverrideCase {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    // The text the key event carries. With Ctrl it is a control character, such as 0x03 for
    // Ctrl+C.
    QString Text;
    bool Accepted;
};

void PrintTo(const OverrideCase& row, std::ostream* os) { *os << row.Name; }

class MemoShortcutOverride : public MemoTest, public ::testing::WithParamInterface<OverrideCase> {};

// Qt sends ShortcutOverride to the focused widget before it looks for a shortcut. Accepting it
// brings the key to the widget as an ordinary press; leaving it lets the window's shortcut run.
// The event is sent straight to the memo, so the window need not be shown.
TEST_P(MemoShortcutOverride, LeavesTheClipboardKeysToTheWindow)
{
    QKeyEvent event(QEvent::ShortcutOverride, GetParam().Key, GetParam().Mods, GetParam().Text);
    // Events start out accepted. Without this, a key the memo doesn't answer would count as one it
    // claimed.
    event.ignore();
    QApplication::sendEvent(Memo, &event);
    EXPECT_EQ(event.isAccepted(), GetParam().Accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoShortcutOverride,
    ::testing::Values(OverrideCase{"CtrlC", Qt::Key_C, Qt::ControlModifier, "\x03", false},
                      OverrideCase{"CtrlZ", Qt::Key_Z, Qt::ControlModifier, "\x1a", false},
                      OverrideCase{"CtrlX", Qt::Key_X, Qt::ControlModifier, "\x18", false},
                      OverrideCase{"CtrlV", Qt::Key_V, Qt::ControlModifier, "\x16", false},
                      OverrideCase{"PlainLetter", Qt::Key_A, Qt::NoModifier, "a", true},
                      OverrideCase{"ShiftedLetter", Qt::Key_A, Qt::ShiftModifier, "A", true},
                      OverrideCase{"Delete", Qt::Key_Delete, Qt::NoModifier, "", true},
                      OverrideCase{"AltLetter", Qt::Key_F, Qt::AltModifier, "f", false},
                      // AltGr types text (the key handler types it), so the
                      // window's shortcuts must not take it first.
                      OverrideCase{"AltGrLetter", Qt::Key_E, Qt::GroupSwitchModifier, "\u20AC", true},
                      OverrideCase{"KeypadDigit", Qt::Key_5, Qt::KeypadModifier, "5", true},
                      OverrideCase{"CtrlAltLetter", Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, "e", false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoTest, CtrlCRunsTheWindowsCopyCommand)
{
    int copies = 0;
    auto* copy = new QAction("Copy", Window.get());
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QObject::connect(copy, &QAction::triggered, [&] { ++copies; });
    Window->addAction(copy);
    Show();
    Memo->SetText("abc");
    Select(0, 2);
    Key(Qt::Key_C, Qt::ControlModifier);
    // One run of the action shows that the window got the key. The empty clipboard below shows
    // that the memo did not copy as well.
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

// --- Clipboard ----------------------------------------------------------------------------------

TEST_F(MemoTest, CopyWritesLfAndPasteMakesEveryBreakCrLf)
{
    Show();
    Memo->SetText("one\r\ntwo");
    Key(Qt::Key_A, Qt::ControlModifier);
    // This window has no action for Ctrl+C, so the key reaches the memo and the memo does the
    // copying.
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "one\ntwo");

    // Holds each kind of break, LF, CR and CR LF, so the text is checked for all three becoming CR
    // LF and for the last one not being doubled.
    QGuiApplication::clipboard()->setText("a\nb\rc\r\nd");
    // Drops the Select All, so the paste goes in after "one" and does not replace the text.
    Memo->SetSelStart(3);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), "onea\r\nb\r\nc\r\nd\r\ntwo");
}

TEST_F(MemoTest, CutMovesTheSelectionToTheClipboard)
{
    Show();
    Memo->SetText("one two");
    Select(0, 4);
    Key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), "two");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "one ");
}

TEST_F(MemoTest, CutAndCopyWithoutASelectionLeaveTheClipboardAlone)
{
    Show();
    Memo->SetText("text");
    Memo->SetSelStart(2);
    // Known text on the clipboard shows up a copy of nothing, which would replace it with an empty
    // string.
    QGuiApplication::clipboard()->setText("kept");
    Memo->Perform(WM_COPY);
    Memo->Perform(WM_CUT);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    EXPECT_EQ(Memo->Text(), "text");
}

TEST_F(MemoTest, PasteOfAnImageAloneDoesNothing)
{
    Show();
    Memo->SetText("text");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
    Memo->Perform(WM_PASTE);
    EXPECT_EQ(Memo->Text(), "text");
    // An empty undo record shows that the paste was not carried out as an insertion of nothing. It
    // also relies on SetText leaving nothing to undo.
    EXPECT_FALSE(Memo->Buffer().CanUndo());
}

// --- Context menu ---------------------------------------------------------------------------------

struct MenuCase {
    const char* Name;
    std::string Text;
    int SelStart, SelLength;
    bool TypeFirst;        // leaves something to undo
    bool ClipboardText;
    // Undo, Cut, Copy, Paste, Delete, Select All
    std::vector<bool> Enabled;
};

void PrintTo(const MenuCase& row, std::ostream* os) { *os << row.Name; }

class MemoContextMenu : public MemoTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MemoContextMenu, EnablesEachItemWhenItCanAct)
{
    Show();
    Memo->SetText(GetParam().Text);
    if (GetParam().TypeFirst) {
        // Typing comes before Select, because a letter typed afterwards would replace the
        // selection. The "x" makes the text one byte longer than the row's Text.
        Memo->SetSelStart(0);
        Type("x");
    }
    Select(GetParam().SelStart, GetParam().SelLength);
    if (GetParam().ClipboardText)
        QGuiApplication::clipboard()->setText("clip");
    // The caller owns the menu.
    std::unique_ptr<QMenu> menu(Memo->CreateContextMenu());
    std::vector<QString> captions;
    std::vector<bool> enabled;
    for (QAction* action : menu->actions()) {
        // Separators are listed as "-" so that their places are checked with the captions. They
        // are left out of the enabled list, which has one entry for each of the six commands.
        captions.push_back(action->isSeparator() ? "-" : action->text());
        if (!action->isSeparator())
            enabled.push_back(action->isEnabled());
    }
    EXPECT_EQ(captions, (std::vector<QString>{"&Undo", "-", "Cu&t", "&Copy", "&Paste", "&Delete", "-",
                                               "Select &All"}));
    EXPECT_EQ(enabled, GetParam().Enabled);
}

// Cut, Copy and Delete follow the selection, and Paste follows the clipboard. Select All is off
// when there is nothing left to select: in an empty memo, and when the whole text is selected
// already.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoContextMenu,
    ::testing::Values(
        MenuCase{"EmptyMemo", "", 0, 0, false, false, {false, false, false, false, false, false}},
        MenuCase{"TextNoSelection", "abc", 1, 0, false, false, {false, false, false, false, false, true}},
        MenuCase{"PartSelected", "abc", 1, 1, false, false, {false, true, true, false, true, true}},
        MenuCase{"AllSelected", "abc", 0, 3, false, false, {false, true, true, false, true, false}},
        MenuCase{"ClipboardHasText", "abc", 1, 0, false, true, {false, false, false, true, false, true}},
        MenuCase{"SomethingToUndo", "abc", 0, 0, true, false, {true, false, false, false, false, true}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoTest, ContextMenuDeleteRemovesTheSelection)
{
    Show();
    Memo->SetText("abcd");
    Select(1, 2);
    std::unique_ptr<QMenu> menu(Memo->CreateContextMenu());
    for (QAction* action : menu->actions())
        if (action->text() == "&Delete")
            action->trigger();
    EXPECT_EQ(Memo->Text(), "ad");
    // Delete differs from Cut in leaving the clipboard alone, which SetUp emptied.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

// --- Painting the selection -----------------------------------------------------------------------

bool HasColor(const QImage& image, const QColor& color)
{
    // The top byte of a pixel is alpha and is masked off, so red, green and blue decide. One
    // matching pixel is enough.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == (color.rgb() & 0xFFFFFFu))
                return true;
    return false;
}

struct HighlightCase {
    const char* Name;
    bool Focused;
    // Hides the highlight while the memo is without the focus; it has no effect while the memo has
    // it.
    bool HideSelection;
    bool FindDialogActive;
    bool Highlighted;
};

void PrintTo(const HighlightCase& row, std::ostream* os) { *os << row.Name; }

// A window that asks the memo to keep its selection in sight, as the find dialog does.
class TKeeperWindow : public QWidget, public TMemoSelectionKeeper {
public:
    bool KeepsMemoSelectionVisible() const override { return true; }
};

class MemoSelectionPaint : public MemoTest, public ::testing::WithParamInterface<HighlightCase> {};

TEST_P(MemoSelectionPaint, ShowsTheHighlightOnlyWhenItShould)
{
    // Something else in the window that can take the focus, for the rows where the memo must not
    // have it.
    auto* other = new QPushButton("elsewhere", Window.get());
    Window->layout()->addWidget(other);
    Show();
    Memo->SetText("xxxxxxxx");
    Memo->SetHideSelection(GetParam().HideSelection);
    Select(0, 8);
    // Declared out here so that the dialog lives until the picture is taken; inside the block
    // below it would be gone by then.
    std::unique_ptr<QWidget> dialog;
    if (!GetParam().Focused)
        other->setFocus();
    if (GetParam().FindDialogActive) {
        // A top-level window without a parent, so activating it makes the memo's own window
        // inactive, as a find dialog does.
        dialog = std::make_unique<TKeeperWindow>();
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    const QImage image = Memo->grab().toImage();
    // The colour looked for comes from the Active group in each case, so a selection kept in sight
    // without the focus must have the same colour as a focused one.
    EXPECT_EQ(HasColor(image, Memo->palette().color(QPalette::Active, QPalette::Highlight)),
              GetParam().Highlighted);
}

// The second and last rows differ only in the dialog, so it is the keeper window alone that brings
// the hidden highlight back.
INSTANTIATE_TEST_SUITE_P(Cases, MemoSelectionPaint,
                         ::testing::Values(HighlightCase{"Focused", true, true, false, true},
                                           HighlightCase{"UnfocusedHidden", false, true, false, false},
                                           HighlightCase{"UnfocusedNotHidden", false, false, false, true},
                                           HighlightCase{"FindDialogActive", false, true, true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoTest, PaintsTheBackgroundInItsColour)
{
    Memo->SetColor(clYellow);
    // Grabbing draws the widget into a picture, so the window need not be shown.
    const QImage image = Memo->grab().toImage();
    // The memo is empty and the point is in the middle, five pixels above the bottom, clear of the
    // border. TColor keeps red in its low byte and QImage in its high one, so yellow reads
    // 0xFFFF00 here.
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() - 5) & 0xFFFFFFu, 0xFFFF00u);
}

// --- Input method ------------------------------------------------------------------------------------

TEST_F(MemoTest, InputMethodCommitIsTypedAndPreeditIsNot)
{
    Show();
    Memo->SetText("ab");
    Memo->SetSelStart(1);
    // Preedit text is still being composed, so it must not enter the memo's own text.
    QInputMethodEvent preedit(QString::fromUtf8("\xE3\x81\x8B"), {});
    QApplication::sendEvent(Memo, &preedit);
    EXPECT_EQ(Memo->Text(), "ab");
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xE6\xBC\xA2"));
    QApplication::sendEvent(Memo, &commit);
    EXPECT_EQ(Memo->Text(), "a\xE6\xBC\xA2" "b");
    // The committed character is three bytes, so the caret goes from 1 to 4.
    EXPECT_EQ(Memo->SelStart(), 4);
    EXPECT_EQ(Memo->inputMethodQuery(Qt::ImSurroundingText).toString(), QString::fromUtf8("a\xE6\xBC\xA2" "b"));
    // The input method counts the position in the characters of the QString it is given, not in
    // bytes: "a" and the committed character make 2.
    EXPECT_EQ(Memo->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
}

// A commit with a line break is measured against MaxLength as it is inserted,
// the break as CR LF.
TEST_F(MemoTest, InputMethodCommitStopsAtMaxLengthCountingALineBreakAsCrLf)
{
    Show();
    // "x\nyz" is five bytes with its break as CR LF, which makes seven with "ab". At a limit of 6
    // nothing goes in, not even a part; at 7 it fits. Counting the LF as one byte would let it
    // through at 6.
    for (const auto& [maxLength, expected] : {std::pair<int, const char*>{6, "ab"}, {7, "abx\r\nyz"}}) {
        Memo->SetText("ab");
        Memo->SetMaxLength(maxLength);
        Memo->SetSelStart(2);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("x\nyz"));
        QApplication::sendEvent(Memo, &commit);
        EXPECT_EQ(Memo->Text(), expected) << "MaxLength " << maxLength;
    }
}

// --- Accessibility ----------------------------------------------------------------------------------

TEST_F(MemoTest, AccessibleTextCountsCharactersAndEditsThroughTheBuffer)
{
    Show();
    Memo->SetText("\xC3\xA9\xF0\x9F\x98\x80" "ab");   // one character each, the emoji too
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Memo);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    // The text is eight bytes: two, four, one and one. In UTF-16 the emoji takes two units, so
    // counting those would give 5.
    EXPECT_EQ(text->characterCount(), 4);
    Memo->SetSelStart(6);   // the byte after the emoji
    EXPECT_EQ(text->cursorPosition(), 2);
    EXPECT_EQ(text->text(2, 4), "ab");
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    // Character position 1 is byte 2, after the two bytes of the first letter. The inserted LF
    // becomes CR LF, as it does in a paste.
    editable->insertText(1, "x\ny");
    EXPECT_EQ(Memo->Text(), "\xC3\xA9x\r\ny\xF0\x9F\x98\x80" "ab");
    // One character goes, which is both bytes of the first letter.
    editable->deleteText(0, 1);
    EXPECT_EQ(Memo->Text(), "x\r\ny\xF0\x9F\x98\x80" "ab");
}

// --- Replacing, loading and saving ---------------------------------------------------------------------

TEST_F(MemoTest, ALoadThatDoesNotFitThrowsAndLeavesTheText)
{
    QTemporaryDir dir;
    const std::string name = dir.filePath("big.txt").toStdString();
    WriteAll(name, std::string(20, 'b'));
    // The second argument is the capacity: 20 bytes from the file are too many.
    TMemo memo(nullptr, 10);
    memo.SetText("small");
    EXPECT_THROW(memo.Lines()->LoadFromFile(name), EMemoCapacity);
    // The size has to be checked before the old text is given up, or the failed load would leave
    // the memo empty or half filled.
    EXPECT_EQ(memo.Text(), "small");
    // Eleven characters, one more than the capacity. The message carries the text as a pointer to
    // a zero-terminated string.
    EXPECT_THROW(memo.Perform(WM_SETTEXT, 0, reinterpret_cast<std::intptr_t>("01234567890")), EMemoCapacity);
    EXPECT_EQ(memo.Text(), "small");
}

TEST_F(MemoTest, SetTextMessageReplacesTheTextAndReturnsOne)
{
    EXPECT_EQ(Memo->Perform(WM_SETTEXT, 0, reinterpret_cast<std::intptr_t>("new\r\ntext")), 1);
    EXPECT_EQ(Memo->Lines()->Count(), 2);
    EXPECT_EQ(Memo->Lines()->Strings(1), "text");
}

struct SaveCase {
    const char* Name;
    std::string Text;
};

void PrintTo(const SaveCase& row, std::ostream* os) { *os << row.Name; }

// Works on a memo without a window, since saving needs neither focus nor layout.
class MemoSaving : public ::testing::TestWithParam<SaveCase> {};

TEST_P(MemoSaving, WritesTheTextExactlyAsItIs)
{
    QTemporaryDir dir;
    const std::string name = dir.filePath("out.txt").toStdString();
    TMemo memo;
    memo.SetText(GetParam().Text);
    // Edits in the middle put the buffer's gap inside the text.
    memo.SetSelStart(static_cast<int>(GetParam().Text.size() / 2));
    memo.SetSelText("");
    memo.Lines()->SaveToFile(name);
    EXPECT_EQ(ReadAll(name), GetParam().Text);
}

// The last row is not valid UTF-8. It comes back unchanged only if saving writes the bytes
// themselves and doesn't pass them through a decoded string.
INSTANTIATE_TEST_SUITE_P(Cases, MemoSaving,
                         ::testing::Values(SaveCase{"Empty", ""}, SaveCase{"NoFinalBreak", "a\r\nb"},
                                           SaveCase{"FinalBreak", "a\r\n"},
                                           SaveCase{"UndecodableBytes", "\xFF\xFE" "abc"}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct LinesCase {
    const char* Name;
    std::string Initial;
    std::vector<std::string> Added;
    std::string Expected;
    // The number of lines once the additions are made; a final break doesn't begin another one.
    int Count;
};

void PrintTo(const LinesCase& row, std::ostream* os) { *os << row.Name; }

class MemoLinesAdd : public ::testing::TestWithParam<LinesCase> {};

TEST_P(MemoLinesAdd, AppendsLinesAsTheEditControlDoes)
{
    TMemo memo;
    memo.SetText(GetParam().Initial);
    for (const std::string& line : GetParam().Added)
        memo.Lines()->Add(line);
    EXPECT_EQ(memo.Text(), GetParam().Expected);
    EXPECT_EQ(memo.Lines()->Count(), GetParam().Count);
}

// After a final break, or in an empty text, Add puts in the line and then a break: "x\r\n", then
// "x\r\ny\r\n". After an open line the break goes first and the new line stays open, so "a"
// becomes "a\r\nx".
INSTANTIATE_TEST_SUITE_P(Cases, MemoLinesAdd,
                         ::testing::Values(LinesCase{"ToEmpty", "", {"x", "y"}, "x\r\ny\r\n", 2},
                                           LinesCase{"AfterAnOpenLine", "a", {"x"}, "a\r\nx", 2},
                                           LinesCase{"AfterAFinalBreak", "a\r\n", {"x"}, "a\r\nx\r\n", 2},
                                           LinesCase{"EmptyLine", "a\r\n", {""}, "a\r\n\r\n", 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MemoLinesTest, StringsOutOfRangeThrows)
{
    TMemo memo;
    // Two lines, with indexes 0 and 1. The final break makes no third line, so index 2 is already
    // out of range.
    memo.SetText("a\r\nb\r\n");
    EXPECT_EQ(memo.Lines()->Strings(1), "b");
    EXPECT_THROW(memo.Lines()->Strings(2), Exception);
    EXPECT_THROW(memo.Lines()->Strings(-1), Exception);
}

} // namespace
