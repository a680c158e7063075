// The real main window as its layout builds it: places, sizes and settings of every
// component, the menu tree, the bindings of items, shortcuts and picture buttons,
// the inert items, the scroll bars of a small window and the focus after the show.
#include "AppFixture.h"

#include "app/Unit4.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Until ShowActive runs, a test sees Form1 as built but not shown by the test itself. Tests that
// only read properties stay at that point, while those that need focus, key presses, modal dialogs
// or a settled layout call ShowActive first.
class MainWindowTest : public apptest::TAppFormTest {
protected:
    // Waits until the window is really active, because Show alone does not mean that the focus has
    // arrived. ASSERT_TRUE needs a void function and leaves only this helper when it fails, so the
    // calling test still runs on after the failure is recorded.
    void ShowActive()
    {
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    }
};

// The rectangle is relative to the widget's parent, so Image1 at (8, 8) is measured from the
// corner of Panel1, not from the window.
QRect Bounds(QWidget* widget)
{
    return widget->geometry();
}

TEST_F(MainWindowTest, TheWindowHasTheSettingsOfItsLayout)
{
    EXPECT_EQ(Form1->Name(), "Form1");
    EXPECT_EQ(Form1->Caption(), "Текстовый редактор 1.0");
    EXPECT_EQ(Form1->windowTitle(), QString::fromUtf8("Текстовый редактор 1.0"));
    EXPECT_EQ(QRect(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), QRect(212, 117, 694, 549));
    EXPECT_EQ(Form1->Color(), clBtnFace);
    EXPECT_EQ(Form1->BorderStyle(), bsSizeable);
    EXPECT_EQ(Form1->windowType(), Qt::Window);
    EXPECT_FALSE(Form1->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Form1->Position(), poDesigned);
    EXPECT_EQ(Form1->Font()->Name(), "MS Sans Serif");
    // By the VCL convention a negative height gives the size of the characters without the
    // internal leading, so the sign matters as much as the number.
    EXPECT_EQ(Form1->Font()->Height(), -11);
    EXPECT_EQ(Form1->Font()->Style(), 0u);
    EXPECT_EQ(Form1->Font()->Color(), clWindowText);
    EXPECT_EQ(Form1->Font()->Charset(), DEFAULT_CHARSET);
    EXPECT_EQ(Form1->Menu(), Form1->MainMenu1);
    EXPECT_EQ(Form1->menuBar(), Form1->MainMenu1->MenuBar());
}

TEST_F(MainWindowTest, TheApplicationTitleIsTheExecutablesNameAndNotTheCaption)
{
    EXPECT_EQ(Application->Title(), "app_tests");
    EXPECT_EQ(QCoreApplication::applicationName(), QString("app_tests"));
    EXPECT_EQ(Form1->windowIconText(), QString("app_tests"));
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_FALSE(Application->Icon().isNull());
}

TEST_F(MainWindowTest, TheWindowOpensWithAnEmptyEditingAreaThatHasTheFocus)
{
    EXPECT_EQ(Form1->Memo1->Text(), "");
    ShowActive();
    EXPECT_EQ(QApplication::focusWidget(), Form1->Memo1);
    // Without a window manager the outer size is the window's.
    EXPECT_EQ(Form1->frameGeometry(), QRect(212, 117, 694, 549));
}

// One expected position, with Rect in the coordinates of Parent. Name and Parent are component
// names to be looked up through FindComponent.
struct Placement {
    const char* Name;
    const char* Parent;   // "" for the form's client area
    QRect Rect;
};

TEST_F(MainWindowTest, EveryControlSitsAtItsLayoutPlace)
{
    const Placement placements[] = {
        {"Memo1", "", QRect(24, 48, 657, 417)},     {"Panel1", "", QRect(0, 0, 681, 33)},
        {"Image1", "Panel1", QRect(8, 8, 25, 25)},  {"Image2", "Panel1", QRect(40, 8, 25, 25)},
        {"Image3", "Panel1", QRect(72, 8, 25, 25)},
    };
    for (const Placement& p : placements) {
        auto* widget = dynamic_cast<QWidget*>(Form1->FindComponent(p.Name));
        // Has to stop the test here, since Bounds would otherwise dereference a null pointer when
        // the component is absent or is no widget.
        ASSERT_NE(widget, nullptr) << p.Name;
        EXPECT_EQ(Bounds(widget), p.Rect) << p.Name;
        // *p.Parent reads the first character of the name, which is zero for "", so an empty name
        // selects the client area and any other name is looked up.
        QWidget* parent = *p.Parent ? dynamic_cast<QWidget*>(Form1->FindComponent(p.Parent)) : Form1->ClientArea();
        EXPECT_EQ(widget->parentWidget(), parent) << p.Name;
    }
}

TEST_F(MainWindowTest, TheEditingAreaHasTheSettingsOfItsLayout)
{
    TMemo* memo = Form1->Memo1;
    EXPECT_TRUE(memo->WordWrap());
    EXPECT_EQ(memo->ScrollBars(), ssNone);
    EXPECT_TRUE(memo->WantReturns());
    EXPECT_FALSE(memo->WantTabs());
    EXPECT_TRUE(memo->HideSelection());
    EXPECT_EQ(memo->MaxLength(), 0);
    EXPECT_EQ(memo->Color(), clWindow);
    EXPECT_EQ(memo->TabOrder(), 0);
    // It takes the window's font.
    EXPECT_TRUE(*memo->Font() == *Form1->Font());
}

TEST_F(MainWindowTest, TheToolStripAndItsPictureButtonsHaveTheirSettings)
{
    EXPECT_EQ(Form1->Panel1->BevelOuter(), bvRaised);
    EXPECT_EQ(Form1->Panel1->BevelInner(), bvNone);
    EXPECT_EQ(Form1->Panel1->BevelWidth(), 1);
    EXPECT_EQ(Form1->Panel1->Caption(), "");
    EXPECT_EQ(Form1->Panel1->TabOrder(), 1);
    EXPECT_EQ(Form1->Panel1->focusPolicy(), Qt::NoFocus);
    const struct {
        TImage* Image;
        const char* Accessible;
    } buttons[] = {{Form1->Image1, "Open"}, {Form1->Image2, "Save As"}, {Form1->Image3, "Fonts"}};
    for (const auto& b : buttons) {
        // The picture is smaller than the 25 x 25 control that shows it, so control size and
        // picture size are checked separately.
        EXPECT_EQ(b.Image->Picture().size(), QSize(22, 20)) << b.Accessible;
        EXPECT_EQ(b.Image->accessibleName(), QString(b.Accessible));
        // This proves only that a handler is set. What the handler opens is covered by
        // MenuItemsAndPictureButtonsOpenTheirCommandsDialogs.
        EXPECT_TRUE(static_cast<bool>(b.Image->OnClick)) << b.Accessible;
    }
    // The three pictures differ.
    EXPECT_NE(Form1->Image1->Picture(), Form1->Image2->Picture());
    EXPECT_NE(Form1->Image2->Picture(), Form1->Image3->Picture());
}

TEST_F(MainWindowTest, TheDialogsStartWithTheirLayoutSettings)
{
    const TFont* font = Form1->FontDialog1->Font();
    EXPECT_EQ(font->Name(), "MS Sans Serif");
    EXPECT_EQ(font->Height(), -11);
    EXPECT_EQ(font->Style(), 0u);
    EXPECT_EQ(font->Color(), clWindowText);
    EXPECT_EQ(font->Charset(), DEFAULT_CHARSET);
    // An exact comparison of the whole set, so any option besides frDown fails too.
    EXPECT_EQ(Form1->FindDialog1->Options(), frDown);
    EXPECT_EQ(Form1->FindDialog1->FindText(), "");
    EXPECT_TRUE(static_cast<bool>(Form1->FindDialog1->OnFind));
    EXPECT_EQ(Form1->OpenDialog1->FileName(), "");
    EXPECT_EQ(Form1->SaveDialog1->FileName(), "");
}

// One menu as it shows when opened: "text<TAB>shortcut" per entry, "-" for a
// separator.
QStringList Opened(QMenu* menu)
{
    // popup returns at once, unlike exec, so the entries can be read while the menu is open. It
    // also emits aboutToShow, which means that changes made to the menu on opening are part of the
    // result.
    menu->popup(QPoint(0, 0));
    QStringList entries;
    for (QAction* action : menu->actions()) {
        // Separators go through these two checks as well, before they are reduced to "-".
        EXPECT_TRUE(action->isEnabled());
        EXPECT_TRUE(action->isVisible());
        if (action->isSeparator())
            entries << "-";
        else
            entries << action->text() + "\t" + action->shortcut().toString(QKeySequence::NativeText);
    }
    // Closes the popup so that it is not still open when the next menu is read.
    menu->hide();
    return entries;
}

// The texts keep their "&", so a moved access key fails the test. An entry without a shortcut ends
// in a bare tab, as in "&New\t".
TEST_F(MainWindowTest, TheMenuTreeShowsItsCaptionsShortcutsAndAccessKeys)
{
    QStringList top;
    for (QAction* action : Form1->menuBar()->actions())
        top << action->text();
    EXPECT_EQ(top, (QStringList{"&File", "&Edit", "&Help"}));

    EXPECT_EQ(Opened(Form1->File1->Menu()),
              (QStringList{"&New\t", "&Open...\t", "Save &As...\t", "-", "&Print...\t", "P&rint Setup...\t", "-",
                           "&Exit\t"}));
    // Fonts carries its key on the o because Find already holds F, which is the same result
    // AccessKeysTest expects from CompleteAccessKeys for this menu.
    EXPECT_EQ(Opened(Form1->Edit1->Menu()),
              (QStringList{"&Undo\tCtrl+Z", "-", "Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V", "-",
                           "&Find...\t", "R&eplace...\t", "-", "F&onts\t"}));
    EXPECT_EQ(Opened(Form1->Help1->Menu()), (QStringList{"&About...\t"}));
}

TEST_F(MainWindowTest, InertItemsDoNothing)
{
    ShowActive();
    Form1->Memo1->SetText("kept");
    for (TMenuItem* item : {Form1->New1, Form1->Print1, Form1->PrintSetup1, Form1->Replace1, Form1->About1}) {
        EXPECT_FALSE(static_cast<bool>(item->OnClick)) << item->Name();
        // Counted afresh for each item. The comparison after the trigger catches a modeless window
        // too, which the check for an active modal widget would miss.
        const int windows = static_cast<int>(QApplication::topLevelWidgets().size());
        item->Action()->trigger();
        // Gives anything the trigger only queued a chance to happen before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << item->Name();
        EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windows) << item->Name();
        EXPECT_EQ(Form1->Memo1->Text(), "kept") << item->Name();
        EXPECT_TRUE(Form1->isVisible()) << item->Name();
        EXPECT_FALSE(Application->Terminated()) << item->Name();
    }
}

// What modal dialog a command opened: read while it runs, then cancelled.
struct SeenDialog {
    // Good for comparison only. The dialog may already be destroyed when RunAndCancel returns, so
    // this pointer must not be dereferenced.
    QWidget* Dialog = nullptr;
    bool IsFileDialog = false;
    // Has a meaning only when IsFileDialog is true; otherwise it is just the default.
    QFileDialog::AcceptMode Mode = QFileDialog::AcceptOpen;
};

// A modal command blocks its caller until the dialog closes, so the dialog is examined from a
// timer that fires inside the dialog's own event loop. The timer notes what is open and rejects
// it, which lets the command return. If the command returns without a dialog having been seen, the
// result keeps its null Dialog.
SeenDialog RunAndCancel(const std::function<void()>& command)
{
    SeenDialog seen;
    QTimer timer;
    timer.setInterval(10);
    // Capturing by reference works because timer and seen live until after command returns, and
    // the connection ends with the timer.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The dialog may not be up at the first tick; the timer keeps running and looks again 10
        // ms later.
        if (!dialog)
            return;
        // Stopped before the reject, so that no later tick records or cancels a second dialog.
        timer.stop();
        seen.Dialog = dialog;
        if (auto* fileDialog = qobject_cast<QFileDialog*>(dialog)) {
            seen.IsFileDialog = true;
            seen.Mode = fileDialog->acceptMode();
        }
        dialog->reject();
    });
    timer.start();
    command();
    return seen;
}

TEST_F(MainWindowTest, MenuItemsAndPictureButtonsOpenTheirCommandsDialogs)
{
    ShowActive();
    enum Expected { OpenFile, SaveFile, Font };
    const struct {
        const char* What;
        std::function<void()> Command;
        Expected Dialog;
    } commands[] = {
        {"Open1", [] { Form1->Open1->Action()->trigger(); }, OpenFile},
        {"Image1", [] { Form1->Image1->Click(); }, OpenFile},
        {"SaveAs1", [] { Form1->SaveAs1->Action()->trigger(); }, SaveFile},
        {"Image2", [] { Form1->Image2->Click(); }, SaveFile},
        {"Fonts1", [] { Form1->Fonts1->Action()->trigger(); }, Font},
        {"Image3", [] { Form1->Image3->Click(); }, Font},
    };
    Form1->Memo1->SetText("unchanged");
    // A copy, not the pointer: comparing the memo's font object with itself would pass whatever a
    // command had changed.
    const TFont fontBefore = *Form1->Memo1->Font();
    for (const auto& c : commands) {
        // Starts at null for each command, so a pointer from an earlier pass cannot be taken for
        // this one's dialog.
        QWidget* fontDialog = nullptr;
        const SeenDialog seen = RunAndCancel([&] {
            // The font dialog exists only while Execute runs; look at it from there.
            QTimer::singleShot(0, [&] { fontDialog = Form1->FontDialog1->ActiveDialog(); });
            c.Command();
        });
        // Also guards the font case below, where two null pointers would otherwise compare equal.
        ASSERT_NE(seen.Dialog, nullptr) << c.What;
        switch (c.Dialog) {
        case OpenFile:
            EXPECT_TRUE(seen.IsFileDialog && seen.Mode == QFileDialog::AcceptOpen) << c.What;
            break;
        case SaveFile:
            EXPECT_TRUE(seen.IsFileDialog && seen.Mode == QFileDialog::AcceptSave) << c.What;
            break;
        case Font:
            EXPECT_FALSE(seen.IsFileDialog) << c.What;
            // Not being a file dialog is too weak a proof, so the cancelled dialog must be the
            // very one FontDialog1 reported as active.
            EXPECT_EQ(seen.Dialog, fontDialog) << c.What;
            break;
        }
        // Cancelled: nothing changes.
        EXPECT_EQ(Form1->Memo1->Text(), "unchanged") << c.What;
        EXPECT_TRUE(*Form1->Memo1->Font() == fontBefore) << c.What;
    }
}

TEST_F(MainWindowTest, FindShowsTheModelessFindDialogAndReturnsAtOnce)
{
    ShowActive();
    // Triggered without RunAndCancel, because a modeless dialog does not hold up the caller and
    // needs no timer to close it.
    Form1->Find1->Action()->trigger();
    EXPECT_TRUE(Form1->FindDialog1->Visible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Form1->FindDialog1->CloseDialog();
}

TEST_F(MainWindowTest, ExitClosesTheWindowAndEndsTheProgram)
{
    ShowActive();
    Form1->Memo1->SetText("unsaved edits");
    Form1->Exit1->Action()->trigger();
    // Reached straight after the trigger, with no helper to dismiss a dialog, so the unsaved text
    // must not bring up a modal question.
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_TRUE(Application->Terminated());
}

struct ShortcutCase {
    const char* Item;
    Qt::Key Key;
};

// Each menu item's handler is wrapped in a counter, and the key is sent to the memo rather than to
// the menu. A count of 0 would mean that the shortcut did not reach the item, for instance because
// the memo used the key itself; 2 would mean that it ran twice.
TEST_F(MainWindowTest, EditShortcutsInTheEditingAreaRunTheirMenuItems)
{
    ShowActive();
    ASSERT_EQ(QApplication::focusWidget(), Form1->Memo1);
    const ShortcutCase cases[] = {{"Copy1", Qt::Key_C}, {"Cut1", Qt::Key_X}, {"Paste1", Qt::Key_V}, {"Undo1", Qt::Key_Z}};
    for (const ShortcutCase& c : cases) {
        auto* item = dynamic_cast<TMenuItem*>(Form1->FindComponent(c.Item));
        ASSERT_NE(item, nullptr);
        int runs = 0;
        // Copied before OnClick is replaced, so the wrapper can still run the real command and the
        // handler can be put back.
        const TNotifyEvent original = item->OnClick;
        item->OnClick = [&](TObject* sender) {
            ++runs;
            original(sender);
        };
        QTest::keyClick(Form1->Memo1, c.Key, Qt::ControlModifier);
        EXPECT_EQ(runs, 1) << c.Item;
        // Must happen before the pass ends: the wrapper refers to runs and original, which are
        // both gone after it.
        item->OnClick = original;
    }
}

TEST_F(MainWindowTest, CtrlCInTheEditingAreaCopiesTheSelection)
{
    ShowActive();
    // A known starting value, so that text left on the clipboard earlier cannot make the test
    // pass.
    QApplication::clipboard()->setText("before");
    Form1->Memo1->SetText("copy me please");
    Form1->Memo1->SetSelStart(0);
    // Seven characters from position 0 cover "copy me", including the space.
    Form1->Memo1->SetSelLength(7);
    QTest::keyClick(Form1->Memo1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString("copy me"));
    EXPECT_EQ(Form1->Memo1->Text(), "copy me please");
}

// A client size, without the menu bar, and the scroll bars expected at that size.
struct ClientCase {
    int Width;
    int Height;
    bool Horizontal;
    bool Vertical;
};

TEST_F(MainWindowTest, ScrollBarsShowExactlyWhileTheClientAreaIsSmallerThanTheControls)
{
    ShowActive();
    // resize sets the size of the window including its menu bar, so this height is added to reach
    // the wanted client height.
    const int menuHeight = Form1->menuBar()->height();
    // A scroll bar takes room from the other direction: 600 wide but only 480
    // high still needs no vertical bar once the horizontal one is shown, as long
    // as 480 less the bar's height stays at least 465.
    const int bar = Form1->ScrollArea()->horizontalScrollBar()->sizeHint().height();
    // The controls reach to 24 + 657 = 681 across and 48 + 417 = 465 down. At 680 x (465 + bar)
    // the horizontal bar appears and leaves exactly 465, so no vertical one is needed. At 680 x
    // 465 it leaves less than 465, and one missing pixel of width brings up both bars.
    const ClientCase cases[] = {
        {681, 465, false, false}, {900, 700, false, false}, {680, 465 + bar, true, false},
        {681 + bar, 464, false, true}, {600, 400, true, true}, {680, 465, true, true},
    };
    for (const ClientCase& c : cases) {
        Form1->resize(c.Width, c.Height + menuHeight);
        // The client size includes the room the scroll bars take: 600 x 400 is expected in full
        // although both bars show there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->ClientWidth() == c.Width && Form1->ClientHeight() == c.Height; }))
            << c.Width << " x " << c.Height;
        QCoreApplication::processEvents();
        EXPECT_EQ(Form1->ScrollArea()->horizontalScrollBar()->isVisible(), c.Horizontal) << c.Width << " x " << c.Height;
        EXPECT_EQ(Form1->ScrollArea()->verticalScrollBar()->isVisible(), c.Vertical) << c.Width << " x " << c.Height;
        // The controls keep their sizes whatever the window's.
        EXPECT_EQ(Form1->Memo1->size(), QSize(657, 417));
    }
}

TEST_F(MainWindowTest, TheEditingAreaAndTheToolStripScrollTogetherUnderAFixedMenuBar)
{
    ShowActive();
    Form1->resize(500, 300 + Form1->menuBar()->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->ClientWidth() == 500; }));
    QCoreApplication::processEvents();
    // Measured in window coordinates, because a control's own geometry is relative to its parent
    // and would not show the scrolling.
    const QPoint memoBefore = Form1->Memo1->mapTo(Form1, QPoint(0, 0));
    const QPoint panelBefore = Form1->Panel1->mapTo(Form1, QPoint(0, 0));
    const QPoint menuBefore = Form1->menuBar()->pos();
    QScrollArea* area = Form1->ScrollArea();
    // With 500 of 681 pixels in view there are at least 181 to scroll, and at least 165 downwards,
    // so both shifts must come out negative.
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    const QPoint memoShift = Form1->Memo1->mapTo(Form1, QPoint(0, 0)) - memoBefore;
    const QPoint panelShift = Form1->Panel1->mapTo(Form1, QPoint(0, 0)) - panelBefore;
    EXPECT_LT(memoShift.x(), 0);
    EXPECT_LT(memoShift.y(), 0);
    EXPECT_EQ(memoShift, panelShift);
    EXPECT_EQ(Form1->menuBar()->pos(), menuBefore);
}

TEST_F(MainWindowTest, TheBackgroundIsTheButtonFaceColour)
{
    ShowActive();
    const QImage picture = Form1->ClientArea()->grab().toImage();
    // Left of the editing area and below the tool strip no control covers it.
    EXPECT_EQ(picture.pixelColor(10, 200), ColorToQColor(clBtnFace, Form1->ClientArea()->palette()));
}

} // namespace
