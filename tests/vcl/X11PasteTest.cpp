// Pasting from another program on a real X server: the memo asks the owner
// itself and keeps running meanwhile. Another program is played by xclip,
// which can be stopped (SIGSTOP), resumed or killed while the memo waits, and
// which offers one target only when told to. These tests need the xcb
// platform; paste-on-x.sh runs them in a private Xvfb, and elsewhere they
// report themselves skipped.
#include "MemoWindow.h"

#include "vcl/Clipboard.h"
#include "vcl/Messages.h"
#include "vcl/X11Selection.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <sys/types.h>

namespace {

// Waits for what must happen; a fault that these waits catch lasts for good.
constexpr int Patience = 30000;

// Another program holding a selection: xclip serving bytes as one target.
class TOwner {
public:
    TOwner(const char* selection, const QByteArray& bytes, const char* target = "UTF8_STRING")
    {
        FProcess.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-i"),
                                                 QStringLiteral("-selection"), QString::fromLatin1(selection),
                                                 QStringLiteral("-t"), QString::fromLatin1(target)});
        if (!FProcess.waitForStarted())
            return;
        FProcess.write(bytes);
        FProcess.closeWriteChannel();
        const bool primary = std::string(selection) == "primary";
        QClipboard* clipboard = QGuiApplication::clipboard();
        // xclip has the selection once we have lost it and the server names an owner.
        FReady = QTest::qWaitFor(
            [&] {
                const bool ours = primary ? clipboard->ownsSelection() : clipboard->ownsClipboard();
                return !ours && TX11SelectionReader::HasOwner(primary);
            },
            Patience);
    }
    ~TOwner() { Kill(); }
    bool Ready() const { return FReady; }
    void Signal(int signal) { ::kill(static_cast<pid_t>(FProcess.processId()), signal); }
    void Kill()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        Signal(SIGKILL);
        FProcess.waitForFinished();
    }

private:
    QProcess FProcess;
    bool FReady = false;
};

bool Busy()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

int CaretEvents = 0;
void CountCaretEvents(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::TextCaretMoved)
        ++CaretEvents;
}

class X11Paste : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TX11SelectionReader::Available())
            GTEST_SKIP() << "the platform " << QGuiApplication::platformName().toStdString()
                         << " is not X11 (paste-on-x.sh runs these tests in Xvfb)";
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xclip is not installed (scripts/install-deps installs it)";
        Memo = NewMemoWindow(Window, "DejaVu Sans Mono", 600, 300);
        Window->show();
        QApplication::setActiveWindow(Window.get());
        Memo->setFocus();
        // No window manager hands out the focus here: Qt is told the window is
        // active, and the keys go to the memo directly.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    void TearDown() override { Window.reset(); }

    bool PasteEnded() { return QTest::qWaitFor([] { return !Busy(); }, Patience); }

    std::unique_ptr<QWidget> Window;
    TMemo* Memo = nullptr;
};

TEST_F(X11Paste, KeysTypedWhileAStoppedOwnerIsAskedWaitAndFollowTheEmptyPasteInOrder)
{
    Memo->SetText("start");
    Memo->SetSelStart(5);
    TOwner owner("clipboard", "never pasted");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);

    Memo->PasteFromClipboard();
    // It returned at once, with the busy pointer up and the text untouched.
    EXPECT_TRUE(Busy());
    QTest::keyClicks(Memo, "ab");
    // A second paste waits its turn among the keys, and so does Backspace.
    Memo->PasteFromClipboard();
    QTest::keyClicks(Memo, "cd");
    QTest::keyClick(Memo, Qt::Key_Backspace);
    EXPECT_EQ(Memo->Text(), "start");

    // Each paste gives up on the stopped owner in turn; then the keys land.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Memo->Text() == "startabc"; }, Patience)) << Memo->Text();
    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->SelStart(), 8);
    owner.Kill();
}

TEST_F(X11Paste, AnOwnerThatAnswersLateHasItsTextPastedBeforeTheKeysTypedMeanwhile)
{
    Memo->SetText("start");
    Memo->SelectAll();
    TOwner owner("clipboard", "one\ntwo");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    QTest::keyClicks(Memo, "xy");
    owner.Signal(SIGCONT);

    EXPECT_TRUE(QTest::qWaitFor([&] { return Memo->Text() == "one\r\ntwoxy"; }, Patience)) << Memo->Text();
    EXPECT_FALSE(Busy());
    EXPECT_EQ(Memo->SelStart(), 10);
}

// A command given while a paste waits, other than a typed letter: what it does,
// and the text once the paste ("pasted" after "startx") and then it have acted.
struct TQueuedCommandCase {
    const char* Name;
    std::function<void(QWidget& window, TMemo& memo)> Give;
    std::string Text;
};

void PrintTo(const TQueuedCommandCase& value, std::ostream* os)
{
    *os << value.Name;
}

class X11PasteQueuedCommand : public X11Paste, public ::testing::WithParamInterface<TQueuedCommandCase> {};

TEST_P(X11PasteQueuedCommand, ActsAfterThePasteLands)
{
    // The window's menu runs Undo through Perform, as the program's does.
    auto* undo = new QAction(Window.get());
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QObject::connect(undo, &QAction::triggered, Memo, [this] { Memo->Perform(WM_UNDO); });
    Window->addAction(undo);
    Memo->SetWantTabs(true);
    Memo->SetText("start");
    Memo->SetSelStart(5);
    // The undo record holds the x until the paste makes a record of its own.
    QTest::keyClicks(Memo, "x");
    TOwner owner("clipboard", "pasted");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    ASSERT_TRUE(Busy());
    GetParam().Give(*Window, *Memo);
    EXPECT_EQ(Memo->Text(), "startx");
    owner.Signal(SIGCONT);

    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->Text(), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, X11PasteQueuedCommand,
    ::testing::Values(
        // Acting at once it would undo the x, and the paste would land after "start".
        TQueuedCommandCase{"CtrlZThroughTheWindowsMenu",
                           [](QWidget&, TMemo& memo) { QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier); },
                           "startx"},
        TQueuedCommandCase{"TabWithWantTabs", [](QWidget&, TMemo& memo) { QTest::keyClick(&memo, Qt::Key_Tab); },
                           "startxpasted\t"},
        TQueuedCommandCase{"UndoFromTheContextMenu",
                           [](QWidget&, TMemo& memo) { memo.ExecuteCommand(TEditCommand::Undo, false); },
                           "startx"}),
    [](const ::testing::TestParamInfo<TQueuedCommandCase>& info) { return std::string(info.param.Name); });

TEST_F(X11Paste, APasteFromAnotherProgramIsOneUndoRecordThatPutsTheSelectionBack)
{
    Memo->SetText("start");
    Memo->SelectAll();
    TOwner owner("clipboard", "pasted");
    ASSERT_TRUE(owner.Ready());
    Memo->PasteFromClipboard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Memo->Text() == "pasted"; }, Patience)) << Memo->Text();
    Memo->Undo();
    EXPECT_EQ(Memo->Text(), "start");
    EXPECT_EQ(Memo->SelText(), "start");
}

TEST_F(X11Paste, AnOwnerKilledWhileAskedLeavesTheTextAsItWas)
{
    Memo->SetText("start");
    Memo->SelectAll();
    TOwner owner("clipboard", "never pasted");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    ASSERT_TRUE(Busy());
    owner.Kill();
    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->Text(), "start");
    EXPECT_EQ(Memo->SelText(), "start");
}

TEST_F(X11Paste, AnotherProgramTakingTheClipboardEndsTheWaitAndAPasteQueuedMeanwhileTakesItsText)
{
    Memo->SetText("start");
    Memo->SetSelStart(5);
    TOwner stopped("clipboard", "never pasted");
    ASSERT_TRUE(stopped.Ready());
    stopped.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    Memo->PasteFromClipboard();
    TOwner next("clipboard", " next");
    ASSERT_TRUE(next.Ready());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Memo->Text() == "start next"; }, Patience)) << Memo->Text();
    EXPECT_TRUE(PasteEnded());
}

// What the owner offers, and what lands in the memo (UTF-8 here).
struct TTargetCase {
    const char* Name;
    const char* Target;
    QByteArray Offered;
    std::string Pasted;
};

void PrintTo(const TTargetCase& value, std::ostream* os)
{
    *os << value.Name;
}

class X11PasteTargets : public X11Paste, public ::testing::WithParamInterface<TTargetCase> {};

TEST_P(X11PasteTargets, TheTextIsTakenInTheBestFormTheOwnerOffers)
{
    Memo->SetText("<>");
    Memo->SetSelStart(1);
    TOwner owner("clipboard", GetParam().Offered, GetParam().Target);
    ASSERT_TRUE(owner.Ready());
    Memo->PasteFromClipboard();
    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->Text(), "<" + GetParam().Pasted + ">");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11PasteTargets,
    ::testing::Values(TTargetCase{"Utf8", "UTF8_STRING", "жук\r\nbee", "жук\r\nbee"},
                      // STRING is Latin-1 by the protocol.
                      TTargetCase{"Latin1String", "STRING", "caf\xe9\nbar", "café\r\nbar"},
                      TTargetCase{"AsciiText", "TEXT", "plain", "plain"},
                      // No text in any form: nothing is pasted.
                      TTargetCase{"NoTextForm", "image/png", "\x89PNG", ""}),
    [](const ::testing::TestParamInfo<TTargetCase>& info) { return std::string(info.param.Name); });

// Who holds PRIMARY when the middle click pastes it, and what the memo holds
// after a middle click at position 4 of "abcdef".
enum class TPrimaryOwner { OurCopy, OurMemosSelection, AnotherProgram };
struct TMiddleClickCase {
    const char* Name;
    TPrimaryOwner Owner;
    std::string Text;
    int Caret;
};

void PrintTo(const TMiddleClickCase& value, std::ostream* os)
{
    *os << value.Name;
}

class X11PasteMiddleClick : public X11Paste, public ::testing::WithParamInterface<TMiddleClickCase> {};

TEST_P(X11PasteMiddleClick, PastesPrimaryAtThePointerAndAnnouncesTheCaretOnce)
{
    Memo->SetText("abcdef");
    Memo->SetSelStart(0);
    std::unique_ptr<TOwner> owner;
    switch (GetParam().Owner) {
    case TPrimaryOwner::OurCopy:
        TClipboard::SetPrimary("mid", Memo->Buffer().GetCodePage());
        break;
    case TPrimaryOwner::OurMemosSelection:
        // The selection is offered as it stands and read only when pasted.
        Memo->SetSelLength(2);
        break;
    case TPrimaryOwner::AnotherProgram:
        owner = std::make_unique<TOwner>("primary", "mid");
        ASSERT_TRUE(owner->Ready());
        break;
    }
    ASSERT_EQ(QGuiApplication::clipboard()->ownsSelection(), GetParam().Owner != TPrimaryOwner::AnotherProgram);
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    QPlatformAccessibility* accessibility = integration ? integration->accessibility() : nullptr;
    if (!accessibility)
        GTEST_SKIP() << "no platform accessibility to count the caret's announcements";
    CaretEvents = 0;
    QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(CountCaretEvents);
    accessibility->setActive(true);

    const QRect place = Memo->RectOfPos(4);
    QTest::mouseClick(Memo, Qt::MiddleButton, Qt::NoModifier, place.center());
    const bool ended = PasteEnded() && QTest::qWaitFor([&] { return Memo->Text() != "abcdef"; }, Patience);
    // Anything announced late would come in the meantime.
    QTest::qWait(50);
    accessibility->setActive(false);
    QAccessible::installUpdateHandler(previous);

    EXPECT_TRUE(ended);
    EXPECT_EQ(Memo->Text(), GetParam().Text);
    EXPECT_EQ(Memo->SelStart(), GetParam().Caret);
    EXPECT_EQ(CaretEvents, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, X11PasteMiddleClick,
    ::testing::Values(TMiddleClickCase{"OurCopy", TPrimaryOwner::OurCopy, "abcdmidef", 7},
                      TMiddleClickCase{"OurMemosSelection", TPrimaryOwner::OurMemosSelection, "abcdabef", 6},
                      TMiddleClickCase{"AnotherProgram", TPrimaryOwner::AnotherProgram, "abcdmidef", 7}),
    [](const ::testing::TestParamInfo<TMiddleClickCase>& info) { return std::string(info.param.Name); });

TEST_F(X11Paste, OurOwnClipboardIsPastedAtOnceWithoutAskingTheServer)
{
    Memo->SetText("start");
    Memo->SelectAll();
    TClipboard::SetAsText("own\r\ntext", Memo->Buffer().GetCodePage());
    ASSERT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
    Memo->PasteFromClipboard();
    EXPECT_FALSE(Busy());
    EXPECT_EQ(Memo->Text(), "own\r\ntext");
}

} // namespace
