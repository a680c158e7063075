// Tests of the modeless find dialog: one dialog however often it is asked for,
// its place and contents kept across a close, Find Next storing the text and the
// options before the program's handler runs, and the limits of the text.
#include "ScreenLayouts.h"
#include "core/CodePage.h"
#include "vcl/FindDialog.h"
#include "vcl/SelectionKeeper.h"
#include "vcl/Dispatch.h"
#include "vcl/Strings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <stdexcept>
#include <ostream>
#include <string>

namespace {

// Works the real widgets of the find dialog and compares what they show with what the component
// stores. Widgets are found by object name, so the names in the dialog are part of what these
// tests depend on; a missing one is reported as a failure, but the null pointer still goes back to
// the caller. The dialog is modeless: Execute returns while it is open, and the test then types,
// clicks and reads in plain sequence. Where activation or focus matters, pending events are
// processed before the state is read.
template <class Widget>
Widget* Child(QDialog* dialog, const char* name)
{
    Widget* widget = dialog ? dialog->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Searches all top-level windows of the application instead of asking the component, so a second
// dialog created by mistake is counted too. Hidden ones are left out because a closed find dialog
// lives on as an object and is shown again later.
int VisibleFindDialogs()
{
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(window) && window->isVisible()
            && window->windowTitle() == QStringLiteral("Find"))
            ++count;
    return count;
}

TEST(FindDialog, ExecuteTwiceGivesOneDialogBroughtToTheFront)
{
    TFindDialog component;
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));

    component.Execute();
    QDialog* first = component.Dialog();
    ASSERT_NE(first, nullptr);
    other.show();
    other.activateWindow();
    // Activation arrives through events, so they are processed before the active window is read.
    QCoreApplication::processEvents();
    // Without another window in front first, the check that the second Execute activates the
    // dialog would prove nothing.
    ASSERT_EQ(QApplication::activeWindow(), &other);

    component.Execute();
    QCoreApplication::processEvents();

    EXPECT_EQ(component.Dialog(), first);
    EXPECT_EQ(VisibleFindDialogs(), 1);
    EXPECT_EQ(QApplication::activeWindow(), first);
    EXPECT_TRUE(component.Visible());
}

TEST(FindDialog, OffersItsOwnTextDownAtFirstAndFindNextOnlyWithText)
{
    TFindDialog component;
    component.Execute();
    QDialog* dialog = component.Dialog();
    auto* edit = Child<QLineEdit>(dialog, "findEdit");
    auto* findNext = Child<QPushButton>(dialog, "findNext");

    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Find"));
    EXPECT_TRUE(Child<QRadioButton>(dialog, "down")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(dialog, "up")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dialog, "wholeWord")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dialog, "matchCase")->isChecked());
    EXPECT_TRUE(findNext->isDefault());

    struct Step {
        const char* Text;
        bool Enabled;
    };
    // The second empty step shows that the button is disabled again when the text goes, and the
    // blank shows that the text is not trimmed before it is judged.
    for (const Step step : {Step{"", false}, Step{"a", true}, Step{"", false}, Step{" ", true}}) {
        edit->setText(QString::fromLatin1(step.Text));
        EXPECT_EQ(findNext->isEnabled(), step.Enabled) << '"' << step.Text << '"';
    }
    // The editing area keeps its selection in sight while the dialog is active.
    const auto* keeper = dynamic_cast<const TMemoSelectionKeeper*>(dialog);
    // The cast goes across from QDialog to an interface that the concrete dialog class also
    // implements; it gives null if that base is dropped.
    ASSERT_NE(keeper, nullptr);
    EXPECT_TRUE(keeper->KeepsMemoSelectionVisible());
}

struct FindNextCase {
    const char* Description;
    bool WholeWord, MatchCase, Up;
    // Down has a bit of its own while up is the absence of that bit, so a plain upward search
    // expects 0.
    TFindOptions Expected;
};

// GoogleTest finds this overload through the namespace of the type and prints the description in
// place of the raw bytes of the struct.
void PrintTo(const FindNextCase& c, std::ostream* os) { *os << c.Description; }

class FindNextTest : public ::testing::TestWithParam<FindNextCase> {};

TEST_P(FindNextTest, StoresTheTextAndOptionsBeforeOnFindRuns)
{
    const FindNextCase& c = GetParam();
    TFindDialog component;
    std::string textSeen;
    // Must not start at 0: the "up" case expects 0 and would pass even if the handler never ran.
    TFindOptions optionsSeen = 0xFF;
    TObject* senderSeen = nullptr;
    // The component is read inside the handler because the order is under test; read after the
    // click, values stored too late would look right as well.
    component.OnFind = [&](TObject* sender) {
        textSeen = component.FindText();
        optionsSeen = component.Options();
        senderSeen = sender;
    };
    component.Execute();
    QDialog* dialog = component.Dialog();
    Child<QLineEdit>(dialog, "findEdit")->setText(QStringLiteral("needle"));
    Child<QCheckBox>(dialog, "wholeWord")->setChecked(c.WholeWord);
    Child<QCheckBox>(dialog, "matchCase")->setChecked(c.MatchCase);
    Child<QRadioButton>(dialog, c.Up ? "up" : "down")->setChecked(true);

    // The text set above is what enables the button; a click on a disabled one would do nothing.
    QTest::mouseClick(Child<QPushButton>(dialog, "findNext"), Qt::LeftButton);

    EXPECT_EQ(textSeen, "needle");
    EXPECT_EQ(optionsSeen, c.Expected);
    EXPECT_EQ(senderSeen, &component);
    EXPECT_TRUE(component.Visible()) << "Find Next leaves the dialog open";
}

INSTANTIATE_TEST_SUITE_P(FindDialog, FindNextTest, ::testing::Values(
    FindNextCase{"down", false, false, false, frDown},
    FindNextCase{"up", false, false, true, 0},
    FindNextCase{"whole_word_down", true, false, false, frDown | frWholeWord},
    FindNextCase{"match_case_up", false, true, true, frMatchCase},
    FindNextCase{"everything", true, true, false, frDown | frWholeWord | frMatchCase}),
    [](const auto& info) { return std::string(info.param.Description); });

TEST(FindDialog, EnterInTheFieldIsFindNext)
{
    TFindDialog component;
    int finds = 0;
    component.OnFind = [&](TObject*) { ++finds; };
    component.Execute();
    auto* edit = Child<QLineEdit>(component.Dialog(), "findEdit");

    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(finds, 0) << "Find Next is disabled while the field is empty";
    QTest::keyClicks(edit, "abc");
    QTest::keyClick(edit, Qt::Key_Return);
    // Exactly one: a field that reacted to Return itself in addition to the default button would
    // count two.
    EXPECT_EQ(finds, 1);
    EXPECT_EQ(component.FindText(), "abc");
}

TEST(FindDialog, AFailingHandlerGoesToTheExceptionSinkAndTheDialogStays)
{
    TFindDialog component;
    component.OnFind = [](TObject*) { throw std::runtime_error("search broke"); };
    std::string reported;
    // The previous sink is kept for putting back, since the new one captures a local variable and
    // must not outlive this test.
    TExceptionSink previous = SetExceptionSink([&](std::exception_ptr error) {
        try {
            // An exception_ptr cannot be inspected directly; rethrowing it is the way to reach the
            // message.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported = e.what();
        }
    });
    component.Execute();
    Child<QLineEdit>(component.Dialog(), "findEdit")->setText(QStringLiteral("x"));
    Child<QPushButton>(component.Dialog(), "findNext")->click();
    // Restored before the checks, so that the sink is back in place whatever they find.
    SetExceptionSink(previous);

    EXPECT_EQ(reported, "search broke");
    EXPECT_TRUE(component.Visible());
}

// The first three close the dialog through its own window, the last one through the component; all
// must remember the same things.
enum class CloseBy { Cancel, Escape, CloseBox, CloseDialog };

struct CloseCase {
    const char* Description;
    CloseBy How;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.Description; }

class FindCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(FindCloseTest, ReappearsWhereItWasClosedWithTheTextAndOptionsLeftInIt)
{
    TFindDialog component;
    component.Execute();
    QDialog* dialog = component.Dialog();
    // Somewhere the placement rule would not put it.
    const QPoint moved = dialog->pos() + QPoint(37, 23);
    dialog->move(moved);
    Child<QLineEdit>(dialog, "findEdit")->setText(QStringLiteral("typed last"));
    Child<QRadioButton>(dialog, "up")->setChecked(true);
    // Up and match case both differ from the state in which a new dialog opens, so a dialog that
    // was merely reset on reopening would fail.
    Child<QCheckBox>(dialog, "matchCase")->setChecked(true);

    switch (GetParam().How) {
    case CloseBy::Cancel: QTest::mouseClick(Child<QPushButton>(dialog, "cancel"), Qt::LeftButton); break;
    // The line edit has no use for Escape and lets it pass up to the dialog, which rejects itself.
    case CloseBy::Escape: QTest::keyClick(Child<QLineEdit>(dialog, "findEdit"), Qt::Key_Escape); break;
    case CloseBy::CloseBox: dialog->close(); break;
    case CloseBy::CloseDialog: component.CloseDialog(); break;
    }
    ASSERT_FALSE(component.Visible());
    EXPECT_EQ(VisibleFindDialogs(), 0);
    // Something else is moved over its place meanwhile: it must not matter.
    dialog->move(0, 0);

    component.Execute();

    EXPECT_TRUE(component.Visible());
    EXPECT_EQ(component.Dialog(), dialog);
    // The expected place is the one at the time of closing. Since the hidden window was moved to
    // 0,0 in between, the component has to apply a remembered position and cannot rely on the one
    // the widget still has.
    EXPECT_EQ(dialog->pos(), moved);
    EXPECT_EQ(Child<QLineEdit>(dialog, "findEdit")->text(), QStringLiteral("typed last"));
    EXPECT_TRUE(Child<QRadioButton>(dialog, "up")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "matchCase")->isChecked());
    // Find Next was never pressed here, so the text must have reached the component by way of
    // closing and reopening.
    EXPECT_EQ(component.FindText(), "typed last");
    EXPECT_EQ(component.Options(), static_cast<TFindOptions>(frMatchCase));
}

INSTANTIATE_TEST_SUITE_P(FindDialog, FindCloseTest, ::testing::Values(
    CloseCase{"Cancel", CloseBy::Cancel}, CloseCase{"Escape", CloseBy::Escape},
    CloseCase{"CloseBox", CloseBy::CloseBox}, CloseCase{"CloseDialog", CloseBy::CloseDialog}),
    [](const auto& info) { return std::string(info.param.Description); });

TEST(FindDialog, FirstShownWhereThePlacementRulePutsIt)
{
    SKIP_UNLESS_KNOWN_SCREEN_LAYOUT(layout);
    for (const screens::TMonitor& monitor : layout->Monitors) {
        const std::unique_ptr<QWidget> owner = screens::ActiveWindowOn(monitor.Geometry);
        ASSERT_NE(owner, nullptr) << "the owner window did not become active";
        // A new component for each monitor: one used before would reappear where it was last
        // closed instead of following the placement rule.
        TFindDialog component;
        component.Execute();
        QDialog* dialog = component.Dialog();
        ASSERT_TRUE(dialog && dialog->isVisible());
        const QRect shown = dialog->frameGeometry();
        // The expected place is computed from the outer size actually shown, because that size
        // varies with fonts and window frames.
        EXPECT_EQ(shown.topLeft(), screens::RulePlace(monitor.Geometry, shown.size()))
            << layout->Name << ", monitor at " << monitor.Geometry.x() << "," << monitor.Geometry.y();
        component.CloseDialog();
    }
}

TEST(FindDialog, TheTextHoldsAtMost255Characters)
{
    TFindDialog component;
    // The component cuts the text itself, before any dialog exists: of 300 characters the first
    // 255 stay.
    component.SetFindText(std::string(300, 'x'));
    EXPECT_EQ(component.FindText(), std::string(255, 'x'));

    component.Execute();
    auto* edit = Child<QLineEdit>(component.Dialog(), "findEdit");
    EXPECT_EQ(edit->maxLength(), 255);
    EXPECT_EQ(edit->text(), QString(255, QLatin1Char('x')));
    edit->clear();
    // Typing takes another path than SetFindText: the field's own maximum length refuses the last
    // 5 of the 260 keys.
    QTest::keyClicks(edit, QString(260, QLatin1Char('y')));
    EXPECT_EQ(edit->text().size(), 255);
}

TEST(FindDialog, TextAndOptionsSetByTheProgramShowWhenItOpens)
{
    TFindDialog component;
    // The component holds bytes in the system code page, so the text is converted on the way in
    // and the dialog has to decode it again. A dialog that took the bytes for Latin-1 would show
    // other letters.
    component.SetFindText(ToCodePage(QStringLiteral("Привет"), core::TCodePage::System()));
    component.SetOptions(frWholeWord);
    component.Execute();
    QDialog* dialog = component.Dialog();
    EXPECT_EQ(Child<QLineEdit>(dialog, "findEdit")->text(), QStringLiteral("Привет"));
    EXPECT_TRUE(Child<QCheckBox>(dialog, "wholeWord")->isChecked());
    // Setting the options to whole word alone leaves out the down bit, and that selects up.
    EXPECT_TRUE(Child<QRadioButton>(dialog, "up")->isChecked());
}

} // namespace

namespace {

// The widgets that Tab visits, from the text around to it again.
std::vector<QString> TabChain(QDialog* dialog)
{
    std::vector<QString> chain;
    QWidget* start = QApplication::focusWidget();
    // The bound of 12 ends the walk if focus never comes back to the starting widget. That widget
    // itself is not part of the chain.
    for (int step = 0; step < 12; ++step) {
        // Each Tab goes to the widget that has the focus at that moment, as a real key press
        // would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start)
            break;
        chain.push_back(now->objectName());
    }
    (void)dialog;
    return chain;
}

bool Holds(const std::vector<QString>& chain, const char* name)
{
    return std::find(chain.begin(), chain.end(), QString::fromLatin1(name)) != chain.end();
}

} // namespace

// As in the platform's dialogs, Tab reaches a group of direction buttons at its
// checked button; the arrows move between them.
TEST(FindDialog, TabReachesTheCheckedDirectionButtonOnly)
{
    TFindDialog component;
    for (const bool down : {true, false}) {
        SCOPED_TRACE(down ? "down" : "up");
        // Set before each Execute, because the arrow key at the end of the first round leaves the
        // direction switched.
        component.SetOptions(down ? TFindOptions(frDown) : TFindOptions(0));
        component.Execute();
        QDialog* dialog = component.Dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->activateWindow();
        // The application needs an active window for focusWidget() to return anything, and the
        // walk starts from that widget.
        QApplication::setActiveWindow(dialog);
        Child<QLineEdit>(dialog, "findEdit")->setFocus();
        QCoreApplication::processEvents();
        const std::vector<QString> chain = TabChain(dialog);
        EXPECT_EQ(Holds(chain, "down"), down);
        EXPECT_EQ(Holds(chain, "up"), !down);
        EXPECT_TRUE(Holds(chain, "matchCase"));
        // An arrow moves to the other button and checks it.
        auto* checked = Child<QRadioButton>(dialog, down ? "down" : "up");
        auto* other = Child<QRadioButton>(dialog, down ? "up" : "down");
        checked->setFocus();
        // Left from down and right from up: the test takes the up button to stand to the left of
        // the down button.
        QTest::keyClick(checked, down ? Qt::Key_Left : Qt::Key_Right);
        EXPECT_TRUE(other->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), other);
        // Closes the dialog so that the next round opens it again with the other direction.
        dialog->reject();
    }
}
