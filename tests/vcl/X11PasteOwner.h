// What the tests of pasting on a real X server share: another program holding
// a selection, played by xclip (which can be stopped with SIGSTOP, resumed or
// killed while the memo waits) or by the fake owner of tests/tools (which
// answers as it is told, well or badly); whether the busy pointer is up; and
// the fixture with a memo in a shown, active window. These tests need the xcb
// platform; paste-on-x.sh runs them in a private Xvfb, and elsewhere they
// report themselves skipped.
#pragma once

#include "MemoWindow.h"

#include "vcl/X11Selection.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <sys/types.h>

namespace x11paste {

// Waits for what must happen; a fault that these waits catch lasts for good.
constexpr int Patience = 30000;

// Another program holding a selection.
class TOwner {
public:
    // xclip serving bytes as one target (and answering every target with it).
    TOwner(const char* selection, const QByteArray& bytes, const char* target = "UTF8_STRING")
    {
        Start(QStringLiteral("xclip"),
              {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
               QString::fromLatin1(selection), QStringLiteral("-t"), QString::fromLatin1(target)},
              bytes, std::string(selection) == "primary");
    }
    // The fake owner with its arguments (see tests/tools/X11FakeOwner.cpp).
    explicit TOwner(const QStringList& fakeArguments)
    {
        // What it says of arguments it does not understand is worth seeing.
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Start(QString::fromUtf8(REDAKTOR_FAKE_OWNER), fakeArguments, QByteArray(),
              fakeArguments.contains(QStringLiteral("--primary")));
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

    // One answer of the fake owner: asked for target, a property of type and
    // format holding bytes.
    static QString Answer(const char* target, const char* type, int format, const QByteArray& bytes)
    {
        return QStringLiteral("%1=%2:%3:%4")
            .arg(QString::fromLatin1(target), QString::fromLatin1(type), QString::number(format),
                 QString::fromLatin1(bytes.toHex()));
    }

private:
    void Start(const QString& program, const QStringList& arguments, const QByteArray& input, bool primary)
    {
        FProcess.start(program, arguments);
        if (!FProcess.waitForStarted())
            return;
        FProcess.write(input);
        FProcess.closeWriteChannel();
        QClipboard* clipboard = QGuiApplication::clipboard();
        // The owner has the selection once we have lost it and the server names an owner.
        FReady = QTest::qWaitFor(
            [&] {
                const bool ours = primary ? clipboard->ownsSelection() : clipboard->ownsClipboard();
                return !ours && TX11SelectionReader::HasOwner(primary);
            },
            Patience);
    }

    QProcess FProcess;
    bool FReady = false;
};

inline bool Busy()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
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
        ASSERT_TRUE(QFileInfo(QString::fromUtf8(REDAKTOR_FAKE_OWNER)).isExecutable())
            << "the fake owner is not built at " << REDAKTOR_FAKE_OWNER;
        Memo = NewMemoWindow(Window, "DejaVu Sans Mono", 600, 300);
        Window->show();
        QApplication::setActiveWindow(Window.get());
        Memo->setFocus();
        // No window manager hands out the focus here: Qt is told the window is
        // active, and the keys go to the memo directly.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    void TearDown() override
    {
        Window.reset();
        TX11SelectionReader::SetPatience(0, 0);
    }

    bool PasteEnded() { return QTest::qWaitFor([] { return !Busy(); }, Patience); }

    std::unique_ptr<QWidget> Window;
    TMemo* Memo = nullptr;
};

} // namespace x11paste
