// The menu bar and its items: shortcut texts, captions with completed access
// keys, hidden separators, items without a handler, and shortcuts that reach the
// handler wherever the focus is in the window.
#include "core/Exceptions.h"
#include "vcl/Dispatch.h"
#include "vcl/Menus.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each row is tested in both directions, so Text has to be the exact spelling that ShortCutToText
// writes. "ctrl+z" would parse but fail on the way back, which gives "Ctrl+Z".
struct ShortCutCase {
    const char* Text;
    TShortCut ShortCut;
};

class ShortCutTextTest : public ::testing::TestWithParam<ShortCutCase> {};

TEST_P(ShortCutTextTest, ReadsAndWritesTheTextOfAShortcut)
{
    const ShortCutCase& c = GetParam();
    EXPECT_EQ(TextToShortCut(c.Text), c.ShortCut) << c.Text;
    EXPECT_EQ(ShortCutToText(c.ShortCut), c.Text);
}

// Function keys count up from VK_F1, so F5 is VK_F1 + 4 and F12 is VK_F1 + 11. The Shift row also
// fixes the written order of the modifiers: Shift comes before Ctrl.
INSTANTIATE_TEST_SUITE_P(Keys, ShortCutTextTest,
                         ::testing::Values(ShortCutCase{"Ctrl+Z", scCtrl | 'Z'}, ShortCutCase{"Ctrl+X", scCtrl | 'X'},
                                           ShortCutCase{"Shift+Ctrl+F5", scShift | scCtrl | (VK_F1 + 4)},
                                           ShortCutCase{"Alt+0", scAlt | '0'}, ShortCutCase{"Del", VK_DELETE},
                                           ShortCutCase{"F12", VK_F1 + 11}, ShortCutCase{"Ctrl+PgDn", scCtrl | VK_NEXT}));

TEST(ShortCutTextTest, TextThatNamesNoKeyIsNoShortcut)
{
    // The refused texts are an empty one, a modifier with no key, unknown key and modifier names,
    // two letters, and the numbers just outside F1 to F12.
    for (const char* text : {"", "Ctrl+", "Ctrl+Banana", "F13", "F0", "Hyper+Z", "ZZ"})
        EXPECT_EQ(TextToShortCut(text), scNone) << text;
    // Reading ignores case in the modifier and in the letter, though writing has one fixed form.
    EXPECT_EQ(TextToShortCut("ctrl+z"), scCtrl | 'Z');
}

// The caller owns the new item until it hands it to Add(). Tests that need it later fetch a plain
// pointer with Items(index).
std::unique_ptr<TMenuItem> Item(const std::string& caption, TShortCut shortCut = scNone)
{
    auto item = std::make_unique<TMenuItem>();
    item->SetCaption(caption);
    item->SetShortCut(shortCut);
    return item;
}

// Opening a menu the way the user does runs its refresh; the texts are read while
// it is open.
QStringList OpenedTexts(QMenu* menu, std::vector<bool>* visible = nullptr)
{
    // popup() returns at once, where exec() would wait for a choice, so the loop below can read
    // the actions while the menu is up.
    menu->popup(QPoint(0, 0));
    QStringList texts;
    for (QAction* action : menu->actions()) {
        // Hidden actions are listed too, so texts and visible keep the same indexes. The flags are
        // appended, so the caller passes an empty vector.
        texts << (action->isSeparator() ? QString("-") : action->text());
        if (visible)
            visible->push_back(action->isVisible());
    }
    // Closing the menu lets the next call open it afresh and so run the refresh again.
    menu->hide();
    return texts;
}

TEST(MenusTest, TheMenuBarShowsTheTopItemsWithTheirAccessKeys)
{
    TMainMenu menu;
    menu.Items()->Add(Item("&File"));
    menu.Items()->Add(Item("Format"));   // F is taken: it becomes F&ormat
    menu.Items()->Add(Item("&Help"));
    QMainWindow window;
    window.setMenuBar(menu.CreateMenuBar(&window));
    QStringList texts;
    // The window is never shown and no menu is opened, so the top captions must already be
    // completed once the bar is created and set.
    for (QAction* action : window.menuBar()->actions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{"&File", "F&ormat", "&Help"}));
    // QMainWindow::menuBar() makes an empty bar when none is set, so comparing the pointers proves
    // that the window holds the bar the menu created.
    EXPECT_EQ(menu.MenuBar(), window.menuBar());
}

TEST(MenusTest, ASubmenuShowsCaptionsShortcutsAndCompletedAccessKeys)
{
    TMainMenu menu;
    menu.Items()->Add(Item("&Edit"));
    TMenuItem* edit = menu.Items()->Items(0);
    edit->Add(Item("&Undo", scCtrl | 'Z'));
    edit->Add(Item("-"));
    edit->Add(Item("&Find..."));
    edit->Add(Item("Fonts"));
    edit->Add(Item("&Copy", scCtrl | 'C'));
    QMainWindow window;
    window.setMenuBar(menu.CreateMenuBar(&window));

    ASSERT_NE(edit->Menu(), nullptr);
    // Find has claimed F, so Fonts moves on to its next letter, o, and becomes F&onts. The
    // separator takes no key and appears here as "-".
    EXPECT_EQ(OpenedTexts(edit->Menu()), (QStringList{"&Undo", "-", "&Find...", "F&onts", "&Copy"}));
    // The item keeps its caption as written; only the shown text is completed.
    EXPECT_EQ(edit->Items(3)->Caption(), "Fonts");
    EXPECT_EQ(edit->Items(0)->Action()->shortcut().toString(QKeySequence::NativeText), QString("Ctrl+Z"));
    EXPECT_EQ(edit->Items(4)->Action()->shortcut().toString(QKeySequence::NativeText), QString("Ctrl+C"));
    // scNone turns into an empty key sequence on the action.
    EXPECT_TRUE(edit->Items(2)->Action()->shortcut().isEmpty());
}

TEST(MenusTest, HidingAnItemFreesItsAccessKeyForTheOthers)
{
    TMenuItem parent;
    parent.Add(Item("&Find..."));
    parent.Add(Item("Fonts"));
    EXPECT_EQ(OpenedTexts(parent.Menu()), (QStringList{"&Find...", "F&onts"}));
    // With Find hidden, F is free again for Fonts.
    parent.Items(0)->SetVisible(false);
    // The hidden Find stays in the list with its marked caption, but its F no longer counts when
    // the second opening works out the keys anew.
    EXPECT_EQ(OpenedTexts(parent.Menu()), (QStringList{"&Find...", "&Fonts"}));
}

TEST(MenusTest, SeparatorsThatWouldStandFirstLastOrTwiceAreHidden)
{
    TMenuItem parent;
    for (const char* caption : {"-", "&A", "-", "-", "&B", "-"})
        parent.Add(Item(caption));
    std::vector<bool> visible;
    OpenedTexts(parent.Menu(), &visible);
    // Of the six entries, the first and last separators vanish, and of the two between A and B the
    // first one stays.
    EXPECT_EQ(visible, (std::vector<bool>{false, true, true, false, true, false}));
}

TEST(MenusTest, AnItemRunsItsHandlerOncePerChoice)
{
    TMenuItem parent;
    parent.Add(Item("&Open..."));
    std::vector<TObject*> senders;
    parent.Items(0)->OnClick = [&](TObject* sender) { senders.push_back(sender); };
    parent.Items(0)->Action()->trigger();
    // Comparing the whole list checks two things at once: the handler ran exactly once, and its
    // sender was the item itself, not the action or the parent.
    EXPECT_EQ(senders, (std::vector<TObject*>{parent.Items(0)}));
}

TEST(MenusTest, AnItemWithoutHandlerClosesTheMenuAndDoesNothing)
{
    QMainWindow window;
    TMainMenu menu;
    menu.Items()->Add(Item("&File"));
    TMenuItem* file = menu.Items()->Items(0);
    file->Add(Item("&New"));
    file->Add(Item("&Open..."));
    int opened = 0;
    file->Items(1)->OnClick = [&](TObject*) { ++opened; };
    window.setMenuBar(menu.CreateMenuBar(&window));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    file->Menu()->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file->Menu()));
    // An open menu takes the bare letter; Alt is not needed.
    QTest::keyClick(file->Menu(), Qt::Key_N);   // the access key of New
    EXPECT_FALSE(file->Menu()->isVisible());
    // The counter belongs to Open, so zero shows that the key for New did not set off its
    // neighbour.
    EXPECT_EQ(opened, 0);

    // The first choice closed the menu, so it is opened again to show that the same route does
    // reach a handler when the item has one.
    file->Menu()->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file->Menu()));
    QTest::keyClick(file->Menu(), Qt::Key_O);
    EXPECT_FALSE(file->Menu()->isVisible());
    EXPECT_EQ(opened, 1);
}

TEST(MenusTest, TheCompletedAccessKeyChoosesTheItemInTheOpenMenu)
{
    QMainWindow window;
    TMainMenu menu;
    menu.Items()->Add(Item("&Edit"));
    TMenuItem* edit = menu.Items()->Items(0);
    edit->Add(Item("&Find..."));
    edit->Add(Item("Fonts"));
    std::vector<std::string> chosen;
    edit->Items(0)->OnClick = [&](TObject*) { chosen.push_back("Find"); };
    edit->Items(1)->OnClick = [&](TObject*) { chosen.push_back("Fonts"); };
    window.setMenuBar(menu.CreateMenuBar(&window));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    edit->Menu()->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(edit->Menu()));
    // No caption marks O by hand; it comes only from the completion to F&onts. F would choose Find
    // instead.
    QTest::keyClick(edit->Menu(), Qt::Key_O);
    EXPECT_EQ(chosen, (std::vector<std::string>{"Fonts"}));
}

TEST(MenusTest, AShortcutRunsItsItemWhereverTheFocusIsInTheWindow)
{
    QMainWindow window;
    // A plain widget has no use for Ctrl+Z, whereas a line edit would claim it for its own undo
    // before the menu's shortcut could fire.
    auto* field = new QWidget(&window);
    field->setFocusPolicy(Qt::StrongFocus);
    window.setCentralWidget(field);
    TMainMenu menu;
    menu.Items()->Add(Item("&Edit"));
    TMenuItem* edit = menu.Items()->Items(0);
    edit->Add(Item("&Undo", scCtrl | 'Z'));
    int undone = 0;
    edit->Items(0)->OnClick = [&](TObject*) { ++undone; };
    window.setMenuBar(menu.CreateMenuBar(&window));
    window.show();
    window.activateWindow();
    // A window shortcut fires only while its window is active, so being exposed is not enough
    // here. The menu is never opened, so the shortcut must work without a refresh.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undone, 1);
}

TEST(MenusTest, AFailingHandlerGoesToTheExceptionSinkAndTheItemStaysUsable)
{
    std::vector<std::string> reported;
    // The sink is shared by the whole program and this one refers to the local list, so the
    // previous sink is kept and put back before the list goes away.
    TExceptionSink previous = SetExceptionSink([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.push_back(e.what());
        }
    });
    TMenuItem parent;
    parent.Add(Item("&Open..."));
    int runs = 0;
    parent.Items(0)->OnClick = [&](TObject*) {
        ++runs;
        throw EFOpenError("Cannot open file \"/x\". No such file or directory");
    };
    // Qt does not support exceptions thrown through its signal delivery, so the error must be
    // caught before trigger() returns. The second call shows that the item still runs after a
    // failure.
    parent.Items(0)->Action()->trigger();
    parent.Items(0)->Action()->trigger();
    SetExceptionSink(std::move(previous));
    EXPECT_EQ(runs, 2);
    // The parentheses build two equal strings, one report for each run.
    EXPECT_EQ(reported, (std::vector<std::string>(2, "Cannot open file \"/x\". No such file or directory")));
}

} // namespace
