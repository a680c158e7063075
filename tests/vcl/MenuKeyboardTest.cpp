// The menu bar and the keyboard: however a menu is opened (a click on the bar,
// Alt and then Down, Alt with an access key, Alt alone) and however it is closed
// (Esc, Esc twice, a click in the editing area), the keys typed afterwards reach
// the editing area, or the bar visibly holds them; and the editing area keeps
// showing its selection while a menu is up.
#include "vcl/Forms.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

std::unique_ptr<TMenuItem> Item(const std::string& caption)
{
    auto item = std::make_unique<TMenuItem>();
    item->SetCaption(caption);
    return item;
}

// A window like the program's: a menu bar with two menus and an editing area
// that has the focus.
class TMenuForm : public TForm {
public:
    TMenuForm()
    {
        auto file = Item("&File");
        file->Add(Item("&Open..."));
        file->Add(Item("E&xit"));
        auto edit = Item("&Edit");
        edit->Add(Item("&Undo"));
        FileItem = file.get();
        Menu.Items()->Add(std::move(file));
        Menu.Items()->Add(std::move(edit));
        SetMenu(&Menu);
        Memo = new TMemo(ClientArea());
        Memo->setGeometry(24, 48, 300, 200);
        SetTabOrderList({Memo});
        SetBounds(0, 0, 400, 320);
    }

    TMainMenu Menu;
    TMenuItem* FileItem = nullptr;
    TMemo* Memo = nullptr;
};

enum class TOpen { Mouse, AltThenDown, AltF, AltThenAltF, AltAlone };
enum class TClose { Esc, EscEsc, ClickInTheText };

struct MenuKeyboardCase {
    const char* Name;
    TOpen Open;
    TClose Close;
    // After the closing keys the bar still holds the keyboard (it is in its
    // keyboard mode, one Esc away from the editing area).
    bool BarKeepsKeyboard;
};

void PrintTo(const MenuKeyboardCase& row, std::ostream* os) { *os << row.Name; }

bool HasColor(const QImage& image, const QRect& area, const QColor& color)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFFu) == (color.rgb() & 0xFFFFFFu))
                return true;
    return false;
}

class MenuKeyboardTest : public ::testing::TestWithParam<MenuKeyboardCase> {
protected:
    void SetUp() override
    {
        FApplication = std::make_unique<TApplication>(FArgc, FArgv);
        Form = std::make_unique<TMenuForm>();
        Form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        Form->Memo->SetText("hello world");
        Form->Memo->SelectAll();
        ASSERT_TRUE(Form->Memo->hasFocus());
    }
    void TearDown() override
    {
        Form.reset();
        FApplication.reset();
    }

    // Keys go where the keyboard would send them: to the window, which hands
    // them to an open menu or to the focused control.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Form->windowHandle(), key, modifiers);
    }
    // A click goes to the window too, which gives it to an open menu first.
    void Click(QWidget* widget, QPoint at)
    {
        QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {}, widget->mapTo(Form.get(), at));
    }
    QMenuBar* Bar() const { return Form->menuBar(); }
    QRect FileEntry() const { return Bar()->actionGeometry(Form->FileItem->Action()); }
    bool MemoShowsSelection() const
    {
        const QColor highlight = Form->Memo->palette().color(QPalette::Active, QPalette::Highlight);
        return HasColor(Form->Memo->grab().toImage(), Form->Memo->rect(), highlight);
    }
    bool BarShowsItsEntry() const
    {
        const QColor highlight = Bar()->palette().color(QPalette::Active, QPalette::Highlight);
        return HasColor(Bar()->grab().toImage(), FileEntry(), highlight);
    }

    std::unique_ptr<TMenuForm> Form;

private:
    int FArgc = 1;
    char FName[16] = "vcl_tests";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<TApplication> FApplication;
};

TEST_P(MenuKeyboardTest, TypingAfterTheMenuClosesReachesTheText)
{
    const MenuKeyboardCase& c = GetParam();
    switch (c.Open) {
    case TOpen::Mouse: Click(Bar(), FileEntry().center()); break;
    case TOpen::AltThenDown:
        Key(Qt::Key_Alt, Qt::AltModifier);
        Key(Qt::Key_Down);
        break;
    case TOpen::AltF: Key(Qt::Key_F, Qt::AltModifier); break;
    case TOpen::AltThenAltF:
        Key(Qt::Key_Alt, Qt::AltModifier);
        Key(Qt::Key_F, Qt::AltModifier);
        break;
    case TOpen::AltAlone: Key(Qt::Key_Alt, Qt::AltModifier); break;
    }
    if (c.Open == TOpen::AltAlone) {
        ASSERT_TRUE(Bar()->hasFocus());
        EXPECT_TRUE(BarShowsItsEntry()) << "the bar holds the keys but shows no entry";
    } else {
        ASSERT_TRUE(Form->FileItem->Menu()->isVisible()) << "the menu did not open";
    }
    EXPECT_TRUE(MemoShowsSelection()) << "the selection is hidden while a menu is up";

    switch (c.Close) {
    case TClose::Esc: Key(Qt::Key_Escape); break;
    case TClose::EscEsc:
        Key(Qt::Key_Escape);
        Key(Qt::Key_Escape);
        break;
    case TClose::ClickInTheText:
        Click(Form->Memo, QPoint(150, 150));
        if (QApplication::activePopupWidget())   // the closing click may be eaten
            Click(Form->Memo, QPoint(150, 150));
        break;
    }
    // The event loop runs between two things the user does.
    QCoreApplication::processEvents();
    EXPECT_FALSE(Form->FileItem->Menu()->isVisible());
    if (c.BarKeepsKeyboard) {
        EXPECT_TRUE(Bar()->hasFocus());
        EXPECT_TRUE(BarShowsItsEntry()) << "the bar holds the keys but shows no entry";
        EXPECT_TRUE(MemoShowsSelection());
        Key(Qt::Key_Escape);
    }
    EXPECT_TRUE(Form->Memo->hasFocus()) << "the keyboard did not come back to the editing area";
    Key(Qt::Key_A);
    Key(Qt::Key_B);
    EXPECT_NE(Form->Memo->Text().find("ab"), std::string::npos) << Form->Memo->Text();
    EXPECT_TRUE(MemoShowsSelection() || Form->Memo->SelLength() == 0);
    // And the bar is ready for the next time.
    Click(Bar(), FileEntry().center());
    EXPECT_TRUE(Form->FileItem->Menu()->isVisible()) << "the menu does not open again";
    Key(Qt::Key_Escape);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuKeyboardTest,
    ::testing::Values(MenuKeyboardCase{"MouseEsc", TOpen::Mouse, TClose::Esc, false},
                      MenuKeyboardCase{"MouseEscEsc", TOpen::Mouse, TClose::EscEsc, false},
                      MenuKeyboardCase{"MouseClick", TOpen::Mouse, TClose::ClickInTheText, false},
                      MenuKeyboardCase{"AltDownEsc", TOpen::AltThenDown, TClose::Esc, true},
                      MenuKeyboardCase{"AltDownEscEsc", TOpen::AltThenDown, TClose::EscEsc, false},
                      MenuKeyboardCase{"AltDownClick", TOpen::AltThenDown, TClose::ClickInTheText, false},
                      MenuKeyboardCase{"AltFEsc", TOpen::AltF, TClose::Esc, true},
                      MenuKeyboardCase{"AltFEscEsc", TOpen::AltF, TClose::EscEsc, false},
                      MenuKeyboardCase{"AltFClick", TOpen::AltF, TClose::ClickInTheText, false},
                      MenuKeyboardCase{"AltAltFEscEsc", TOpen::AltThenAltF, TClose::EscEsc, false},
                      MenuKeyboardCase{"AltAltFClick", TOpen::AltThenAltF, TClose::ClickInTheText, false},
                      MenuKeyboardCase{"AltEsc", TOpen::AltAlone, TClose::Esc, false},
                      MenuKeyboardCase{"AltClick", TOpen::AltAlone, TClose::ClickInTheText, false}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
