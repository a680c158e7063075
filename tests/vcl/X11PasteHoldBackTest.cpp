// While a paste waits for another program, everything that acts on the text or
// opens a window waits behind it and acts after it, in the order it came:
// clicks (with Shift too), double clicks, drags, middle clicks, the context
// menu, the area's own command keys, the input method's commits, the window's
// menu commands (through its menu, or through Perform as its handlers call the
// area) and tool buttons, and an assistive tool's edits. Each case is
// given while a stopped owner is asked for "[P]" with the caret at the end of
// "aa bb cc dd"; then the owner goes on, and the text is read once the paste
// and what waited behind it have acted.
#include "X11PasteOwner.h"

#include "vcl/Clipboard.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/Messages.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>

namespace {

using namespace x11paste;

class X11PasteHoldBack;

struct THoldBackCase {
    const char* Name;
    std::function<void(X11PasteHoldBack& test)> During;
    std::string Text;
};

void PrintTo(const THoldBackCase& value, std::ostream* os)
{
    *os << value.Name;
}

class X11PasteHoldBack : public X11Paste, public ::testing::WithParamInterface<THoldBackCase> {
public:
    TMemo* Area() const { return Memo; }
    // The place of the character boundary at pos, and a point inside the
    // character after it.
    QPoint At(int pos) const { return Memo->RectOfPos(static_cast<std::size_t>(pos)).center(); }
    QPoint Inside(int pos) const { return At(pos) + QPoint(3, 0); }

    void Drag(int from, int to)
    {
        QTest::mousePress(Memo, Qt::LeftButton, Qt::NoModifier, At(from));
        QMouseEvent move(QEvent::MouseMove, At(to), Memo->mapToGlobal(At(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(Memo, &move);
        QTest::mouseRelease(Memo, Qt::LeftButton, Qt::NoModifier, At(to));
    }

    QAccessibleEditableTextInterface* Editable() const
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Memo);
        return face ? face->editableTextInterface() : nullptr;
    }
    QAccessibleTextInterface* Readable() const
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Memo);
        return face ? face->textInterface() : nullptr;
    }

    TMenuItem* MenuItem = nullptr;
    TImage* ToolButton = nullptr;
};

TEST_P(X11PasteHoldBack, WhatCameDuringTheWaitActsAfterThePasteInOrder)
{
    // A menu command and a tool button of the window, each typing a mark.
    TMenuItem item;
    item.SetShortCut(TextToShortCut("Ctrl+E"));
    item.OnClick = [this](TObject*) { Memo->SetSelText("!"); };
    Window->addAction(item.Action());
    MenuItem = &item;
    TImage button(Window.get());
    button.setGeometry(560, 260, 24, 24);
    button.raise();
    button.show();
    button.OnClick = [this](TObject*) { Memo->SetSelText("#"); };
    ToolButton = &button;
    TClipboard::SetPrimary("mid", Memo->Buffer().GetCodePage());

    Memo->SetText("aa bb cc dd");
    Memo->SetSelStart(11);
    TOwner owner("clipboard", "[P]");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    ASSERT_TRUE(Busy());
    GetParam().During(*this);
    // Nothing has acted yet.
    EXPECT_EQ(Memo->Text(), "aa bb cc dd");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    owner.Signal(SIGCONT);

    EXPECT_TRUE(PasteEnded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Memo->Text() == GetParam().Text; }, 2000)) << Memo->Text();
}

INSTANTIATE_TEST_SUITE_P(
    Actions, X11PasteHoldBack,
    ::testing::Values(
        // Acting at once, the click would move the paste: "aa b[P]Xb cc dd".
        THoldBackCase{"ClickThenKey",
                      [](X11PasteHoldBack& t) {
                          QTest::mouseClick(t.Area(), Qt::LeftButton, Qt::NoModifier, t.At(4));
                          QTest::keyClicks(t.Area(), "X");
                      },
                      "aa bXb cc dd[P]"},
        // Acting at once, the paste would replace the word: "aa bb [P]X dd".
        THoldBackCase{"DoubleClickThenKey",
                      [](X11PasteHoldBack& t) {
                          QTest::mouseDClick(t.Area(), Qt::LeftButton, Qt::NoModifier, t.Inside(6));
                          QTest::keyClicks(t.Area(), "X");
                      },
                      "aa bb X dd[P]"},
        THoldBackCase{"DragThenKey",
                      [](X11PasteHoldBack& t) {
                          t.Drag(0, 2);
                          QTest::keyClicks(t.Area(), "X");
                      },
                      "X bb cc dd[P]"},
        // A middle click pastes PRIMARY at the pointer, after the paste it waited for.
        THoldBackCase{"MiddleClick",
                      [](X11PasteHoldBack& t) {
                          QTest::mouseClick(t.Area(), Qt::MiddleButton, Qt::NoModifier, t.At(3));
                      },
                      "aa midbb cc dd[P]"},
        THoldBackCase{"MenuCommand", [](X11PasteHoldBack& t) { t.MenuItem->Action()->trigger(); },
                      "aa bb cc dd[P]!"},
        THoldBackCase{"MenuShortcut",
                      [](X11PasteHoldBack& t) { QTest::keyClick(t.Area(), Qt::Key_E, Qt::ControlModifier); },
                      "aa bb cc dd[P]!"},
        THoldBackCase{"ToolButton",
                      [](X11PasteHoldBack& t) {
                          QTest::mouseClick(t.ToolButton, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
                      },
                      "aa bb cc dd[P]#"},
        // Clicks, keys and commands keep their order among themselves.
        THoldBackCase{"KeyClickMenuKey",
                      [](X11PasteHoldBack& t) {
                          QTest::keyClicks(t.Area(), "1");
                          QTest::mouseClick(t.Area(), Qt::LeftButton, Qt::NoModifier, t.At(2));
                          t.MenuItem->Action()->trigger();
                          QTest::keyClicks(t.Area(), "2");
                      },
                      "aa!2 bb cc dd[P]1"},
        // Acting at once, the paste would land after the new ZZ: "ZZ[P] bb cc dd".
        THoldBackCase{"AccessibleReplaceText",
                      [](X11PasteHoldBack& t) { t.Editable()->replaceText(0, 2, QStringLiteral("ZZ")); },
                      "ZZ bb cc dd[P]"},
        THoldBackCase{"AccessibleCaretThenKey",
                      [](X11PasteHoldBack& t) {
                          t.Readable()->setCursorPosition(2);
                          QTest::keyClicks(t.Area(), "X");
                      },
                      "aaX bb cc dd[P]"},
        THoldBackCase{"AccessibleSelectionThenKey",
                      [](X11PasteHoldBack& t) {
                          t.Readable()->setSelection(0, 3, 5);
                          QTest::keyClicks(t.Area(), "X");
                      },
                      "aa X cc dd[P]"},
        // Acting at once, the paste would replace "bb cc dd": "aa [P]".
        THoldBackCase{"ShiftClickThenKey",
                      [](X11PasteHoldBack& t) {
                          QTest::mouseClick(t.Area(), Qt::LeftButton, Qt::ShiftModifier, t.At(3));
                          QTest::keyClicks(t.Area(), "X");
                      },
                      "aa X"},
        // The window's Undo (through Perform, as the program's menu handler
        // calls it) says it can act, and undoes the paste once it has landed.
        THoldBackCase{"PerformUndoThenKey",
                      [](X11PasteHoldBack& t) {
                          EXPECT_EQ(t.Area()->Perform(WM_UNDO), 1);
                          QTest::keyClicks(t.Area(), "X");
                      },
                      "aa bb cc ddX"},
        // A key of the area's own commands acts after the paste: all of the
        // text is selected then, and the key replaces it.
        THoldBackCase{"SelectAllKeyThenKey",
                      [](X11PasteHoldBack& t) {
                          QTest::keyClick(t.Area(), Qt::Key_A, Qt::ControlModifier);
                          QTest::keyClicks(t.Area(), "X");
                      },
                      "X"},
        // What the input method commits comes after the paste.
        THoldBackCase{"InputMethodCommit",
                      [](X11PasteHoldBack& t) {
                          QInputMethodEvent commit;
                          commit.setCommitString(QStringLiteral("Z"));
                          QApplication::sendEvent(t.Area(), &commit);
                      },
                      "aa bb cc dd[P]Z"}),
    [](const ::testing::TestParamInfo<THoldBackCase>& info) { return std::string(info.param.Name); });

TEST_F(X11Paste, TheContextMenuAskedForDuringTheWaitOpensOnlyAfterThePaste)
{
    Memo->SetText("aa bb cc dd");
    Memo->SetSelStart(11);
    TOwner owner("clipboard", "[P]");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    ASSERT_TRUE(Busy());
    // The menu, once it opens, says what the text was then, and is closed.
    std::string textWhenOpened;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            textWhenOpened = Memo->Text();
            popup->close();
        }
    });
    closer.start(20);
    const QPoint point = Memo->RectOfPos(2).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, Memo->mapToGlobal(point));
    QApplication::sendEvent(Memo, &event);
    QTest::qWait(100);
    EXPECT_TRUE(textWhenOpened.empty()) << "the menu opened during the wait";
    owner.Signal(SIGCONT);

    EXPECT_TRUE(PasteEnded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !textWhenOpened.empty(); }, Patience));
    EXPECT_EQ(textWhenOpened, "aa bb cc dd[P]");
}

TEST_F(X11Paste, EscapeGivesUpAPasteThatWouldOtherwiseWaitLong)
{
    TX11SelectionReader::SetPatience(10 * Patience, 10 * Patience);
    Memo->SetText("start");
    Memo->SetSelStart(5);
    TOwner owner("clipboard", "never pasted");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    Memo->PasteFromClipboard();
    QTest::keyClicks(Memo, "ab");
    // The first Escape gives up the first paste; the second waits in its turn
    // and is given up by the second Escape; then the keys land.
    QTest::keyClick(Memo, Qt::Key_Escape);
    EXPECT_TRUE(Busy());
    EXPECT_EQ(Memo->Text(), "start");
    QTest::keyClick(Memo, Qt::Key_Escape);
    EXPECT_FALSE(Busy());
    EXPECT_EQ(Memo->Text(), "startab");
    owner.Signal(SIGCONT);
    // The owner's late answer finds nobody waiting for it.
    QTest::qWait(200);
    EXPECT_EQ(Memo->Text(), "startab");
}

} // namespace
