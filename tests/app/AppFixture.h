// Shared scaffolding of the command tests: the real main window built by the
// application object, a scratch folder, file bytes, and drivers that answer the
// modal file dialogs and dismiss the message boxes a command opens.
#pragma once

#include "app/Unit4.h"
#include "vcl/Dispatch.h"
#include "vcl/Forms.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QItemSelectionModel>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace apptest {

using THandler = void (TForm1::*)(TObject*);

// Runs a handler of the main window the way a menu item or picture button does:
// through the single dispatch point, so that a failure shows the error box.
inline void RunHandler(THandler handler, TObject* sender = nullptr)
{
    DispatchEvent([handler](TObject* s) { (Form1->*handler)(s); }, sender);
}

// Each test gets a fresh application object and main window, as the program has
// at start; the window is not shown yet.
class TAppFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FApplication = std::make_unique<TApplication>(FArgc, FArgv);
        Application->Initialize();
        Form1 = nullptr;
        Application->CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
    }

    void TearDown() override
    {
        FApplication.reset();
        Form1 = nullptr;
    }

    int FArgc = 1;
    char FName[16] = "app_tests";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<TApplication> FApplication;
};

// The same with the window shown and active, as the user first sees it.
class TAppTest : public TAppFormTest {
protected:
    void SetUp() override
    {
        TAppFormTest::SetUp();
        if (HasFatalFailure())
            return;
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    }
};

// A folder of its own under /tmp, removed with everything in it at the end.
class TScratchFolder {
public:
    TScratchFolder()
    {
        char pattern[] = "/tmp/redaktor-apptests-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            throw std::runtime_error("mkdtemp failed");
        FPath = made;
    }
    ~TScratchFolder()
    {
        // Folders made read-only by a test must be writable again to be emptied.
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(FPath, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_directory(error) && !it->is_symlink(error))
                ::chmod(it->path().c_str(), 0700);
        ::chmod(FPath.c_str(), 0700);
        std::filesystem::remove_all(FPath, error);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The bytes of a file, or nothing when it cannot be read.
inline std::optional<std::string> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// A message box as the user saw it.
struct TSeenBox {
    std::string Text;
    std::string Title;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// While it lives, every message box that appears is recorded and dismissed with
// its OK button (or closed when it has none), so that a command that shows one
// comes back instead of waiting for a user.
class TMessageBoxWatcher {
public:
    TMessageBoxWatcher()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }

    const std::vector<TSeenBox>& Seen() const { return FSeen; }
    // The texts, which is what most checks compare.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const TSeenBox& box : FSeen)
            texts.push_back(box.Text);
        return texts;
    }

private:
    void Poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            FSeen.push_back({box->text().toStdString(), box->windowTitle().toStdString(), box->icon()});
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        }
    }

    QTimer FTimer;
    std::vector<TSeenBox> FSeen;
};

// How to answer a file dialog.
struct TFileAnswer {
    enum TButton { Ok, Cancel, ForcedOk };
    TFileAnswer(QString typed = {}, QString folder = {}, TButton button = Ok)
        : Typed(std::move(typed)), Folder(std::move(folder)), Button(button)
    {
    }
    // What is typed into the file name field: a full path, or a name relative to
    // Folder when that is set.
    QString Typed;
    QString Folder;
    // Ok presses the dialog's OK as the user would; ForcedOk ends the dialog as
    // accepted whatever the field holds, as a dialog that returns any name would
    // (the widget dialog enters a folder instead of returning it).
    TButton Button = Ok;
    // Runs right after the dialog has accepted, before the command goes on.
    std::function<void()> AfterOk;
};

// What the dialog showed and did.
struct TFileDialogSeen {
    bool Shown = false;
    QFileDialog::AcceptMode Mode = QFileDialog::AcceptOpen;
    QString OfferedField;       // the file name field when the dialog came up
    QString OfferedFile;        // the name the dialog would return as it came up
    bool Refused = false;       // OK was pressed and the dialog stayed open
};

// Runs command, answering the first Execute of dialog as told. A dialog that
// refuses OK is cancelled so the command still returns.
inline TFileDialogSeen RunWithFileDialog(TOpenDialog* dialog, const TFileAnswer& answer,
                                         const std::function<void()>& command)
{
    TFileDialogSeen seen;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Through QDialog: the file dialog's own accept and done are protected.
        QDialog* fileDialog = dialog->ActiveDialog();
        if (!fileDialog || !fileDialog->isVisible())
            return;
        timer.stop();
        seen.Shown = true;
        seen.Mode = dialog->ActiveDialog()->acceptMode();
        auto* field = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field) {
            ADD_FAILURE() << "the file dialog has no file name field";
            fileDialog->reject();
            return;
        }
        seen.OfferedField = field->text();
        seen.OfferedFile = dialog->ActiveDialog()->selectedFiles().value(0);
        if (!answer.Folder.isEmpty())
            dialog->ActiveDialog()->setDirectory(answer.Folder);
        // Typing into the focused field drops the selection made for the offered
        // name; the field has no focus here, so that selection is dropped first,
        // or the dialog would return the offered name instead of the typed one.
        if (auto* list = fileDialog->findChild<QAbstractItemView*>(QStringLiteral("listView")))
            list->selectionModel()->clear();
        field->setText(answer.Typed);
        switch (answer.Button) {
        case TFileAnswer::Cancel:
            fileDialog->reject();
            return;
        case TFileAnswer::ForcedOk:
            fileDialog->done(QDialog::Accepted);
            break;
        case TFileAnswer::Ok:
            fileDialog->accept();
            if (fileDialog->isVisible()) {
                seen.Refused = true;
                fileDialog->reject();
                return;
            }
            break;
        }
        if (answer.AfterOk)
            answer.AfterOk();
    });
    timer.start();
    command();
    return seen;
}

// The editing area's state that a failed command must leave alone.
struct TAreaState {
    std::string Text;
    int SelStart = 0;
    int SelLength = 0;
    bool operator==(const TAreaState&) const = default;
};

inline TAreaState StateOf(TMemo* memo)
{
    return {memo->Text(), memo->SelStart(), memo->SelLength()};
}

inline std::ostream& operator<<(std::ostream& out, const TAreaState& state)
{
    return out << "{\"" << state.Text << "\", " << state.SelStart << ", " << state.SelLength << "}";
}

} // namespace apptest
