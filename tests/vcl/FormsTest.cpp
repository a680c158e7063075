// The application object and the form: creating forms, running the loop until the
// main form closes, the focus on the first control, the outer size, the scroll
// range, and the error box for a failing handler.
#include "core/Exceptions.h"
#include "vcl/Dispatch.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

// Probe form with two edits. Second is first in the tab order set here and also sits higher than
// First, so creation order alone would put the focus on the wrong control.
class TProbeForm : public TForm {
public:
    TProbeForm()
    {
        First = new QLineEdit(ClientArea());
        Second = new QLineEdit(ClientArea());
        // The lower edge of First, 40 + 20 = 60, is the height that the scroll range test expects.
        // Moving or resizing these edits changes that number.
        First->setGeometry(10, 40, 100, 20);
        Second->setGeometry(10, 10, 100, 20);
        // Second comes first in tab order although it was created later.
        SetTabOrderList({Second, First});
        // The comparison runs when OnCreate fires, not here. It is true only if Probe was already
        // assigned by then, so the flag stays false in tests that pass a local pointer to
        // CreateForm.
        OnCreate = [this](TObject*) { CreatedWithReference = (Probe == this); };
    }

    // Null at the start of a test because SetUp clears it. A pointer left by an earlier test would
    // otherwise satisfy the null check without CreateForm having stored anything.
    static TProbeForm* Probe;
    QLineEdit* First;
    QLineEdit* Second;
    bool CreatedWithReference = false;
};

TProbeForm* TProbeForm::Probe = nullptr;

// A new application object per test matters because several tests end with Terminated() true and
// some check which form was created first; neither state may carry over.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FApplication = std::make_unique<TApplication>(FArgc, FArgv);
        TProbeForm::Probe = nullptr;
    }
    void TearDown() override { FApplication.reset(); }

    // The argument count and vector are members declared before FApplication, so they outlive it.
    // Qt's application object requires both to stay valid for its whole life.
    int FArgc = 1;
    char FName[16] = "vcl_tests";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<TApplication> FApplication;
};

// What a message box showed, seen from inside its own modal loop.
struct SeenBox {
    // Stays false when the action opens no box. The other defaults, such as NoIcon and NonModal,
    // differ from what the tests expect, so an unread field cannot pass for a match.
    bool Shown = false;
    QString Text;
    QString Title;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> Buttons;
    Qt::WindowModality Modality = Qt::NonModal;
    Qt::TextFormat Format = Qt::AutoText;
    QWidget* Parent = nullptr;
};

// Runs action; the first message box that it opens is read and dismissed with
// the given button.
SeenBox RunAndAnswer(const std::function<void()>& action, QMessageBox::StandardButton answer = QMessageBox::Ok)
{
    SeenBox seen;
    // A modal box keeps action() from returning until it is answered, so the answer has to come
    // from a timer that fires inside the box's own event loop.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // A box that exists but is not on screen is passed over, and the timer tries again 10
            // ms later.
            if (!box || !box->isVisible())
                continue;
            // Stopped before the click, so one box is read and answered per call. An action that
            // opened a second box would wait on it with nobody to dismiss it.
            timer.stop();
            seen.Shown = true;
            seen.Text = box->text();
            seen.Title = box->windowTitle();
            seen.Icon = box->icon();
            for (QAbstractButton* button : box->buttons())
                seen.Buttons << box->standardButton(button);
            seen.Modality = box->windowModality();
            seen.Format = box->textFormat();
            seen.Parent = box->parentWidget();
            // The fields are copied before this point because the box may be gone once it is
            // dismissed. If the expected button is missing, reject() still ends the modal loop,
            // and the test fails on its checks instead of hanging.
            if (QAbstractButton* button = box->button(answer))
                button->click();
            else
                box->reject();
            return;
        }
    });
    // Started first, since action() may block. If it returns without running an event loop, the
    // timer never fires and seen keeps its defaults.
    timer.start();
    action();
    return seen;
}

struct FailureCase {
    const char* What;
    std::function<void()> Throw;
    QString Shown;
};

class ErrorBoxTest : public FormsTest, public ::testing::WithParamInterface<FailureCase> {};

// The first menu item throws and the second counts its calls. The exception has to be caught
// between the handler and trigger(), or it would leave the lambda and fail the test before the box
// is checked.
TEST_P(ErrorBoxTest, AFailingHandlerIsShownInTheErrorBoxAndTheWindowGoesOn)
{
    const FailureCase& failure = GetParam();
    TProbeForm* form = nullptr;
    Application->CreateForm(form);
    TMainMenu menu;
    // Add takes over the item, so the test reaches it afterwards through a plain pointer from
    // Items(0), valid as long as the menu holds it.
    menu.Items()->Add(std::make_unique<TMenuItem>());
    TMenuItem* file = menu.Items()->Items(0);
    file->SetCaption("&File");
    file->Add(std::make_unique<TMenuItem>());
    file->Add(std::make_unique<TMenuItem>());
    file->Items(0)->OnClick = [&](TObject*) { failure.Throw(); };
    int afterwards = 0;
    file->Items(1)->OnClick = [&](TObject*) { ++afterwards; };
    form->SetMenu(&menu);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));

    const SeenBox seen = RunAndAnswer([&] { file->Items(0)->Action()->trigger(); });
    ASSERT_TRUE(seen.Shown) << failure.What;
    EXPECT_EQ(seen.Text, failure.Shown) << failure.What;
    EXPECT_EQ(seen.Title, QString("vcl_tests"));
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(seen.Buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    EXPECT_EQ(seen.Modality, Qt::ApplicationModal);
    // text() returns the same string whether or not it is rendered as markup, so this format check
    // is what proves that "<b>bold</b>" appears literally.
    EXPECT_EQ(seen.Format, Qt::PlainText);
    EXPECT_EQ(seen.Parent, form);

    // The program goes on: the next command runs, the window is still there.
    file->Items(1)->Action()->trigger();
    EXPECT_EQ(afterwards, 1);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(Application->Terminated());
    // The menu is a local and dies at the end of this test, while the form is not deleted here, so
    // the form is detached from it first.
    form->SetMenu(nullptr);
}

// The last character decides the ending: "vector too long" gains a period, while a final period, a
// final space or an empty text is left alone. Test names use the index, giving Case0 to Case6,
// because the descriptions contain spaces, which gtest does not allow in names.
INSTANTIATE_TEST_SUITE_P(
    Failures, ErrorBoxTest,
    ::testing::Values(
        FailureCase{"a message gets its final period",
                    [] { throw EFOpenError("Cannot open file \"/tmp/none\". No such file or directory"); },
                    "Cannot open file \"/tmp/none\". No such file or directory."},
        FailureCase{"a message ending in a period gets no second one",
                    [] { throw EWriteError("Stream write error."); }, "Stream write error."},
        FailureCase{"a message ending in a space gets nothing", [] { throw Exception("ends in a space "); },
                    "ends in a space "},
        FailureCase{"an empty message stays empty", [] { throw Exception(""); }, ""},
        FailureCase{"running out of memory", [] { throw std::bad_alloc(); }, "Out of memory."},
        FailureCase{"a failure of the standard library", [] { throw std::runtime_error("vector too long"); },
                    "vector too long."},
        FailureCase{"a message is never markup", [] { throw Exception("<b>bold</b>"); }, "<b>bold</b>."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(FormsTest, CreateFormStoresTheReferenceBeforeOnCreateRuns)
{
    // The static itself is passed, so the form's OnCreate can compare it with its own address
    // during the call.
    Application->CreateForm(TProbeForm::Probe);
    ASSERT_NE(TProbeForm::Probe, nullptr);
    EXPECT_TRUE(TProbeForm::Probe->CreatedWithReference);
}

TEST_F(FormsTest, TheFirstFormCreatedIsTheMainForm)
{
    TProbeForm* first = nullptr;
    TProbeForm* second = nullptr;
    Application->CreateForm(first);
    Application->CreateForm(second);
    EXPECT_EQ(Application->MainForm(), first);
    // Closing another form leaves the program running.
    second->Show();
    second->Close();
    EXPECT_FALSE(Application->Terminated());
    // This form was never shown, so termination has to follow from Close() on the main form, not
    // from a visible window disappearing.
    first->Close();
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormsTest, RunShowsTheMainFormWithTheFocusOnTheFirstControlAndEndsWhenItCloses)
{
    TProbeForm* form = nullptr;
    Application->CreateForm(form);
    bool shown = false;
    QWidget* focused = nullptr;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Until the window is active there is no focus widget to read, so the timer keeps polling.
        // The focus is then taken before close(), which would lose it.
        if (!form->isActiveWindow())
            return;
        timer.stop();
        shown = form->isVisible();
        focused = QApplication::focusWidget();
        // As the close box does: the window's own close, not the library's.
        form->close();
    });
    timer.start();
    Application->Run();
    EXPECT_TRUE(shown);
    EXPECT_EQ(focused, form->Second);
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormsTest, RunReturnsAtOnceWhenTheMainFormClosedDuringCreation)
{
    class TClosingForm : public TForm {
    public:
        TClosingForm()
        {
            // Runs inside CreateForm, so the main form is already closed by the time Run is
            // called.
            OnCreate = [this](TObject*) { Close(); };
        }
    };
    TClosingForm* form = nullptr;
    Application->CreateForm(form);
    Application->Run();   // would wait forever if it ran the loop
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormsTest, AFailingOnCreateIsShownAndTheFormIsStillMade)
{
    class TFailingForm : public TForm {
    public:
        TFailingForm()
        {
            OnCreate = [](TObject*) { throw Exception("Creation failed"); };
        }
    };
    TFailingForm* form = nullptr;
    // The box opens during CreateForm, which therefore has to run inside the helper or nothing
    // would dismiss it.
    const SeenBox seen = RunAndAnswer([&] { Application->CreateForm(form); });
    EXPECT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Text, QString("Creation failed."));
    EXPECT_NE(form, nullptr);
    EXPECT_EQ(Application->MainForm(), form);
}

TEST_F(FormsTest, TheFormOpensAtItsPlaceWithItsOuterSize)
{
    TProbeForm* form = nullptr;
    Application->CreateForm(form);
    form->SetBounds(212, 117, 694, 549);
    // Checked before the window is shown and again afterwards, so that showing it may not shift
    // the position or size.
    EXPECT_EQ((QRect(form->Left(), form->Top(), form->Width(), form->Height())), QRect(212, 117, 694, 549));
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // No window manager here: the outer size is the window's size.
    EXPECT_EQ(form->frameGeometry(), QRect(212, 117, 694, 549));
    EXPECT_EQ((QRect(form->Left(), form->Top(), form->Width(), form->Height())), QRect(212, 117, 694, 549));
}

TEST_F(FormsTest, TheScrollRangeReachesTheFarEdgesOfTheShownControls)
{
    TProbeForm* form = nullptr;
    Application->CreateForm(form);
    auto* far = new QWidget(form->ClientArea());
    far->setGeometry(200, 5, 30, 30);
    auto* hidden = new QWidget(form->ClientArea());
    hidden->setGeometry(0, 0, 999, 999);
    // The form is not shown in this test, so isVisible() is false for all its controls. The
    // explicit hide() is what sets this one apart. The expected width comes from far and the
    // height from First, so measuring a single control would not do.
    hidden->hide();
    form->UpdateScrollRange();
    // First reaches 110 x 60, far 230 x 35; the hidden one counts for nothing.
    EXPECT_EQ(form->ClientArea()->minimumSize(), QSize(230, 60));
}

// The file name of this test program as the system started it (a hard link or a
// copy of it runs under another name).
std::string OwnFileName()
{
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // failure gives an empty name, which matches no row and fails the test with its message.
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    const std::string path(buffer, static_cast<std::size_t>(length));
    // Keeps what follows the last slash. With no slash, npos + 1 wraps to 0 and the whole string
    // is returned.
    return path.substr(path.rfind('/') + 1);
}

TEST_F(FormsTest, TheApplicationIsNamedAfterItsExecutable)
{
    // The names this program runs under: its own, which the title rule leaves
    // as it is, and the copy that the build makes, whose name the rule changes.
    struct Row {
        const char* FileName;
        const char* Title;
    };
    const Row rows[] = {{"vcl_tests", "vcl_tests"}, {"MY.EDITOR.bin", "My"}};
    const std::string fileName = OwnFileName();
    const Row* row = nullptr;
    for (const Row& candidate : rows)
        if (fileName == candidate.FileName)
            row = &candidate;
    ASSERT_NE(row, nullptr) << "no title is written down for a program named \"" << fileName << "\"";

    // The fixture passes "vcl_tests" as argv[0] under either file name, so the title "My" can only
    // come from the real executable. It is expected before Initialize(), which then has to hand it
    // to Qt.
    EXPECT_EQ(Application->Title(), row->Title);
    Application->Initialize();
    EXPECT_EQ(QCoreApplication::applicationName(), QString(row->Title));
    // The display name would be appended to every caption on X11.
    EXPECT_TRUE(QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName()
                || QGuiApplication::applicationDisplayName().isEmpty());
}

struct MessageBoxCase {
    unsigned Flags;
    QMessageBox::Icon Icon;
    // Listed in ascending enum value, as Yes, No, Cancel, because the test sorts the buttons it
    // saw before comparing.
    QList<QMessageBox::StandardButton> Buttons;
    QMessageBox::StandardButton Answer;
    int Result;
};

class MessageBoxTest : public FormsTest, public ::testing::WithParamInterface<MessageBoxCase> {};

TEST_P(MessageBoxTest, ShowsTheIconAndButtonsOfItsFlagsAndReturnsTheAnswer)
{
    const MessageBoxCase& c = GetParam();
    int result = 0;
    const SeenBox seen = RunAndAnswer([&] { result = Application->MessageBox("Cannot find \"x\"", "Title", c.Flags); },
                                      c.Answer);
    ASSERT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Text, QString("Cannot find \"x\""));
    EXPECT_EQ(seen.Title, QString("Title"));
    EXPECT_EQ(seen.Icon, c.Icon);
    QList<QMessageBox::StandardButton> buttons = seen.Buttons;
    // A message box arranges its buttons by the platform's layout, so the order seen says nothing
    // about the flags.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, c.Buttons);
    EXPECT_EQ(result, c.Result);
}

// Flags that name an icon but no buttons give a lone OK. The rows with several buttons answer with
// different ones, so a fixed return value would fail.
INSTANTIATE_TEST_SUITE_P(
    Flags, MessageBoxTest,
    ::testing::Values(
        MessageBoxCase{MB_ICONINFORMATION, QMessageBox::Information, {QMessageBox::Ok}, QMessageBox::Ok, IDOK},
        MessageBoxCase{MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, {QMessageBox::Yes, QMessageBox::No},
                       QMessageBox::No, IDNO},
        MessageBoxCase{MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Warning, {QMessageBox::Ok, QMessageBox::Cancel},
                       QMessageBox::Cancel, IDCANCEL},
        MessageBoxCase{MB_YESNOCANCEL | MB_ICONERROR,
                       QMessageBox::Critical,
                       {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
                       QMessageBox::Yes,
                       IDYES}));

} // namespace
