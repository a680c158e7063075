// The file commands through the real main window: Open and Save As through both
// of their handlers with the file dialogs answered, what a text file becomes in
// the editing area and back, what each dialog offers next time, Cancel, Exit, and
// one table of the ways a load or a save can fail, each with its error box, the
// editing area left alone and the file's bytes afterwards.
#include "AppFixture.h"
#include "../ChildFileHolder.h"

#include "vcl/Messages.h"

#include <QDir>

#include <cctype>
#include <filesystem>
#include <memory>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace apptest;

// The editing area before every command: a text with an undo record (the typed
// "XY") and a selection, so that each of the three can be seen to survive.
const std::string BaseText = "before\r\nthe command";

void PrepareArea(TMemo* memo, const std::string& base = BaseText)
{
    memo->SetText(base);
    memo->SetSelStart(6);
    QTest::keyClicks(memo, "XY");
    memo->SetSelStart(0);
    memo->SetSelLength(3);
}

std::string Typed(const std::string& base = BaseText)
{
    return base.substr(0, 6) + "XY" + base.substr(6);
}

// The area as PrepareArea left it, its undo record included: Undo must take out
// exactly the typed "XY".
void ExpectAreaAsPrepared(TMemo* memo, const std::string& base, const std::string& what)
{
    EXPECT_EQ(StateOf(memo), (TAreaState{Typed(base), 0, 3})) << what;
    memo->Perform(WM_UNDO);
    EXPECT_EQ(memo->Text(), base) << what << ": the undo record was lost";
}

QString Q(const std::string& path)
{
    return QString::fromStdString(path);
}

struct TCommandPair {
    const char* Names;
    THandler Open;
    THandler Save;
};

const TCommandPair CommandPairs[] = {
    {"menu items", &TForm1::Open1Click, &TForm1::SaveAs1Click},
    {"picture buttons", &TForm1::Image1Click, &TForm1::Image2Click},
};

class FileCommandsTest : public TAppTest {
protected:
    // Opens path through a handler; returns the texts of the boxes it showed.
    std::vector<std::string> Open(const std::string& path, THandler handler = &TForm1::Open1Click)
    {
        TMessageBoxWatcher boxes;
        const TFileDialogSeen seen = RunWithFileDialog(Form1->OpenDialog1, {Q(path)}, [&] { RunHandler(handler); });
        EXPECT_TRUE(seen.Shown);
        EXPECT_FALSE(seen.Refused);
        EXPECT_EQ(seen.Mode, QFileDialog::AcceptOpen);
        return boxes.Texts();
    }
    std::vector<std::string> SaveAs(const std::string& path, THandler handler = &TForm1::SaveAs1Click)
    {
        TMessageBoxWatcher boxes;
        const TFileDialogSeen seen = RunWithFileDialog(Form1->SaveDialog1, {Q(path)}, [&] { RunHandler(handler); });
        EXPECT_TRUE(seen.Shown);
        EXPECT_FALSE(seen.Refused);
        EXPECT_EQ(seen.Mode, QFileDialog::AcceptSave);
        return boxes.Texts();
    }

    TScratchFolder FFolder;
    const std::vector<std::string> NoBox;
};

struct TRoundTrip {
    const char* What;
    std::string File;
    std::string Shown;   // the editing area's text after Open
    std::string Saved;   // the bytes Save As writes from it
};

TEST_F(FileCommandsTest, OpenShowsEveryLineBreakAsCrLfAndSaveAsWritesTheTextBack)
{
    using namespace std::string_literals;
    const TRoundTrip cases[] = {
        // Two lone LFs become two CR LFs: the saved file is two bytes longer.
        {"lone LF breaks", "one\ntwo\nthree", "one\r\ntwo\r\nthree", "one\r\ntwo\r\nthree"},
        {"a final break is kept, exactly one", "a\r\nb\r\n", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"no final break gets none", "a\r\nb", "a\r\nb", "a\r\nb"},
        {"lone CR breaks", "a\rb\r", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb", "a\r\n\r\nb"},
        {"CR CR LF is two breaks", "a\r\r\nb", "a\r\n\r\nb", "a\r\n\r\nb"},
        {"CR LF LF is two breaks", "a\r\n\nb", "a\r\n\r\nb", "a\r\n\r\nb"},
        {"an empty file empties the area and saves as 0 bytes", "", "", ""},
        {"a zero byte ends the text", "shown\nhere\0hidden\nline"s, "shown\r\nhere", "shown\r\nhere"},
        {"invalid UTF-8 comes back byte for byte", "caf\xc3\r\n\xff\xfe\x80 end\xe2\x82", "caf\xc3\r\n\xff\xfe\x80 end\xe2\x82",
         "caf\xc3\r\n\xff\xfe\x80 end\xe2\x82"},
        {"UTF-8 text", "\xd0\x9f\xd1\x80\xd0\xb8\n\xd0\xbc\xd0\xb8\xd1\x80", "\xd0\x9f\xd1\x80\xd0\xb8\r\n\xd0\xbc\xd0\xb8\xd1\x80",
         "\xd0\x9f\xd1\x80\xd0\xb8\r\n\xd0\xbc\xd0\xb8\xd1\x80"},
    };
    ASSERT_EQ(cases[0].Saved.size(), cases[0].File.size() + 2);
    for (const TCommandPair& pair : CommandPairs) {
        for (const TRoundTrip& c : cases) {
            const std::string what = std::string(c.What) + " through the " + pair.Names;
            const std::string source = FFolder / "source.txt";
            const std::string target = FFolder / "saved.txt";
            WriteBytes(source, c.File);
            std::remove(target.c_str());
            Form1->Memo1->SetText("previous text");

            EXPECT_EQ(Open(source, pair.Open), NoBox) << what;
            EXPECT_EQ(Form1->Memo1->Text(), c.Shown) << what;
            EXPECT_EQ(SaveAs(target, pair.Save), NoBox) << what;
            EXPECT_EQ(ReadBytes(target), c.Saved) << what;
            // Saving leaves the area as it was, and opening never writes.
            EXPECT_EQ(Form1->Memo1->Text(), c.Shown) << what;
            EXPECT_EQ(ReadBytes(source), c.File) << what;
        }
    }
}

TEST_F(FileCommandsTest, OpeningTheSameUnchangedFileKeepsUndoAndAnotherFileEmptiesIt)
{
    const std::string same = FFolder / "same.txt";
    const std::string other = FFolder / "other.txt";
    WriteBytes(same, "hello world");
    WriteBytes(other, "other text");

    ASSERT_EQ(Open(same), NoBox);
    Form1->Memo1->SetSelStart(11);
    QTest::keyClicks(Form1->Memo1, "!");
    Form1->Memo1->Perform(WM_UNDO);
    // The text equals the file again, and the record now holds the "!" to redo.
    ASSERT_EQ(Form1->Memo1->Text(), "hello world");
    const TAreaState before = StateOf(Form1->Memo1);

    EXPECT_EQ(Open(same, &TForm1::Image1Click), NoBox);
    EXPECT_EQ(StateOf(Form1->Memo1), before);
    Form1->Memo1->Perform(WM_UNDO);
    EXPECT_EQ(Form1->Memo1->Text(), "hello world!") << "reopening the unchanged file lost the undo record";

    EXPECT_EQ(Open(other), NoBox);
    EXPECT_EQ(Form1->Memo1->Text(), "other text");
    Form1->Memo1->Perform(WM_UNDO);
    RunHandler(&TForm1::Undo1Click);
    EXPECT_EQ(Form1->Memo1->Text(), "other text") << "Undo after loading another file changed the text";
}

TEST_F(FileCommandsTest, SaveAsReplacesAnExistingFileWithoutAskingAnything)
{
    const std::string target = FFolder / "existing.txt";
    WriteBytes(target, "an old content that is longer than the new one");
    Form1->Memo1->SetText("new");
    for (const TCommandPair& pair : CommandPairs) {
        EXPECT_EQ(SaveAs(target, pair.Save), NoBox) << pair.Names;
        EXPECT_EQ(ReadBytes(target), "new") << pair.Names;
    }
}

TEST_F(FileCommandsTest, ANameTypedWithoutExtensionCreatesAFileOfExactlyThatName)
{
    const std::string folder = FFolder / "out";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    Form1->Memo1->SetText("line one\r\nline two");
    TMessageBoxWatcher boxes;
    const TFileDialogSeen seen = RunWithFileDialog(Form1->SaveDialog1, {QStringLiteral("notes"), Q(folder)},
                                                   [] { RunHandler(&TForm1::SaveAs1Click); });
    ASSERT_TRUE(seen.Shown);
    EXPECT_EQ(boxes.Texts(), NoBox);
    EXPECT_EQ(QDir(Q(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("notes")});
    EXPECT_EQ(ReadBytes(folder + "/notes"), "line one\r\nline two");
    EXPECT_EQ(Form1->SaveDialog1->FileName(), folder + "/notes");
}

TEST_F(FileCommandsTest, EachDialogOffersTheNameItReturnedLastTimeAndNeverTheOthers)
{
    const std::string opened = FFolder / "opened.txt";
    const std::string saved = FFolder / "saved.txt";
    WriteBytes(opened, "text");

    TFileDialogSeen first = RunWithFileDialog(Form1->OpenDialog1, {Q(opened)}, [] { RunHandler(&TForm1::Open1Click); });
    EXPECT_EQ(first.OfferedField, QString()) << "the open dialog's first use offers no name";
    first = RunWithFileDialog(Form1->SaveDialog1, {Q(saved)}, [] { RunHandler(&TForm1::SaveAs1Click); });
    EXPECT_EQ(first.OfferedField, QString()) << "the save dialog's first use offers no name";

    // The picture buttons use the same two dialogs, and a cancelled use changes
    // nothing of what they offer.
    for (THandler open : {&TForm1::Image1Click, &TForm1::Open1Click}) {
        const TFileDialogSeen again = RunWithFileDialog(
            Form1->OpenDialog1, {Q(FFolder / "typed but cancelled"), {}, TFileAnswer::Cancel}, [&] { RunHandler(open); });
        EXPECT_EQ(again.OfferedFile, Q(opened));
        EXPECT_EQ(again.OfferedField, QStringLiteral("opened.txt"));
    }
    for (THandler save : {&TForm1::Image2Click, &TForm1::SaveAs1Click}) {
        const TFileDialogSeen again = RunWithFileDialog(
            Form1->SaveDialog1, {Q(FFolder / "typed but cancelled"), {}, TFileAnswer::Cancel}, [&] { RunHandler(save); });
        EXPECT_EQ(again.OfferedFile, Q(saved));
        EXPECT_EQ(again.OfferedField, QStringLiteral("saved.txt"));
    }
}

TEST_F(FileCommandsTest, CancelInEitherDialogChangesNothing)
{
    const std::string existing = FFolder / "existing.txt";
    const std::string fresh = FFolder / "fresh.txt";
    WriteBytes(existing, "untouched");
    const struct {
        const char* Handler;
        THandler Command;
        TOpenDialog* Dialog;
    } cases[] = {
        {"Open1Click", &TForm1::Open1Click, Form1->OpenDialog1},
        {"Image1Click", &TForm1::Image1Click, Form1->OpenDialog1},
        {"SaveAs1Click", &TForm1::SaveAs1Click, Form1->SaveDialog1},
        {"Image2Click", &TForm1::Image2Click, Form1->SaveDialog1},
    };
    for (const auto& c : cases) {
        for (const std::string& chosen : {existing, fresh}) {
            PrepareArea(Form1->Memo1);
            TMessageBoxWatcher boxes;
            const TFileDialogSeen seen =
                RunWithFileDialog(c.Dialog, {Q(chosen), {}, TFileAnswer::Cancel}, [&] { RunHandler(c.Command); });
            const std::string what = std::string(c.Handler) + " cancelled on " + chosen;
            EXPECT_TRUE(seen.Shown) << what;
            EXPECT_EQ(boxes.Texts(), NoBox) << what;
            EXPECT_EQ(c.Dialog->FileName(), "") << what;
            EXPECT_EQ(ReadBytes(existing), "untouched") << what;
            EXPECT_FALSE(Exists(fresh)) << what;
            ExpectAreaAsPrepared(Form1->Memo1, BaseText, what);
        }
    }
}

TEST_F(FileCommandsTest, OkOnAFolderInTheOpenDialogEntersItInsteadOfReturningIt)
{
    PrepareArea(Form1->Memo1);
    TMessageBoxWatcher boxes;
    const TFileDialogSeen seen =
        RunWithFileDialog(Form1->OpenDialog1, {Q(FFolder.Path())}, [] { RunHandler(&TForm1::Open1Click); });
    EXPECT_TRUE(seen.Refused);
    EXPECT_EQ(boxes.Texts(), NoBox);
    ExpectAreaAsPrepared(Form1->Memo1, BaseText, "a folder in the open dialog");
}

TEST_F(FileCommandsTest, ExitEndsTheProgramAtOnceAndTheEditsAreLost)
{
    PrepareArea(Form1->Memo1);
    TMessageBoxWatcher boxes;
    RunHandler(&TForm1::Exit1Click);
    EXPECT_EQ(boxes.Texts(), NoBox);
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_TRUE(Application->Terminated());
}

// --- The fault table -----------------------------------------------------------

// The output of a shell command, or nullopt when it failed.
std::optional<std::string> CommandOutput(const std::string& command)
{
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    return ::pclose(pipe) == 0 ? std::optional<std::string>(output) : std::nullopt;
}

// A small tmpfs (64 KiB unless told otherwise) mounted on a folder and filled up,
// unmounted when destroyed.
class TFullTmpfs {
public:
    explicit TFullTmpfs(const std::string& folder, const char* options = "size=64k") : FFolder(folder)
    {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0) {
            // Root without the right to mount (a container, say) is a reason to
            // skip; any other failure is one of the test.
            if (errno == EPERM)
                FWhy = "mounting a tmpfs needs CAP_SYS_ADMIN, which this root process lacks";
            else
                ADD_FAILURE() << "mount -t tmpfs failed: " << std::strerror(errno);
            return;
        }
        FMounted = true;
    }
    // Fills what is left, after the files that must be there were written.
    bool Fill()
    {
        const int fd = ::open((FFolder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string chunk(4096, 'f');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        while (::write(fd, "f", 1) > 0) {
        }
        ::close(fd);
        return full;
    }
    ~TFullTmpfs()
    {
        if (FMounted)
            ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }
    // Why it was not mounted, when that is a reason to skip the row.
    const std::string& Why() const { return FWhy; }

private:
    std::string FFolder;
    bool FMounted = false;
    std::string FWhy;
};

enum TCommand { OpenCommand, SaveCommand };

// One row made ready: the name the dialog returns and what must follow.
struct TFaultCase {
    std::string Chosen;                    // full path, or a name relative to Folder
    std::string Folder;
    bool ForceOk = false;                  // the dialog returns the name whatever it is
    std::function<void()> AfterOk;         // right after the dialog accepted
    std::string Message;                   // the error box's text, "" for none
    std::optional<std::string> Loaded;     // an Open that loads: the area's text then
    std::string Base = BaseText;           // the area's text before the command
    std::string Watched;                   // a file whose bytes are checked afterwards
    std::optional<std::string> BytesAfter; // nullopt: the file must not exist
    std::function<void()> Check;           // anything more the row needs checked
    std::shared_ptr<void> Hold;            // kept alive while the command runs
    std::string Skip;                      // why the row cannot run here
};

// A full tmpfs for a row to save onto, mounted on folder (made here); or none,
// with the row's Skip saying why it cannot be had here.
std::shared_ptr<TFullTmpfs> MountFullTmpfs(TFaultCase& c, const std::string& folder,
                                           const char* options = "size=64k")
{
    if (::geteuid() != 0) {
        c.Skip = "mounting a tmpfs needs root";
        return nullptr;
    }
    ::mkdir(folder.c_str(), 0700);
    auto disk = std::make_shared<TFullTmpfs>(folder, options);
    if (!disk->Mounted()) {
        c.Skip = disk->Why().empty() ? "the tmpfs was not mounted" : disk->Why();
        return nullptr;
    }
    return disk;
}

struct TFaultRow {
    const char* Situation;
    TCommand Command;
    bool Unprivileged;                     // needs a user for whom permissions count
    std::function<TFaultCase(const TScratchFolder&)> Prepare;
    // For an unprivileged row: what root makes ready first, in a folder that the
    // row then finds through RootPrepared().
    std::function<void(const std::string& folder)> AsRoot = {};
};

// The folder that root made ready for this row (see TFaultRow::AsRoot), or "" when
// no root ran first.
std::string RootPrepared()
{
    const char* folder = std::getenv("REDAKTOR_FAULT_ROOT_FOLDER");
    return folder ? folder : "";
}

std::string OpenFailure(const std::string& path, const std::string& why)
{
    return "Cannot open file \"" + path + "\". " + why + ".";
}

std::string CreateFailure(const std::string& path, const std::string& why)
{
    return "Cannot create file \"" + path + "\". " + why + ".";
}

const char* const InUse = "The file is in use by another program";

// A text the editing area holds after the command when it was saved.
std::string SavedText(const std::string& base = BaseText)
{
    return Typed(base);
}

const std::vector<TFaultRow>& FaultRows()
{
    static const std::vector<TFaultRow> rows = {
        {"a name that does not exist", OpenCommand, false, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = "missing.txt";
             c.Folder = f.Path();
             c.Message = OpenFailure(f / "missing.txt", "No such file or directory");
             c.Watched = f / "missing.txt";
             return c;
         }},
        {"a folder returned as the file to open", OpenCommand, false, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "folder";
             ::mkdir(c.Chosen.c_str(), 0700);
             c.ForceOk = true;
             c.Message = OpenFailure(c.Chosen, "Is a directory");
             return c;
         }},
        {"a file without read permission", OpenCommand, true, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "secret.txt";
             WriteBytes(c.Chosen, "secret");
             ::chmod(c.Chosen.c_str(), 0200);
             c.Message = OpenFailure(c.Chosen, "Permission denied");
             c.Check = [path = c.Chosen] {
                 ::chmod(path.c_str(), 0600);
                 EXPECT_EQ(ReadBytes(path), "secret");
             };
             return c;
         }},
        // What is not a regular file has no end to read to; it is refused at once.
        {"a FIFO with no writer is refused at once", OpenCommand, false, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "fifo";
             ::mkfifo(c.Chosen.c_str(), 0600);
             c.Message = OpenFailure(c.Chosen, "Not a regular file");
             return c;
         }},
        {"/dev/zero is refused, not read forever", OpenCommand, false, [](const TScratchFolder&) {
             TFaultCase c;
             c.Chosen = "/dev/zero";
             c.Message = OpenFailure(c.Chosen, "Not a regular file");
             return c;
         }},
        {"a binary file with zero bytes shows what comes before the first", OpenCommand, false,
         [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "program.bin";
             WriteBytes(c.Chosen, std::string("MZ\x90\x01\r\x00\x03\x00\x00\x00\xff\xff", 12));
             c.Loaded = "MZ\x90\x01\r\n";
             c.Watched = c.Chosen;
             c.BytesAfter = std::string("MZ\x90\x01\r\x00\x03\x00\x00\x00\xff\xff", 12);
             return c;
         }},
        {"invalid UTF-8 loads unchanged", OpenCommand, false, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "latin1.txt";
             WriteBytes(c.Chosen, "caf\xe9 na\xefve \xc3(\xa0\xa1");
             c.Loaded = "caf\xe9 na\xefve \xc3(\xa0\xa1";
             return c;
         }},
        // The real form's editing area has the full capacity; for this row Memo1 is
        // swapped for an editing area of 32 bytes, which the real handler then uses.
        {"a file over the editing area's capacity", OpenCommand, false, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "large.txt";
             WriteBytes(c.Chosen, std::string(33, 'L'));
             c.Message = "Text exceeds memo capacity.";
             TMemo* real = Form1->Memo1;
             auto* small = new TMemo(real->parentWidget(), 32);
             small->setGeometry(real->geometry());
             small->show();
             Form1->Memo1 = small;
             c.Hold = std::shared_ptr<void>(small, [real](void* memo) {
                 Form1->Memo1 = real;
                 delete static_cast<TMemo*>(memo);
             });
             return c;
         }},
        {"a file locked by another program", OpenCommand, false, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "locked.txt";
             WriteBytes(c.Chosen, "locked");
             auto lock = std::make_shared<TLockHolder>(c.Chosen, LOCK_EX, O_RDWR);
             EXPECT_TRUE(lock->Locked()) << "the helper process could not take the lock";
             c.Hold = lock;
             c.Message = OpenFailure(c.Chosen, InUse);
             return c;
         }},
        {"a file another program has open for writing without a lock", OpenCommand, false,
         [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "written.txt";
             WriteBytes(c.Chosen, "being written");
             auto writer = std::make_shared<TUnlockedWriter>(c.Chosen);
             EXPECT_TRUE(writer->Open()) << "the helper process could not open the file";
             c.Hold = writer;
             c.Message = OpenFailure(c.Chosen, InUse);
             return c;
         }},
        {"a file removed between the dialog and the read", OpenCommand, false, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "vanishing.txt";
             WriteBytes(c.Chosen, "here while the dialog is up");
             c.AfterOk = [path = c.Chosen] { std::remove(path.c_str()); };
             c.Message = OpenFailure(c.Chosen, "No such file or directory");
             return c;
         }},
        {"saving into a missing folder", SaveCommand, false, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "no such folder/file.txt";
             c.Message = CreateFailure(c.Chosen, "No such file or directory");
             c.Watched = c.Chosen;
             return c;
         }},
        {"saving onto a folder returned as the file", SaveCommand, false, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "folder";
             ::mkdir(c.Chosen.c_str(), 0700);
             c.ForceOk = true;
             c.Message = CreateFailure(c.Chosen, "Is a directory");
             return c;
         }},
        // A group-writable file of another user: a copy could not be given to its
        // owner, so the file is written in place and keeps owner, group and mode.
        {"saving onto a group-writable file of another user keeps its owner", SaveCommand, true,
         [](const TScratchFolder&) {
             TFaultCase c;
             const std::string folder = RootPrepared();
             if (folder.empty()) {
                 c.Skip = "a file of another user can only be made by root";
                 return c;
             }
             c.Chosen = folder + "/theirs.txt";
             c.Watched = c.Chosen;
             c.BytesAfter = SavedText();
             c.Check = [folder, path = c.Chosen] {
                 struct stat info;
                 ASSERT_EQ(::stat(path.c_str(), &info), 0);
                 EXPECT_EQ(info.st_uid, 0u) << "the saver became the owner";
                 EXPECT_EQ(info.st_gid, 65534u);
                 EXPECT_EQ(info.st_mode & 07777, 0664u);
                 EXPECT_EQ(QDir(Q(folder)).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("theirs.txt")});
             };
             return c;
         },
         [](const std::string& folder) {
             ::mkdir(folder.c_str(), 0777);
             ::chmod(folder.c_str(), 0777);
             const std::string path = folder + "/theirs.txt";
             WriteBytes(path, "old content of another user");
             EXPECT_EQ(::chown(path.c_str(), 0, 65534), 0);
             EXPECT_EQ(::chmod(path.c_str(), 0664), 0);
         }},
        {"saving onto a read-only file", SaveCommand, true, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "readonly.txt";
             WriteBytes(c.Chosen, "old content");
             ::chmod(c.Chosen.c_str(), 0444);
             c.Message = CreateFailure(c.Chosen, "Permission denied");
             c.Watched = c.Chosen;
             c.BytesAfter = "old content";
             return c;
         }},
        {"saving a new file into a read-only folder", SaveCommand, true, [](const TScratchFolder& f) {
             TFaultCase c;
             const std::string folder = f / "readonly folder";
             ::mkdir(folder.c_str(), 0500);
             c.Chosen = folder + "/new.txt";
             c.Message = CreateFailure(c.Chosen, "Permission denied");
             c.Watched = c.Chosen;
             return c;
         }},
        // A folder that refuses a new entry cannot take a safe replacement, so a
        // writable file in it is written in place.
        {"saving onto a writable file in a read-only folder", SaveCommand, true, [](const TScratchFolder& f) {
             TFaultCase c;
             const std::string folder = f / "readonly folder";
             ::mkdir(folder.c_str(), 0700);
             c.Chosen = folder + "/writable.txt";
             WriteBytes(c.Chosen, "an old content longer than the new text");
             ::chmod(folder.c_str(), 0500);
             c.Watched = c.Chosen;
             c.BytesAfter = SavedText();
             return c;
         }},
        {"saving onto a file locked by another program", SaveCommand, false, [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "locked.txt";
             WriteBytes(c.Chosen, "old content");
             auto lock = std::make_shared<TLockHolder>(c.Chosen, LOCK_EX, O_RDWR);
             EXPECT_TRUE(lock->Locked()) << "the helper process could not take the lock";
             c.Hold = lock;
             c.Message = CreateFailure(c.Chosen, InUse);
             c.Watched = c.Chosen;
             c.BytesAfter = "old content";
             return c;
         }},
        {"saving onto /dev/full", SaveCommand, false, [](const TScratchFolder&) {
             TFaultCase c;
             c.Chosen = "/dev/full";
             c.Message = "Stream write error.";
             c.Check = [] {
                 struct stat info;
                 EXPECT_TRUE(::lstat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode));
             };
             return c;
         }},
        {"saving a larger text over a file on a full disk keeps the old content", SaveCommand, false,
         [](const TScratchFolder& f) {
             TFaultCase c;
             const std::string folder = f / "full disk";
             auto disk = MountFullTmpfs(c, folder);
             if (!disk)
                 return c;
             c.Chosen = folder + "/target.txt";
             WriteBytes(c.Chosen, "old content");
             EXPECT_TRUE(disk->Fill()) << "the tmpfs could not be filled";
             c.Hold = disk;
             c.Base = BaseText + std::string(8192, 'x');
             c.Message = "Stream write error.";
             c.Watched = c.Chosen;
             c.BytesAfter = "old content";
             c.Check = [folder] {
                 // Nothing of the failed attempt is left beside the file.
                 EXPECT_EQ(QDir(Q(folder)).entryList(QDir::Files | QDir::Hidden),
                           (QStringList{QStringLiteral("filler"), QStringLiteral("target.txt")}));
             };
             return c;
         }},
        // The copy has no room, but the new text fits in the blocks the old file
        // holds: it is written in place.
        {"saving a shorter text over a file on a full disk writes it in place", SaveCommand, false,
         [](const TScratchFolder& f) {
             TFaultCase c;
             const std::string folder = f / "full disk";
             auto disk = MountFullTmpfs(c, folder);
             if (!disk)
                 return c;
             c.Chosen = folder + "/target.txt";
             WriteBytes(c.Chosen, std::string(40000, 'o'));
             EXPECT_TRUE(disk->Fill()) << "the tmpfs could not be filled";
             c.Hold = disk;
             c.Base = BaseText + std::string(20000, 'x');
             c.Watched = c.Chosen;
             c.BytesAfter = SavedText(c.Base);
             c.Check = [folder] {
                 EXPECT_EQ(QDir(Q(folder)).entryList(QDir::Files | QDir::Hidden),
                           (QStringList{QStringLiteral("filler"), QStringLiteral("target.txt")}));
             };
             return c;
         }},
        {"saving onto a full disk with no free inode writes in place", SaveCommand, false,
         [](const TScratchFolder& f) {
             TFaultCase c;
             const std::string folder = f / "no inodes";
             // The folder itself and the target take the only two inodes.
             auto disk = MountFullTmpfs(c, folder, "size=1m,nr_inodes=2");
             if (!disk)
                 return c;
             c.Chosen = folder + "/target.txt";
             WriteBytes(c.Chosen, std::string(8000, 'o'));
             const int spare = ::open((folder + "/spare").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             EXPECT_LT(spare, 0) << "the tmpfs still has a free inode";
             if (spare >= 0)
                 ::close(spare);
             c.Hold = disk;
             c.Watched = c.Chosen;
             c.BytesAfter = SavedText();
             return c;
         }},
        {"saving keeps the file's extended attributes and ACL", SaveCommand, false, [](const TScratchFolder&) {
             TFaultCase c;
             // On the build's own file system, beside the test program.
             std::string pattern = std::filesystem::canonical("/proc/self/exe").parent_path() / "redaktor-acl-XXXXXX";
             if (!::mkdtemp(pattern.data())) {
                 ADD_FAILURE() << "cannot make a folder beside the test program";
                 return c;
             }
             const std::string folder = pattern;
             c.Hold = std::shared_ptr<void>(nullptr, [folder](void*) { std::filesystem::remove_all(folder); });
             c.Chosen = folder + "/kept.txt";
             WriteBytes(c.Chosen, "old content");
             if (!CommandOutput("setfattr -n user.origin -v scanner '" + c.Chosen + "' && setfacl -m u:65534:r '" +
                                c.Chosen + "' 2>&1")) {
                 c.Skip = "setfattr or setfacl could not set attributes beside the test program (attr and acl "
                          "packages, file system support)";
                 return c;
             }
             const std::string dump = "getfattr --absolute-names -d -m - '" + c.Chosen + "' 2>/dev/null";
             const std::optional<std::string> before = CommandOutput(dump);
             EXPECT_TRUE(before && before->find("user.origin") != std::string::npos);
             c.Watched = c.Chosen;
             c.BytesAfter = SavedText();
             c.Check = [dump, before] { EXPECT_EQ(CommandOutput(dump), before); };
             return c;
         }},
        {"saving through a link to a file that cannot be written gives the system's reason", SaveCommand, false,
         [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "version";
             (void)!::symlink("/proc/version", c.Chosen.c_str());
             c.Message = CreateFailure(c.Chosen, ::geteuid() == 0 ? "Input/output error" : "Permission denied");
             return c;
         }},
        {"saving onto a symbolic link writes its target and keeps the link", SaveCommand, false,
         [](const TScratchFolder& f) {
             TFaultCase c;
             const std::string real = f / "real.txt";
             WriteBytes(real, "old content");
             c.Chosen = f / "link.txt";
             (void)!::symlink("real.txt", c.Chosen.c_str());
             c.Watched = real;
             c.BytesAfter = SavedText();
             c.Check = [link = c.Chosen] {
                 struct stat info;
                 EXPECT_TRUE(::lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) << "the link was replaced";
             };
             return c;
         }},
        {"saving onto a hard-linked file writes it in place for both names", SaveCommand, false,
         [](const TScratchFolder& f) {
             TFaultCase c;
             c.Chosen = f / "first.txt";
             const std::string second = f / "second.txt";
             WriteBytes(c.Chosen, "old content");
             (void)!::link(c.Chosen.c_str(), second.c_str());
             c.Watched = second;
             c.BytesAfter = SavedText();
             c.Check = [first = c.Chosen, second] {
                 struct stat a, b;
                 ASSERT_EQ(::stat(first.c_str(), &a), 0);
                 ASSERT_EQ(::stat(second.c_str(), &b), 0);
                 EXPECT_EQ(a.st_ino, b.st_ino);
                 EXPECT_EQ(a.st_nlink, 2u);
             };
             return c;
         }},
        {"saving onto /dev/null", SaveCommand, false, [](const TScratchFolder&) {
             TFaultCase c;
             c.Chosen = "/dev/null";
             c.Check = [] {
                 struct stat info;
                 EXPECT_TRUE(::lstat("/dev/null", &info) == 0 && S_ISCHR(info.st_mode)) << "/dev/null was replaced";
             };
             return c;
         }},
    };
    return rows;
}

class FileFaultsTest : public TAppTest {
protected:
    // Runs one row in this process. Returns false when the row cannot run here.
    bool RunRow(const TFaultRow& row, std::string& skipped)
    {
        TScratchFolder folder;
        TFaultCase c = row.Prepare(folder);
        if (!c.Skip.empty()) {
            skipped = c.Skip;
            return false;
        }
        const std::string what = row.Situation;
        TMemo* memo = Form1->Memo1;
        PrepareArea(memo, c.Base);

        TFileAnswer answer;
        answer.Typed = Q(c.Chosen);
        answer.Folder = Q(c.Folder);
        answer.Button = c.ForceOk ? TFileAnswer::ForcedOk : TFileAnswer::Ok;
        answer.AfterOk = c.AfterOk;
        TOpenDialog* dialog = row.Command == OpenCommand ? Form1->OpenDialog1 : Form1->SaveDialog1;
        const THandler handler = row.Command == OpenCommand ? &TForm1::Open1Click : &TForm1::SaveAs1Click;

        std::vector<TSeenBox> boxes;
        {
            TMessageBoxWatcher watcher;
            const TFileDialogSeen seen = RunWithFileDialog(dialog, answer, [&] { RunHandler(handler); });
            EXPECT_TRUE(seen.Shown && !seen.Refused) << what << ": the dialog did not return the name";
            boxes = watcher.Seen();
        }
        if (c.Message.empty()) {
            EXPECT_TRUE(boxes.empty()) << what << ": unexpected box \"" << (boxes.empty() ? "" : boxes[0].Text) << "\"";
        } else {
            EXPECT_EQ(boxes.size(), 1u) << what;
        }
        if (!c.Message.empty() && !boxes.empty()) {
            EXPECT_EQ(boxes[0].Text, c.Message) << what;
            EXPECT_EQ(boxes[0].Title, Application->Title()) << what;
            EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical) << what;
        }

        if (c.Loaded) {
            EXPECT_EQ(memo->Text(), *c.Loaded) << what;
            memo->Perform(WM_UNDO);
            EXPECT_EQ(memo->Text(), *c.Loaded) << what << ": loading did not empty the undo record";
        } else {
            ExpectAreaAsPrepared(memo, c.Base, what);
        }
        if (!c.Watched.empty()) {
            EXPECT_EQ(ReadBytes(c.Watched), c.BytesAfter) << what;
        }
        if (c.Check)
            c.Check();
        return true;
    }

    // Runs one row as the user nobody, in a fresh run of this test program so that
    // Qt starts anew there; the child writes its marker only when the row passed.
    // The program is run from a copy in a folder nobody can reach, since the build
    // may lie under a folder that only its owner can enter.
    void RunRowUnprivileged(std::size_t index)
    {
        TScratchFolder shared;
        ASSERT_EQ(::chmod(shared.Path().c_str(), 0777), 0);
        const std::string marker = shared / "passed";
        const std::string exe = UnprivilegedCopy();
        ASSERT_FALSE(exe.empty()) << "could not copy the test program where uid 65534 can run it";
        const std::string rootFolder = shared / "made by root";
        if (FaultRows()[index].AsRoot)
            FaultRows()[index].AsRoot(rootFolder);

        std::vector<std::string> args = {exe, "--gtest_filter=FileFaultsTest.DISABLED_OneRowAsAnUnprivilegedUser",
                                         "--gtest_also_run_disabled_tests", "--gtest_brief=1"};
        std::vector<std::string> env;
        // The child runs the one test it is given: a share of the tests handed to
        // this process (GoogleTest's sharding) is not its to take.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "HOME=", 5) != 0 &&
                std::strncmp(*e, "GTEST_", 6) != 0)
                env.emplace_back(*e);
        env.push_back("HOME=" + shared.Path());
        env.push_back("REDAKTOR_FAULT_ROW=" + std::to_string(index));
        env.push_back("REDAKTOR_FAULT_MARKER=" + marker);
        if (FaultRows()[index].AsRoot)
            env.push_back("REDAKTOR_FAULT_ROOT_FOLDER=" + rootFolder);
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string folder = shared.Path();

        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const gid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(120);
            // The current folder may be one that nobody cannot enter either.
            if (::chdir(folder.c_str()) != 0)
                ::_exit(122);
            ::execve(exe.c_str(), argv.data(), envp.data());
            ::_exit(121);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged run ended by a signal";
        ASSERT_NE(WEXITSTATUS(status), 120) << "could not drop to uid/gid 65534";
        ASSERT_NE(WEXITSTATUS(status), 122) << "uid 65534 could not enter " << folder;
        ASSERT_NE(WEXITSTATUS(status), 121) << "could not start the test program as uid 65534";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the row failed as uid 65534 (its output is above)";
        EXPECT_TRUE(Exists(marker)) << "the row did not run to its end as uid 65534";
    }

    // A copy of this test program in a folder of its own that everyone may enter,
    // made once per run and removed at its end.
    static std::string UnprivilegedCopy()
    {
        static const std::unique_ptr<TScratchFolder> folder = [] {
            auto made = std::make_unique<TScratchFolder>();
            ::chmod(made->Path().c_str(), 0755);
            std::error_code error;
            std::filesystem::copy_file("/proc/self/exe", *made / "app_tests",
                                       std::filesystem::copy_options::overwrite_existing, error);
            if (error || ::chmod((*made / "app_tests").c_str(), 0755) != 0)
                return std::unique_ptr<TScratchFolder>();
            return made;
        }();
        return folder ? *folder / "app_tests" : std::string();
    }
};

// One test per row, so that a row that cannot run here shows as skipped, with its
// reason, to the test runner; every other row runs and fails if it cannot.
class FileFaultRowTest : public FileFaultsTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FileFaultRowTest, ShowsItsBoxAndLeavesTheAreaAndTheFileAlone)
{
    const TFaultRow& row = FaultRows()[GetParam()];
    SCOPED_TRACE(row.Situation);
    if (row.Unprivileged && ::geteuid() == 0) {
        RunRowUnprivileged(GetParam());
        return;
    }
    std::string why;
    if (!RunRow(row, why))
        GTEST_SKIP() << why;
}

std::string RowName(const ::testing::TestParamInfo<std::size_t>& info)
{
    std::string name;
    bool upper = true;
    for (const char* c = FaultRows()[info.param].Situation; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(FileFaults, FileFaultRowTest, ::testing::Range<std::size_t>(0, FaultRows().size()), RowName);

// Entered only by RunRowUnprivileged, in a child process that runs as nobody.
TEST_F(FileFaultsTest, DISABLED_OneRowAsAnUnprivilegedUser)
{
    const char* index = std::getenv("REDAKTOR_FAULT_ROW");
    const char* marker = std::getenv("REDAKTOR_FAULT_MARKER");
    ASSERT_TRUE(index && marker) << "run only by the fault table";
    ASSERT_NE(::geteuid(), 0u);
    const std::size_t row = std::stoul(index);
    ASSERT_LT(row, FaultRows().size());
    std::string why;
    ASSERT_TRUE(RunRow(FaultRows()[row], why)) << why;
    if (!HasFailure())
        WriteBytes(marker, "passed");
}

} // namespace
