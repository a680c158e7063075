// The file dialogs never open a file they list: the type and icon of each entry
// come from its name and mode. A folder holding a FIFO, a socket, a folder, a
// link to that folder, a dangling link and files with and without a telling
// name is watched with inotify while the provider is asked about every entry
// and while the open dialog lists the folder; any open of a listed file fails
// the test.
#include "vcl/Dialogs.h"
#include "vcl/FileIconProvider.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct TEntry {
    const char* Name;
    const char* Type;   // what the provider calls it
    bool Listed;        // shown by the dialog, which leaves out what is not a file or folder
};

// Every kind of entry a folder can hold. "notes" and "data" say nothing by their
// names, so a provider that sniffs contents would open them.
const std::vector<TEntry> Entries = {
    {"notes", "File", true},
    {"data", "File", true},
    {"archive.xyzzy", "xyzzy File", true},
    {"page.html", "HTML document", true},
    {"pipe", "Pipe", false},
    {"socket", "Socket", false},
    {"sub", "Folder", true},
    {"gone", "File", false},   // a symbolic link to nothing
    {"into", "Folder", true},  // a symbolic link to the folder "sub"
};

class TListedFolder {
public:
    TListedFolder()
    {
        if (!FDir.isValid())
            return;
        for (const char* name : {"notes", "data", "archive.xyzzy", "page.html"}) {
            QFile file(Path(name));
            if (!file.open(QIODevice::WriteOnly))
                return;
            file.write("<html><body>#!/bin/sh\nplain words\n</body></html>\n");
        }
        if (::mkfifo(Bytes("pipe").c_str(), 0600) != 0 || ::mkdir(Bytes("sub").c_str(), 0700) != 0
            || ::symlink("/nonexistent/target", Bytes("gone").c_str()) != 0
            || ::symlink("sub", Bytes("into").c_str()) != 0)
            return;
        FSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string socketPath = Bytes("socket");
        if (FSocket < 0 || socketPath.size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        FWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FWatch < 0 || ::inotify_add_watch(FWatch, FDir.path().toLocal8Bit().constData(), IN_OPEN) < 0)
            return;
        FReady = true;
    }

    ~TListedFolder()
    {
        if (FWatch >= 0)
            ::close(FWatch);
        if (FSocket >= 0)
            ::close(FSocket);
    }

    bool Ready() const { return FReady; }
    QString Folder() const { return FDir.path(); }
    QString Path(const char* name) const { return FDir.path() + QLatin1Char('/') + QLatin1String(name); }

    // The names of the entries opened since the last call. Opens of folders
    // (the listing reads the folder itself) do not count.
    std::vector<std::string> OpenedFiles()
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t length = ::read(FWatch, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    names.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    std::string Bytes(const char* name) const { return QFile::encodeName(Path(name)).toStdString(); }

    QTemporaryDir FDir;
    int FSocket = -1;
    int FWatch = -1;
    bool FReady = false;
};

TEST(FileIconProvider, NamesEachKindOfEntryWithoutOpeningAny)
{
    TListedFolder folder;
    ASSERT_TRUE(folder.Ready()) << "could not make the folder: " << std::strerror(errno);
    TFileIconProvider provider;
    for (const TEntry& entry : Entries) {
        const QFileInfo info(folder.Path(entry.Name));
        EXPECT_EQ(provider.type(info).toStdString(), entry.Type) << entry.Name;
        // Qt's own provider reads the file here too, for the icon of its type.
        provider.icon(info);
    }
    EXPECT_EQ(provider.type(QFileInfo(QStringLiteral("/dev/null"))), QStringLiteral("Character Device"));
    EXPECT_EQ(folder.OpenedFiles(), std::vector<std::string>{});
}

TEST(FileIconProvider, TheOpenDialogListsAFolderWithoutOpeningAnyFileInIt)
{
    TListedFolder folder;
    ASSERT_TRUE(folder.Ready()) << "could not make the folder: " << std::strerror(errno);
    TOpenDialog open;
    // The dialog opens in the folder of the name it offers.
    open.SetFileName(QFile::encodeName(folder.Path("notes")).toStdString());

    std::vector<std::string> expected, types;
    for (const TEntry& entry : Entries)
        if (entry.Listed)
            expected.push_back(std::string(entry.Name) + ": " + entry.Type);
    bool listed = false;
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = open.ActiveDialog();
        if (!dialog)
            return;
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (model) {
            // Listed and described: each row carries the type that the dialog's
            // model learnt from its provider, the step where Qt's own provider reads.
            const QModelIndex root = model->index(folder.Folder());
            listed = QTest::qWaitFor([&] {
                if (model->rowCount(root) != static_cast<int>(expected.size()))
                    return false;
                for (int row = 0; row < model->rowCount(root); ++row)
                    if (model->type(model->index(row, 0, root)).isEmpty())
                        return false;
                return true;
            }, 10000);
            for (const TEntry& entry : Entries)
                if (const QModelIndex index = model->index(folder.Path(entry.Name)); index.isValid()
                    && index.parent() == root)
                    types.push_back(std::string(entry.Name) + ": " + model->type(index).toStdString());
        }
        dialog->reject();
    });
    open.Execute();

    EXPECT_TRUE(listed) << "the dialog did not list the folder";
    EXPECT_EQ(types, expected);
    EXPECT_EQ(folder.OpenedFiles(), std::vector<std::string>{});
}

// What Qt says on its message handler while a test runs: a null icon anywhere
// in a dialog shows up there as "QPixmap::scaleWidth: Pixmap is a null pixmap".
class TQtMessages {
public:
    TQtMessages() : FPrevious(qInstallMessageHandler(&TQtMessages::Handle)) { Seen().clear(); }
    ~TQtMessages() { qInstallMessageHandler(FPrevious); }
    // The messages that mention what.
    std::vector<std::string> About(const std::string& what) const
    {
        std::vector<std::string> found;
        for (const std::string& message : Seen())
            if (message.find(what) != std::string::npos)
                found.push_back(message);
        return found;
    }

private:
    static std::vector<std::string>& Seen()
    {
        static std::vector<std::string> seen;
        return seen;
    }
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        Seen().push_back(message.toStdString());
    }
    QtMessageHandler FPrevious;
};

TEST(FileIconProvider, GivesAnIconForEveryKindWithoutAnIconTheme)
{
    TListedFolder folder;
    ASSERT_TRUE(folder.Ready()) << "could not make the folder: " << std::strerror(errno);
    TFileIconProvider provider;
    for (const auto type : {QAbstractFileIconProvider::Computer, QAbstractFileIconProvider::Desktop,
                            QAbstractFileIconProvider::Trashcan, QAbstractFileIconProvider::Network,
                            QAbstractFileIconProvider::Drive, QAbstractFileIconProvider::Folder,
                            QAbstractFileIconProvider::File})
        EXPECT_FALSE(provider.icon(type).isNull()) << "icon type " << type;
    for (const TEntry& entry : Entries)
        EXPECT_FALSE(provider.icon(QFileInfo(folder.Path(entry.Name))).isNull()) << entry.Name;
}

TEST(FileIconProvider, TheFileDialogsShowNoNullPicture)
{
    TListedFolder folder;
    ASSERT_TRUE(folder.Ready()) << "could not make the folder: " << std::strerror(errno);
    TOpenDialog open;
    TSaveDialog save;
    for (TOpenDialog* dialog : std::initializer_list<TOpenDialog*>{&open, &save}) {
        dialog->SetFileName(QFile::encodeName(folder.Path("notes")).toStdString());
        TQtMessages messages;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            if (QFileDialog* window = dialog->ActiveDialog()) {
                shown = window->isVisible();
                // Long enough for the listing and the side bar to be drawn.
                QTest::qWait(200);
                window->reject();
            }
        });
        dialog->Execute();
        EXPECT_TRUE(shown);
        EXPECT_EQ(messages.About("null"), std::vector<std::string>{});
    }
}

} // namespace
