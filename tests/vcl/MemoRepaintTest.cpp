// Tests of what the editing area repaints: a caret blink and a typed key draw
// only the rows they change, and after every kind of action the screen left by
// painting just the regions the memo asked to update equals a paint of the
// whole area.
#include "vcl/Memo.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A memo that keeps the region of every paint Qt asks of it: the regions its
// updates came to once Qt merged them.
class TRecordingMemo : public TMemo {
public:
    using TMemo::TMemo;
    // Grows with each paint until a test sets it to an empty region, so a test clears it just
    // before the action it measures.
    QRegion Painted;
    // Turned off around grab() and render(), which also go through paintEvent and would otherwise
    // add their own regions to those the memo asked for.
    bool Recording = true;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The region is united with what is already there, so an action that leads to several
        // paints leaves the sum of them all.
        if (Recording)
            Painted += event->region();
        TMemo::paintEvent(event);
    }
};

// A window holding a memo above a line edit. The tests share one order: set the text, Show(),
// place the caret, Settle(), then clear Painted or read the row counter, act, Settle() again and
// look at the result. Without the first Settle() the paints of showing the window and moving the
// caret would be counted with those of the action.
class MemoRepaintTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The caret blinks only when the test says so.
        FFlashTime = QApplication::cursorFlashTime();
        // In milliseconds for a whole cycle, so half a blink takes 1000000 ms, far longer than a
        // test runs. Blink() looks for a timer with this same half, so the value must be set
        // before the memo starts its caret.
        QApplication::setCursorFlashTime(2000000);
        Window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(Window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        Memo = new TRecordingMemo(Window.get());
        Memo->Font()->SetName("DejaVu Sans");
        Memo->Font()->SetHeight(-16);
        layout->addWidget(Memo);
        // A second widget that can take the keyboard, so that the focus cases can move it away
        // from the memo and back.
        Other = new QLineEdit(Window.get());
        layout->addWidget(Other);
        // Narrow enough for the long paragraph to wrap and high enough for at least eleven rows,
        // which the paragraph test asserts before it uses the row starts.
        Window->resize(420, 330);
    }
    void TearDown() override
    {
        // The window owns the memo and the line edit as its children, so both plain pointers are
        // dead after this. It goes before the flash time is restored, so that no memo is alive
        // when the application's setting changes.
        Window.reset();
        QApplication::setCursorFlashTime(FFlashTime);
    }

    void Show()
    {
        Window->show();
        QApplication::setActiveWindow(Window.get());
        Memo->setFocus();
        // A failed ASSERT returns from Show() alone: the failure is recorded, but the body of the
        // calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        ASSERT_TRUE(Memo->hasFocus());
        Settle();
    }
    // Lets Qt paint what is pending.
    void Settle()
    {
        // Handling one event can post further ones or ask for another update, so one round may
        // leave paints pending. Each round runs the events first and then forces the update
        // requests out for every widget.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        }
    }
    // The key goes straight to the memo, whichever widget has the focus; the FocusOut case relies
    // on this in its second step.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Memo, key, mods); }
    void TypeText(const char* utf8)
    {
        // The whole string travels in a single key press, so "wonderful " reaches the memo as one
        // event and not as ten, and text outside ASCII can be sent too. No release follows.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(utf8));
        QApplication::sendEvent(Memo, &press);
    }
    // The caret's blink, as its timer gives it.
    void Blink()
    {
        // The caret's timer is told from other timers by being active with an interval of half the
        // flash time, here 1000000 ms. Its timeout signal is raised by name, so no time has to
        // pass. When no timer matches, nothing happens.
        for (QTimer* timer : Memo->findChildren<QTimer*>())
            if (timer->isActive() && timer->interval() == QApplication::cursorFlashTime() / 2)
                QMetaObject::invokeMethod(timer, "timeout");
    }
    // Taken from the caret, which the tests treat as being as tall as a row: row n then starts n *
    // RowHeight() below the top of TextRect(). It is read anew at each call, so it follows a
    // change of font.
    int RowHeight() const { return Memo->CaretRect().height(); }

    std::unique_ptr<QWidget> Window;
    TRecordingMemo* Memo = nullptr;
    QLineEdit* Other = nullptr;

private:
    int FFlashTime = 0;
};

// Eight short lines and then a paragraph that wraps over several rows.
const char* const Lines = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven\r\neight\r\n"
                          "the quick brown fox jumps over the lazy dog and then it runs far away "
                          "into the woods where nobody can see it any more at all";

// --- Rows drawn --------------------------------------------------------------------------

TEST_F(MemoRepaintTest, ACaretBlinkDrawsAtMostTheCaretsRow)
{
    Memo->SetText(Lines);
    Show();
    Memo->SetSelStart(12);   // in "three"
    Settle();
    // Blink() needs a timer to raise, so the test waits until the memo has one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Memo->findChildren<QTimer*>().size() > 0; }));
    // Twice, so that both changes of the caret are seen, its going and its coming back.
    for (int blink = 0; blink < 2; ++blink) {
        const std::uint64_t before = Memo->RowsPainted();
        Memo->Painted = QRegion();
        Blink();
        Settle();
        // Also catches a Blink() that found no timer; without this check the two limits below
        // would hold for a blink that did nothing.
        EXPECT_FALSE(Memo->Painted.isEmpty()) << "blink " << blink << " repainted nothing";
        EXPECT_LE(Memo->RowsPainted() - before, 1u) << "blink " << blink;
        // One pixel is allowed on each side of the caret, but none above or below it.
        EXPECT_TRUE(Memo->CaretRect().adjusted(-1, 0, 1, 0).contains(Memo->Painted.boundingRect()))
            << "blink " << blink;
    }
}

TEST_F(MemoRepaintTest, AKeyInALineDrawsThatRowAlone)
{
    Memo->SetText(Lines);
    Show();
    Memo->SetSelStart(12);   // "th|ree", the third row
    Settle();
    // Read after Settle(), so that the paints of Show() and of the caret's move are not in the
    // difference.
    const std::uint64_t before = Memo->RowsPainted();
    Memo->Painted = QRegion();
    TypeText("x");
    Settle();
    // "one" and "two" take five characters each with their line ends, so "three" starts at 10, and
    // an x typed at 12 gives "thxree".
    ASSERT_EQ(Memo->Text().substr(10, 6), "thxree");
    EXPECT_EQ(Memo->RowsPainted() - before, 1u);
    const QRect painted = Memo->Painted.boundingRect();
    EXPECT_GE(painted.top(), Memo->TextRect().top() + 2 * RowHeight());
    // A QRect's bottom is its last pixel, so the third row ends at 3 * RowHeight() - 1 below the
    // top; the limit leaves one pixel over.
    EXPECT_LE(painted.bottom(), Memo->TextRect().top() + 3 * RowHeight());
}

TEST_F(MemoRepaintTest, AKeyInAParagraphDrawsItsRowAndThoseItRewrapsButNoneAbove)
{
    Memo->SetText(Lines);
    Show();
    const std::vector<std::size_t> starts = Memo->VisibleRowStarts();
    // Eight short lines and at least three rows of the paragraph: row 9 then exists and has a row
    // below it that can be rewrapped.
    ASSERT_GE(starts.size(), 11u);
    // The second row of the paragraph (row 9): a word typed there pushes the
    // rest of the paragraph on.
    const std::size_t at = starts[9] + 3;
    Memo->SetSelStart(static_cast<int>(at));
    Settle();
    const std::uint64_t before = Memo->RowsPainted();
    Memo->Painted = QRegion();
    TypeText("wonderful ");
    Settle();
    const std::vector<std::size_t> after = Memo->VisibleRowStarts();
    const std::uint64_t drawn = Memo->RowsPainted() - before;
    EXPECT_GE(drawn, 1u);
    // Rows 0 to 8 lie above the typed word and must not be drawn. With 12 rows in view after the
    // edit, at most 12 - 9 = 3 may be.
    EXPECT_LE(drawn, after.size() - 9);
    EXPECT_GE(Memo->Painted.boundingRect().top(), Memo->TextRect().top() + 9 * RowHeight());
    // A key there again, now that the rows after it met their old starts: the
    // row alone, unless the word moved on.
    Memo->SetSelStart(static_cast<int>(at));
    Settle();
    const std::uint64_t again = Memo->RowsPainted();
    Memo->Painted = QRegion();
    Key(Qt::Key_Delete);
    Settle();
    EXPECT_GE(Memo->Painted.boundingRect().top(), Memo->TextRect().top() + 9 * RowHeight());
    // A looser limit than the one above, since removing a letter may or may not draw a word back
    // to this row: only a paint of as many rows as the view shows fails.
    EXPECT_LT(Memo->RowsPainted() - again, after.size());
}

TEST_F(MemoRepaintTest, AnEnterDrawsFromItsRowDown)
{
    Memo->SetText(Lines);
    Show();
    Memo->SetSelStart(12);
    Settle();
    Memo->Painted = QRegion();
    Key(Qt::Key_Return);
    Settle();
    // Every row below moved down one; the empty area under the text stays.
    const QRect painted = Memo->Painted.boundingRect();
    // Counted after the key, so the row that the break added is included. The paint must reach the
    // last pixel row of the last of them.
    const int rows = static_cast<int>(Memo->VisibleRowStarts().size());
    EXPECT_GE(painted.top(), Memo->TextRect().top() + 2 * RowHeight());
    EXPECT_GE(painted.bottom(), Memo->TextRect().top() + rows * RowHeight() - 1);
}

// --- Incremental against full --------------------------------------------------------------

struct ActionCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits; the
    // pictures saved on a failure are named by it as well.
    const char* Name;
    const char* Text;     // UTF-8
    int Caret;            // where the caret is put before the action
    // Gets the fixture, to use its keys, its blink and its second widget. It is run twice in each
    // case, so it must also make sense on the state it left the first time.
    std::function<void(MemoRepaintTest&)> Act;
    const char* Family = nullptr;   // a family the case needs
};

// GoogleTest finds this by the type of its argument and prints the case's name; otherwise it would
// print the bytes of the struct.
void PrintTo(const ActionCase& row, std::ostream* os) { *os << row.Name; }

class MemoRepaintPixels : public MemoRepaintTest, public ::testing::WithParamInterface<ActionCase> {};

// Every pixel that differs, as a count and the first one's place.
std::string Differences(const QImage& a, const QImage& b)
{
    // Checked first, because the loops below read both images with the bounds of the first.
    if (a.size() != b.size())
        return "sizes differ";
    int count = 0;
    QPoint first;
    // Goes row by row from the top, and only the first difference sets the place, so the place is
    // the topmost one and the leftmost in its row.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = QPoint(x, y);
    if (count == 0)
        return std::string();
    return std::to_string(count) + " pixels differ, the first at " + std::to_string(first.x()) + "," +
           std::to_string(first.y());
}

// Keeps a picture of the screen and paints into it only the regions the memo asked to update, then
// compares it with a fresh paint of the whole area. A region the memo forgot leaves old pixels in
// the picture, and these show as differences.
TEST_P(MemoRepaintPixels, TheIncrementalRepaintEqualsAFullOne)
{
    const ActionCase& row = GetParam();
    if (row.Family && !QFontDatabase::families().contains(QString::fromLatin1(row.Family)))
        GTEST_SKIP() << "the font " << row.Family << " is not installed";
    Memo->SetText(row.Text);
    Show();
    Memo->SetSelStart(row.Caret);
    Settle();
    // The screen: a whole paint now, and from then on only the regions Qt was
    // asked to paint, each drawn over what the screen held before.
    Memo->Recording = false;
    QImage screen = Memo->grab().toImage();
    Memo->Recording = true;
    Memo->Painted = QRegion();
    // The second step starts from the picture built by the first, not from a fresh one, so it
    // tests the action on a changed text, caret or selection as well.
    for (int step = 0; step < 2; ++step) {
        row.Act(*this);
        Settle();
        const QRegion painted = Memo->Painted;
        Memo->Painted = QRegion();
        // render takes an empty region for the whole widget: nothing painted
        // leaves the screen as it was. It puts the region's corner at the
        // offset given.
        Memo->Recording = false;
        // Without flags, render leaves out the window's background and the children, so the memo
        // itself has to cover all of the region: what it does not paint keeps its old pixels.
        if (!painted.isEmpty())
            Memo->render(&screen, painted.boundingRect().topLeft(), painted, QWidget::RenderFlags());
        // Taken from the same state as the partial paint: no events run between the two, so the
        // caret cannot change in the meantime.
        const QImage full = Memo->grab().toImage();
        Memo->Recording = true;
        const std::string differences = Differences(screen.convertToFormat(full.format()), full);
        EXPECT_EQ(differences, "") << "after step " << step;
        // Both pictures are kept for a look by eye. The loop ends here because the next step would
        // build on a picture that is already wrong.
        if (!differences.empty()) {
            screen.save(QString::fromStdString("/tmp/repaint-" + std::string(row.Name) + "-incremental.png"));
            full.save(QString::fromStdString("/tmp/repaint-" + std::string(row.Name) + "-full.png"));
            break;
        }
    }
}

// The cases count on these places: 8 is the end of "two", and 40 is in "jum|ps", in the paragraph
// that wraps (it starts at 17). The text is 136 characters long, so 160 lies past its end; the
// cases that use it press Ctrl+End first.
const char* const Paragraphs = "one\r\ntwo\r\nthree\r\n"
                               "the quick brown fox jumps over the lazy dog and then it runs far away "
                               "into the woods where nobody can see it\r\nlast line";
// Latin words stand on both sides of the Hebrew ones, so one row holds text of both directions,
// and place 6 falls inside the first Hebrew word.
const char* const Hebrew = "abc \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d def\r\nsecond";
// Letters that reach to the row's edges: accented capitals over descenders,
// with Chinese and Japanese drawn from another font.
const char* const TallLetters = "\xc3\x85\xc3\x89\xc3\x8e gjpqy \xc5\xa0\xc3\x87\r\n"
                                "\xe4\xbd\xa0\xe5\xa5\xbd \xe3\x81\x82\xe3\x81\x84 gjpqy\r\n"
                                "\xc3\x85\xc3\x89 gjpqy \xe4\xb8\x96\xe7\x95\x8c\r\nend";
const char* const Emoji = "faces \xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd and flags "
                          "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\r\nnext";

INSTANTIATE_TEST_SUITE_P(
    Actions, MemoRepaintPixels,
    ::testing::Values(
        ActionCase{"Type", Paragraphs, 40, [](MemoRepaintTest& t) { t.TypeText("xyz "); }},
        ActionCase{"Backspace", Paragraphs, 40, [](MemoRepaintTest& t) { t.Key(Qt::Key_Backspace); }},
        ActionCase{"Delete", Paragraphs, 40, [](MemoRepaintTest& t) { t.Key(Qt::Key_Delete); }},
        ActionCase{"Enter", Paragraphs, 40, [](MemoRepaintTest& t) { t.Key(Qt::Key_Return); }},
        ActionCase{"PasteOfSeveralLines", Paragraphs, 8,
                   [](MemoRepaintTest& t) {
                       // Set anew in each step, so the case does not depend on what the clipboard
                       // held. The two line ends push the rows below down by two.
                       QApplication::clipboard()->setText("alpha\nbeta\ngamma ");
                       t.Key(Qt::Key_V, Qt::ControlModifier);
                   }},
        ActionCase{"Undo", Paragraphs, 40,
                   [](MemoRepaintTest& t) {
                       t.TypeText("q");
                       // Has the typed letter painted by itself; otherwise Qt could merge the
                       // typing and the undo into a single paint.
                       t.Settle();
                       t.Key(Qt::Key_Z, Qt::ControlModifier);
                   }},
        ActionCase{"ShiftRight", Paragraphs, 40, [](MemoRepaintTest& t) { t.Key(Qt::Key_Right, Qt::ShiftModifier); }},
        ActionCase{"ShiftDown", Paragraphs, 40, [](MemoRepaintTest& t) { t.Key(Qt::Key_Down, Qt::ShiftModifier); }},
        ActionCase{"SelectAll", Paragraphs, 40, [](MemoRepaintTest& t) { t.Key(Qt::Key_A, Qt::ControlModifier); }},
        ActionCase{"ClickAfterASelection", Paragraphs, 40,
                   [](MemoRepaintTest& t) {
                       t.Key(Qt::Key_Right, Qt::ShiftModifier);
                       t.Key(Qt::Key_Right, Qt::ShiftModifier);
                       t.Settle();
                       // The click lands in the middle of the first row, away from the selection
                       // in the paragraph, so the row that loses its highlight is not the one that
                       // gets the caret.
                       QTest::mouseClick(t.Memo, Qt::LeftButton, Qt::NoModifier,
                                         t.Memo->TextRect().topLeft() + QPoint(20, t.RowHeight() / 2));
                   }},
        ActionCase{"CaretBlink", Paragraphs, 40, [](MemoRepaintTest& t) { t.Blink(); }},
        ActionCase{"FocusOutAndIn", Paragraphs, 40,
                   [](MemoRepaintTest& t) {
                       t.Key(Qt::Key_Right, Qt::ShiftModifier);
                       t.Settle();
                       // The selection has been painted with the focus by now, so any change in
                       // its look comes from the focus alone.
                       t.Other->setFocus();
                       t.Settle();
                       t.Memo->setFocus();
                   }},
        ActionCase{"FocusOut", Paragraphs, 40,
                   [](MemoRepaintTest& t) {
                       t.Key(Qt::Key_Right, Qt::ShiftModifier);
                       t.Settle();
                       // The focus is not given back, so the second step selects further while the
                       // line edit holds the keyboard.
                       t.Other->setFocus();
                   }},
        ActionCase{"FontChange", Paragraphs, 40, [](MemoRepaintTest& t) { t.Memo->Font()->SetHeight(-20); }},
        ActionCase{"EnterAtTheEnd", Paragraphs, 160,
                   [](MemoRepaintTest& t) {
                       t.Key(Qt::Key_End, Qt::ControlModifier);
                       t.Key(Qt::Key_Return);
                   }},
        ActionCase{"BackspaceEmptiesTheLastRow", Paragraphs, 160,
                   [](MemoRepaintTest& t) {
                       t.Key(Qt::Key_End, Qt::ControlModifier);
                       // "last line" has nine characters, so the first step leaves its row empty;
                       // the second starts on that empty row and goes on into the paragraph above.
                       for (int i = 0; i < 9; ++i)
                           t.Key(Qt::Key_Backspace);
                   }},
        ActionCase{"DeleteRowsAtTheEnd", Paragraphs, 160,
                   [](MemoRepaintTest& t) {
                       t.Key(Qt::Key_End, Qt::ControlModifier);
                       // Selects upwards from the very end, so the deletion takes away whole rows
                       // and the area they covered has to be cleared.
                       t.Key(Qt::Key_Up, Qt::ShiftModifier);
                       t.Key(Qt::Key_Up, Qt::ShiftModifier);
                       t.Key(Qt::Key_Up, Qt::ShiftModifier);
                       t.Key(Qt::Key_Delete);
                   }},
        ActionCase{"RightToLeftType", Hebrew, 6, [](MemoRepaintTest& t) { t.TypeText("\xd7\x90"); },
                   "Noto Sans Hebrew"},
        ActionCase{"RightToLeftSelect", Hebrew, 6,
                   [](MemoRepaintTest& t) { t.Key(Qt::Key_Right, Qt::ShiftModifier); }, "Noto Sans Hebrew"},
        ActionCase{"EmojiType", Emoji, 6, [](MemoRepaintTest& t) { t.TypeText("\xf0\x9f\x98\x83"); }},
        ActionCase{"EmojiBackspace", Emoji, 14, [](MemoRepaintTest& t) { t.Key(Qt::Key_Backspace); }},
        ActionCase{"EmojiSelect", Emoji, 6, [](MemoRepaintTest& t) { t.Key(Qt::Key_Right, Qt::ShiftModifier); }},
        ActionCase{"TallLetters", TallLetters, 4, [](MemoRepaintTest& t) { t.TypeText("\xc3\x85"); }},
        ActionCase{"TallLettersBelow", TallLetters, 4, [](MemoRepaintTest& t) { t.Key(Qt::Key_Down); }},
        ActionCase{"PreeditText", Paragraphs, 40,
                   [](MemoRepaintTest& t) {
                       // Text that an input method is still composing: the event carries no
                       // committed text, and the second step sends the same again.
                       QInputMethodEvent preedit(QStringLiteral("ka"), {});
                       QApplication::sendEvent(t.Memo, &preedit);
                   }}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.Name); });

} // namespace
