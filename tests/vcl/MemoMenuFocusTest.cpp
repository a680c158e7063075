// The editing area beside the window's menu bar: a menu opened with the mouse
// and closed with Esc gives the keyboard back to the area, and the selection is
// shown or hidden by one rule however the menu was opened.
#include "vcl/Memo.h"
#include "vcl/Menus.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QImage>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

class MemoMenuFocusTest : public ::testing::Test {
public:
    void SetUp() override
    {
        auto file = std::make_unique<TMenuItem>();
        file->SetCaption("&File");
        auto open = std::make_unique<TMenuItem>();
        open->SetCaption("&Open");
        file->Add(std::move(open));
        Menu.Items()->Add(std::move(file));
        Window = std::make_unique<QMainWindow>();
        Bar = Menu.CreateMenuBar(Window.get());
        Window->setMenuBar(Bar);
        Memo = new TMemo(Window.get());
        Window->setCentralWidget(Memo);
        Window->resize(400, 300);
        Window->show();
        QApplication::setActiveWindow(Window.get());
        Memo->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Memo->SetText("hello world");
        Memo->SetSelStart(0);
        Memo->SetSelLength(5);
    }
    void TearDown() override { Window.reset(); }

    // A key as the window system delivers it: to the widget with the keyboard.
    void Press(Qt::Key key, char text = 0)
    {
        QWidget* target = QApplication::activePopupWidget();
        if (!target)
            target = QApplication::focusWidget();
        if (!target)
            target = Window.get();
        if (text)
            QTest::keyClick(target, text);
        else
            QTest::keyClick(target, key);
    }
    QPoint FileTitle() { return Bar->actionGeometry(Bar->actions().front()).center(); }

    TMainMenu Menu;
    std::unique_ptr<QMainWindow> Window;
    QMenuBar* Bar = nullptr;
    TMemo* Memo = nullptr;
};

TEST_F(MemoMenuFocusTest, EscOnAMenuOpenedWithTheMouseGivesTheKeyboardBackToTheArea)
{
    QTest::mouseClick(Bar, Qt::LeftButton, {}, FileTitle());
    ASSERT_TRUE(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    Press(Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    // The window's keyboard is the area's again (the offscreen platform leaves
    // the closed menu active, so the key goes to the window's focus itself).
    ASSERT_EQ(Window->focusWidget(), Memo);
    Memo->SetSelStart(11);
    QTest::keyClick(Window->focusWidget(), 'a');
    EXPECT_EQ(Memo->Text(), "hello worlda");
}

bool ShowsHighlight(TMemo* memo)
{
    const QImage image = memo->grab().toImage();
    const QRgb highlight = memo->palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFFu;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == highlight)
                return true;
    return false;
}

TEST_F(MemoMenuFocusTest, TheSelectionStaysVisibleWhileAMenuIsUpHoweverItWasOpened)
{
    ASSERT_TRUE(ShowsHighlight(Memo));
    // From the keyboard: the menu bar takes the keyboard as Alt gives it.
    Bar->setFocus(Qt::MenuBarFocusReason);
    ASSERT_TRUE(Bar->hasFocus());
    EXPECT_TRUE(ShowsHighlight(Memo));
    Memo->setFocus();
    // With the mouse.
    QTest::mouseClick(Bar, Qt::LeftButton, {}, FileTitle());
    ASSERT_TRUE(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    EXPECT_TRUE(ShowsHighlight(Memo));
    Press(Qt::Key_Escape);
}

} // namespace
