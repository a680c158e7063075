// The edit, font and find commands through the real main window: Undo, Cut, Copy
// and Paste both from their handlers and from their shortcut keys in the editing
// area, the font dialog accepted and cancelled from both of its handlers, and
// Find Next in the modeless find dialog.
#include "AppFixture.h"

#include "vcl/Messages.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>

namespace {

using namespace apptest;

// One way of giving an edit command: its handler, or its key in the editing area.
struct TEditWay {
    // Goes into the failure messages, since one loop runs the same checks for several ways and a
    // line number alone would not tell which way failed.
    const char* Name;
    THandler Handler;   // nullptr: press Key with Ctrl in the focused widget
    Qt::Key Key;
};

class EditCommandsTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        // Give sends the shortcut keys to whatever widget has the focus, so the editing area must
        // have it as soon as the window is active. A failure here keeps the test body from
        // running.
        ASSERT_EQ(QApplication::focusWidget(), Form1->Memo1);
    }

    // The ways of one command: through its menu handler and through its key.
    static std::vector<TEditWay> Ways(THandler handler, Qt::Key key)
    {
        // Both entries carry the key, but Give looks at it only when Handler is null. The handler
        // way comes first in every loop.
        return {{"handler", handler, key}, {"shortcut", nullptr, key}};
    }
    // Gives the command once, either through the dispatch point as a menu item would or as a Ctrl
    // key press. The function returns void because a fatal assertion needs that; such a failure
    // leaves only Give, and the calling test goes on to its own checks.
    static void Give(const TEditWay& way)
    {
        if (way.Handler) {
            RunHandler(way.Handler);
        } else {
            ASSERT_EQ(QApplication::focusWidget(), Form1->Memo1) << "the shortcut needs the focus in Memo1";
            QTest::keyClick(QApplication::focusWidget(), way.Key, Qt::ControlModifier);
        }
    }

    // Positions count from 0, and CR and LF count as one each, so a line break takes two. A length
    // of 0 just places the caret.
    static void Select(int start, int length)
    {
        Form1->Memo1->SetSelStart(start);
        Form1->Memo1->SetSelLength(length);
    }
};

TEST_F(EditCommandsTest, UndoTakesATypedWordOutAndASecondUndoBringsItBack)
{
    for (const TEditWay& way : Ways(&TForm1::Undo1Click, Qt::Key_Z)) {
        // The text is set anew for each way, so the second round does not depend on what the first
        // left behind.
        Form1->Memo1->SetText("start ");
        Select(6, 0);
        QTest::keyClicks(Form1->Memo1, "word");
        ASSERT_EQ(Form1->Memo1->Text(), "start word");
        Give(way);
        // The four key presses of "word" are one action: a single Undo removes them all and leaves
        // the text set before them. The next Undo takes back this Undo rather than going further
        // into the past.
        EXPECT_EQ(Form1->Memo1->Text(), "start ") << way.Name;
        Give(way);
        EXPECT_EQ(Form1->Memo1->Text(), "start word") << way.Name;
        // What Undo put back is selected.
        EXPECT_EQ(Form1->Memo1->SelText(), "word") << way.Name;
    }
}

TEST_F(EditCommandsTest, UndoRightAfterStartDoesNothing)
{
    // Must exist before the commands run. Were Undo to open a box, the watcher's timer would
    // record and dismiss it from inside the box's own event loop, and the test would fail on the
    // last check instead of hanging.
    TMessageBoxWatcher boxes;
    RunHandler(&TForm1::Undo1Click);
    QTest::keyClick(Form1->Memo1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form1->Memo1->Text(), "");
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(EditCommandsTest, CutMovesTheSelectionToTheClipboardAsAnUndoableAction)
{
    for (const TEditWay& way : Ways(&TForm1::Cut1Click, Qt::Key_X)) {
        // A known old content makes a cut that never wrote to the clipboard show up in the check
        // below.
        QApplication::clipboard()->setText("old clipboard");
        Form1->Memo1->SetText("first\r\nsecond line");
        // Start 3 skips "fir"; the six characters are s, t, CR, LF, s and e. Cutting them joins
        // "fir" and "cond line", so the break goes as a whole.
        Select(3, 6);   // "st\r\nse"
        Give(way);
        EXPECT_EQ(Form1->Memo1->Text(), "fircond line") << way.Name;
        // The editing area holds CR LF, but the clipboard gets LF alone. The Undo below must still
        // bring back the CR, so it cannot be restoring the text from the clipboard's form.
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("st\nse")) << way.Name;
        RunHandler(&TForm1::Undo1Click);
        EXPECT_EQ(Form1->Memo1->Text(), "first\r\nsecond line") << way.Name;
    }
}

TEST_F(EditCommandsTest, CutWithNothingSelectedLeavesTheTextAndTheClipboardAlone)
{
    for (const TEditWay& way : Ways(&TForm1::Cut1Click, Qt::Key_X)) {
        QApplication::clipboard()->setText("kept on the clipboard");
        Form1->Memo1->SetText("some text");
        // A caret after "some" with nothing selected. An empty cut must not replace the clipboard
        // with an empty text, and the caret must stay at 4.
        Select(4, 0);
        Give(way);
        EXPECT_EQ(StateOf(Form1->Memo1), (TAreaState{"some text", 4, 0})) << way.Name;
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept on the clipboard")) << way.Name;
    }
}

TEST_F(EditCommandsTest, CopyPutsTheSelectionOnTheClipboardWithLfBreaks)
{
    for (const TEditWay& way : Ways(&TForm1::Copy1Click, Qt::Key_C)) {
        QApplication::clipboard()->setText("old clipboard");
        Form1->Memo1->SetText("first\r\nsecond\r\nthird");
        // Start 2 skips "fi"; 3 characters of "rst", 2 of the break, 6 of "second", 2 of the next
        // break and 1 of "t" make 14.
        Select(2, 14);   // "rst\r\nsecond\r\nt"
        Give(way);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        // Compares the raw bytes offered as text/plain, so the line breaks are checked exactly as
        // another program would receive them.
        EXPECT_EQ(data->data(QStringLiteral("text/plain")), QByteArray("rst\nsecond\nt")) << way.Name;
        EXPECT_EQ(StateOf(Form1->Memo1), (TAreaState{"first\r\nsecond\r\nthird", 2, 14})) << way.Name;

        // With nothing selected the clipboard keeps what it had.
        QApplication::clipboard()->setText("kept");
        Select(3, 0);
        Give(way);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept")) << way.Name;
    }
}

TEST_F(EditCommandsTest, PasteReplacesTheSelectionWithTheClipboardTextInCrLfBreaks)
{
    for (const TEditWay& way : Ways(&TForm1::Paste1Click, Qt::Key_V)) {
        // Holds one lone LF and one lone CR: each of them must become a CR LF pair in the editing
        // area.
        QApplication::clipboard()->setText(QStringLiteral("one\ntwo\rthree"));
        Form1->Memo1->SetText("[selected]");
        // Covers the 8 letters between the brackets; the brackets show that nothing outside the
        // selection is replaced.
        Select(1, 8);
        Give(way);
        EXPECT_EQ(Form1->Memo1->Text(), "[one\r\ntwo\r\nthree]") << way.Name;
        // The conversion of the breaks applies to the pasted text only and is not written back to
        // the clipboard.
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\ntwo\rthree")) << way.Name;
        RunHandler(&TForm1::Undo1Click);
        // One Undo takes back both halves of the paste, the removal of "selected" and the
        // insertion of the three lines.
        EXPECT_EQ(Form1->Memo1->Text(), "[selected]") << way.Name;
    }
}

TEST_F(EditCommandsTest, PasteWithOnlyAPictureOnTheClipboardDoesNothing)
{
    for (const TEditWay& way : Ways(&TForm1::Paste1Click, Qt::Key_V)) {
        Form1->Memo1->SetText("text ");
        Select(5, 0);
        QTest::keyClicks(Form1->Memo1, "typed");
        // Selects "ex", so a paste that went ahead with an empty text would delete it and be
        // noticed.
        Select(1, 2);
        auto* picture = new QMimeData;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        picture->setImageData(image);
        // The clipboard takes ownership of the data object, so it is not deleted here.
        QApplication::clipboard()->setMimeData(picture);
        // The case is only meaningful if the picture brings no text form with it.
        ASSERT_FALSE(QApplication::clipboard()->mimeData()->hasText());

        Give(way);
        EXPECT_EQ(StateOf(Form1->Memo1), (TAreaState{"text typed", 1, 2})) << way.Name;
        // The typing is still the action to undo: the paste made no record.
        RunHandler(&TForm1::Undo1Click);
        EXPECT_EQ(Form1->Memo1->Text(), "text ") << way.Name;
    }
}

// --- Fonts ---------------------------------------------------------------------

// The choices made in the font dialog, and whether they are accepted.
struct TFontChoice {
    // Face and Size are typed into the dialog's edit fields, hence strings even for the number.
    QString Face;
    QString Size;
    int StyleRow;        // 0 Regular, 1 Italic, 2 Bold, 3 Bold Italic
    bool Underline;
    bool Strikeout;
    QString Colour;      // a name in the colour list, empty: untouched
    bool Accept;
};

// What the dialog showed when it came up.
struct TFontShown {
    // Stays false when the dialog never came up, which the callers check before they trust the
    // rest.
    bool Shown = false;
    QString Face;
    QString Size;
    int StyleRow = -1;
    bool Underline = false;
    bool Strikeout = false;
};

// Finds a control by its object name and reports a missing one without stopping, because a fatal
// assertion cannot be used in a function that returns a value. The caller has to test for null.
template <class T>
T* Child(QDialog* dialog, const char* name)
{
    T* child = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << "the font dialog has no " << name;
    return child;
}

// The handler returns only after the dialog has closed, so the dialog must be answered from
// within. A timer of interval 0 fires in the dialog's own event loop, waits until the dialog is
// visible, notes what it shows, enters the choice and presses a button. The lambda uses this
// function's locals by reference, which is sound because they outlive the timer.
TFontShown RunWithFontDialog(const TFontChoice& choice, THandler handler)
{
    TFontShown shown;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QDialog* dialog = Form1->FontDialog1->ActiveDialog();
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before anything is touched, so events handled while the dialog is being filled
        // in cannot start a second round.
        timer.stop();
        auto* face = Child<QLineEdit>(dialog, "faceEdit");
        auto* size = Child<QLineEdit>(dialog, "sizeEdit");
        auto* style = Child<QListWidget>(dialog, "styleList");
        auto* underline = Child<QCheckBox>(dialog, "underline");
        auto* strikeout = Child<QCheckBox>(dialog, "strikeout");
        auto* colour = Child<QComboBox>(dialog, "colorCombo");
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (!face || !size || !style || !underline || !strikeout || !colour || !buttons) {
            // Without this the dialog would stay open and the handler would never return.
            dialog->reject();
            return;
        }
        // Taken before the choices are entered, so it holds what the dialog offered and not what
        // the test put there.
        shown = {true, face->text(), size->text(), style->currentRow(), underline->isChecked(),
                 strikeout->isChecked()};
        face->setText(choice.Face);
        size->setText(choice.Size);
        style->setCurrentRow(choice.StyleRow);
        underline->setChecked(choice.Underline);
        strikeout->setChecked(choice.Strikeout);
        if (!choice.Colour.isEmpty()) {
            const int index = colour->findText(choice.Colour);
            EXPECT_GE(index, 0) << choice.Colour.toStdString();
            colour->setCurrentIndex(index);
            // Qt emits activated only when a user picks an entry, not when the index is set from
            // code, so the signal is sent by hand to make the choice look like a user's.
            emit colour->activated(index);
        }
        buttons->button(choice.Accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        // A dialog that is still visible did not accept the choice. It is reported and cancelled
        // so the handler can return.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the font dialog refused the choice";
            dialog->reject();
        }
    });
    timer.start();
    RunHandler(handler);
    return shown;
}

struct TFontHandler {
    const char* Name;
    THandler Handler;
};

const TFontHandler FontHandlers[] = {{"Fonts1Click", &TForm1::Fonts1Click}, {"Image3Click", &TForm1::Image3Click}};

// The fonts that the command must not touch.
struct TOtherFonts {
    // Held by value: a kept pointer would compare the window's font with itself and never show a
    // change.
    TFont Window;
    QFont MenuBar;
    QFont ToolStrip;
};

TOtherFonts OtherFonts()
{
    return {*Form1->Font(), Form1->menuBar()->font(), Form1->Panel1->font()};
}

void ExpectOtherFontsUnchanged(const TOtherFonts& before, const char* what)
{
    EXPECT_TRUE(*Form1->Font() == before.Window) << what << ": the window's font changed";
    EXPECT_EQ(Form1->menuBar()->font(), before.MenuBar) << what << ": the menu's font changed";
    EXPECT_EQ(Form1->Panel1->font(), before.ToolStrip) << what << ": the tool strip's font changed";
}

TEST_F(EditCommandsTest, FontsAcceptedGivesTheEditingAreaTheDialogsFontAndNothingElse)
{
    for (const TFontHandler& h : FontHandlers) {
        // A fresh window for each handler, so each starts from the first font.
        TearDown();
        // Calling the fixture's own pair by hand builds a new application object and main window.
        // The framework's final TearDown then ends the last of them.
        SetUp();
        const TOtherFonts others = OtherFonts();
        const TFontShown shown =
            RunWithFontDialog({QStringLiteral("DejaVu Serif"), QStringLiteral("14"), 2, true, false,
                               QStringLiteral("Red"), true},
                              h.Handler);
        ASSERT_TRUE(shown.Shown) << h.Name;
        const TFont* font = Form1->Memo1->Font();
        EXPECT_EQ(font->Name(), "DejaVu Serif") << h.Name;
        EXPECT_EQ(font->Size(), 14) << h.Name;
        // Style row 2 is Bold, and only underline was ticked, so exactly these two flags must be
        // set.
        EXPECT_EQ(font->Style(), TFontStyles(fsBold | fsUnderline)) << h.Name;
        EXPECT_EQ(font->Color(), clRed) << h.Name;
        // The dialog keeps the accepted font too, which is what it offers at the next opening.
        EXPECT_TRUE(*font == *Form1->FontDialog1->Font()) << h.Name;
        // Checks the font the Qt widget really draws with, besides the TFont that describes it.
        EXPECT_EQ(Form1->Memo1->font().family(), QStringLiteral("DejaVu Serif")) << h.Name;
        ExpectOtherFontsUnchanged(others, h.Name);
    }
}

TEST_F(EditCommandsTest, FontsCancelledAfterChoicesChangesNothing)
{
    for (const TFontHandler& h : FontHandlers) {
        // Copies taken in each round. No fresh window is needed between the handlers, because a
        // cancelled dialog must leave nothing behind for the next one.
        const TFont memoBefore = *Form1->Memo1->Font();
        const TFont dialogBefore = *Form1->FontDialog1->Font();
        const TOtherFonts others = OtherFonts();
        const TFontShown shown = RunWithFontDialog(
            {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("20"), 3, true, true, QStringLiteral("Blue"), false},
            h.Handler);
        ASSERT_TRUE(shown.Shown) << h.Name;
        EXPECT_TRUE(*Form1->Memo1->Font() == memoBefore) << h.Name;
        EXPECT_TRUE(*Form1->FontDialog1->Font() == dialogBefore) << h.Name;
        ExpectOtherFontsUnchanged(others, h.Name);
    }
}

TEST_F(EditCommandsTest, TheFontDialogReopensWithTheFontLastAccepted)
{
    TFontShown shown = RunWithFontDialog(
        {QStringLiteral("DejaVu Serif"), QStringLiteral("14"), 1, false, true, QString(), true}, &TForm1::Fonts1Click);
    // These are the fonts of a fresh window: the result describes the dialog as it opened, before
    // DejaVu Serif was chosen in it.
    EXPECT_EQ(shown.Face, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(shown.Size, QStringLiteral("8"));

    // A cancelled use in between changes nothing of what it offers.
    RunWithFontDialog({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("20"), 2, true, false, QString(), false},
                      &TForm1::Image3Click);
    // Cancelled as well; it is opened only to read what it offers. The cancelled run before it
    // used another face, size and style and the opposite ticks, so a leak from there would show in
    // the checks.
    shown = RunWithFontDialog({QStringLiteral("DejaVu Serif"), QStringLiteral("14"), 1, false, true, QString(), false},
                              &TForm1::Image3Click);
    EXPECT_EQ(shown.Face, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(shown.Size, QStringLiteral("14"));
    EXPECT_EQ(shown.StyleRow, 1);
    EXPECT_FALSE(shown.Underline);
    EXPECT_TRUE(shown.Strikeout);
    // The colour was never touched: it stays the system's window-text colour.
    EXPECT_EQ(Form1->Memo1->Font()->Color(), clWindowText);
}

// --- Find ----------------------------------------------------------------------

class FindCommandTest : public EditCommandsTest {
protected:
    // Unlike the font dialog, this one is modeless: the handler returns with the dialog open, and
    // the tests work on it directly.
    QDialog* OpenFind()
    {
        RunHandler(&TForm1::Find1Click);
        QDialog* dialog = Form1->FindDialog1->Dialog();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    // Sets the dialog's text and options and presses Find Next; returns the
    // boxes it showed.
    std::vector<TSeenBox> FindNext(QDialog* dialog, const QString& text, bool down, bool wholeWord, bool matchCase)
    {
        dialog->findChild<QLineEdit*>(QStringLiteral("findEdit"))->setText(text);
        dialog->findChild<QRadioButton*>(QString::fromLatin1(down ? "down" : "up"))->setChecked(true);
        dialog->findChild<QCheckBox*>(QStringLiteral("wholeWord"))->setChecked(wholeWord);
        dialog->findChild<QCheckBox*>(QStringLiteral("matchCase"))->setChecked(matchCase);
        // Started just before the click. When there is no match, the click does not return until
        // the message box is closed, and the watcher closes it.
        TMessageBoxWatcher boxes;
        dialog->findChild<QPushButton*>(QStringLiteral("findNext"))->click();
        return boxes.Seen();
    }
};

TEST_F(FindCommandTest, FindTwiceGivesOneDialogBroughtToTheFront)
{
    QDialog* first = OpenFind();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->isVisible());
    // Something else in front, then Find again.
    Form1->activateWindow();
    Form1->raise();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    // Counts hidden top-level widgets as well, so a second dialog would raise the number even if
    // it were not visible.
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    QDialog* second = OpenFind();
    EXPECT_EQ(second, first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    EXPECT_TRUE(QTest::qWaitForWindowActive(first)) << "the dialog was not brought to the front";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the find dialog must be modeless";
}

struct TFindCase {
    const char* What;
    int SelStart, SelLength;   // where the search starts from
    const char* Text;
    bool Down, WholeWord, MatchCase;
    int FoundStart, FoundLength;   // -1: no match
};

TEST_F(FindCommandTest, FindNextSelectsTheMatchInEitherDirectionWithWholeWordAndCase)
{
    // Byte positions: "catalog" 4, "cat," 17, "CAT" 22, "concat" 30, the last "cat" 38.
    const std::string text = "Cat catalog\r\nthe cat, CAT and concat\r\ncat";
    // A downward search starts at the end of the selection and an upward one before its start.
    // With 0 and 3 selected, searching down passes the first "Cat" and finds 4; with 38 and 3
    // selected, searching up finds 33, the end of "concat". In the last case "log" starts at 8,
    // and 3 letters, 2 for the break and 3 more make the length 8.
    const TFindCase cases[] = {
        {"down from the start finds the first", 0, 0, "cat", true, false, false, 0, 3},
        {"down goes on after the selection", 0, 3, "cat", true, false, false, 4, 3},
        {"down with case skips other cases", 0, 0, "cat", true, false, true, 4, 3},
        {"down, whole word skips a word's inside", 1, 0, "cat", true, true, false, 17, 3},
        {"whole word and case together", 18, 0, "CAT", true, true, true, 22, 3},
        {"up from the end finds the last", 41, 0, "cat", false, false, false, 38, 3},
        {"up ends before the selection", 38, 3, "cat", false, false, false, 33, 3},
        {"up with whole word skips concat", 38, 3, "cat", false, true, false, 22, 3},
        {"up with case", 22, 3, "Cat", false, false, true, 0, 3},
        {"across a line break", 0, 0, "log\r\nthe", true, false, false, 8, 8},
    };
    // One dialog serves every case. FindNext sets the text and all the options each time, so
    // nothing carries over.
    QDialog* dialog = OpenFind();
    ASSERT_NE(dialog, nullptr);
    for (const TFindCase& c : cases) {
        Form1->Memo1->SetText(text);
        Select(c.SelStart, c.SelLength);
        const std::vector<TSeenBox> boxes = FindNext(dialog, QString::fromUtf8(c.Text), c.Down, c.WholeWord, c.MatchCase);
        // A box would mean the search reported no match.
        EXPECT_TRUE(boxes.empty()) << c.What;
        EXPECT_EQ(StateOf(Form1->Memo1), (TAreaState{text, c.FoundStart, c.FoundLength})) << c.What;
        // The dialog keeps what Find Next was pressed with.
        EXPECT_EQ(Form1->FindDialog1->FindText(), c.Text) << c.What;
        EXPECT_EQ((Form1->FindDialog1->Options() & frDown) != 0, c.Down) << c.What;
    }
}

TEST_F(FindCommandTest, NoMatchShowsCannotFindAndLeavesTheSelection)
{
    const std::string text = "alpha beta\r\ngamma alphabet";
    QDialog* dialog = OpenFind();
    ASSERT_NE(dialog, nullptr);
    const struct {
        const char* What;
        const char* Text;
        bool Down, WholeWord, MatchCase;
    } cases[] = {
        {"a text that is not there", "delta", true, false, false},
        {"only other cases", "BETA", true, false, true},
        {"only inside words", "alph", true, true, false},
        {"only behind the caret", "beta", false, false, false},
    };
    for (const auto& c : cases) {
        Form1->Memo1->SetText(text);
        // Selects "ha b", from 3 up to 7. Searching up for "beta", which starts at 6, must fail,
        // so the search does not wrap round; searching down for "alph" meets "alphabet" at 18 but
        // not as a whole word.
        Select(3, 4);
        const std::vector<TSeenBox> boxes = FindNext(dialog, QString::fromUtf8(c.Text), c.Down, c.WholeWord, c.MatchCase);
        // Fatal, because the checks below read the first box.
        ASSERT_EQ(boxes.size(), 1u) << c.What;
        EXPECT_EQ(boxes[0].Text, std::string("Cannot find \"") + c.Text + "\"") << c.What;
        EXPECT_EQ(boxes[0].Title, Application->Title()) << c.What;
        EXPECT_EQ(boxes[0].Icon, QMessageBox::Information) << c.What;
        // A failed search leaves the old selection in place, neither moving the caret nor clearing
        // it.
        EXPECT_EQ(StateOf(Form1->Memo1), (TAreaState{text, 3, 4})) << c.What;
    }
}

} // namespace
