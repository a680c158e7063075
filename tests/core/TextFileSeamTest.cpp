// Tests of a save through the file layer's system-call seam: the calls a save makes
// and their order (the new text is made durable before it takes the old file's
// place, and the folder after), and a failure injected at every one of those calls
// in turn, after which the file holds its complete old or complete new content and
// the failure reads as it must.
#include "SysCallRecorder.h"

#include "core/Exceptions.h"
#include "core/SysCalls.h"
#include "core/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using core::sys::TCall;
using testref::TSysCallRecorder;

std::string ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteRaw(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string Outcome(const std::function<void()>& operation)
{
    try {
        operation();
        return "written";
    } catch (const EFCreateError& e) {
        return std::string("EFCreateError: ") + e.what();
    } catch (const EWriteError& e) {
        return std::string("EWriteError: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
}

const std::string OldText = "the old content\r\nof the file\r\n";
const std::string NewFirst = "the new text\r\n";
const std::string NewSecond = "in two pieces";

class TSeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "redaktor-seam-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FDir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(FDir, ignored);
    }

    std::string Path(const std::string& name) const { return FDir + "/" + name; }

    // Saves the new text onto file.txt under the recorder; returns the outcome.
    std::string Save(TSysCallRecorder& recorder)
    {
        core::sys::TScopedHook hook(recorder);
        return Outcome([&] { core::WriteFileBytes(Path("file.txt"), NewFirst, NewSecond); });
    }

    std::string FDir;
};

// One step of a save as the recorder shows it, and what a failure of exactly this
// call must end in: the outcome, and whether the file then holds the new text.
struct TStep {
    std::string Call;
    std::string OnFailure; // "written" when the save goes on without it
    bool NewTextAfterFailure;
};

const std::string CreateFailed = "EFCreateError: Cannot create file \"{path}\". Input/output error";
const std::string WriteFailed = "EWriteError: Stream write error";

// Replaces {path} in an expected outcome.
std::string WithPath(std::string text, const std::string& path)
{
    const std::string::size_type at = text.find("{path}");
    if (at != std::string::npos)
        text.replace(at, 6, path);
    return text;
}

std::vector<std::string> CallsOf(const std::vector<TStep>& steps)
{
    std::vector<std::string> calls;
    for (const TStep& step : steps)
        calls.push_back(step.Call);
    return calls;
}

// The position of the first line equal to call, or -1.
long IndexOf(const std::vector<std::string>& lines, const std::string& call, std::size_t from = 0)
{
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i] == call)
            return static_cast<long>(i);
    return -1;
}

long LastIndexOf(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i].rfind(prefix, 0) == 0)
            return static_cast<long>(i);
    return -1;
}

// Replacing an existing file: the steps of the safe replacement through an
// unnamed file, and what a failure of each one ends in.
const std::vector<TStep>& ReplaceSteps()
{
    static const std::vector<TStep> steps = {
        {"lstat file.txt", CreateFailed, false},
        {"stat file.txt", CreateFailed, false},
        {"open file.txt", CreateFailed, false},
        {"flock file.txt", "written", true},    // a file system without locks
        {"fstat file.txt", CreateFailed, false},
        {"flistxattr file.txt", "written", true}, // cannot copy them: written in place
        {"open . O_TMPFILE", CreateFailed, false},
        {"fstat (unnamed in .)", "written", true},
        {"flistxattr (unnamed in .)", "written", true},
        {"writev (unnamed in .)", WriteFailed, false},
        {"fchmod (unnamed in .)", CreateFailed, false},
        {"fsync (unnamed in .)", WriteFailed, false},
        {"linkat /proc/self/fd/N file.txt.~", CreateFailed, false},
        {"close (unnamed in .)", WriteFailed, false},
        {"rename file.txt.~ file.txt", CreateFailed, false},
        {"open .", WriteFailed, true},
        {"fsync .", WriteFailed, true},
        {"close .", "written", true},
        {"close file.txt", "written", true},
    };
    return steps;
}

// The same where the file system has no unnamed files: the named one instead.
const std::size_t UnnamedOpen = 6;
const std::vector<TStep>& NamedReplaceSteps()
{
    static const std::vector<TStep> steps = {
        {"lstat file.txt", CreateFailed, false},
        {"stat file.txt", CreateFailed, false},
        {"open file.txt", CreateFailed, false},
        {"flock file.txt", "written", true},
        {"fstat file.txt", CreateFailed, false},
        {"flistxattr file.txt", "written", true},
        {"open . O_TMPFILE", "", false}, // refused with EOPNOTSUPP in every run
        {"flistxattr file.txt", "written", true},
        {"open file.txt.~", CreateFailed, false},
        {"fstat file.txt.~", "written", true},
        {"flistxattr file.txt.~", "written", true},
        {"writev file.txt.~", WriteFailed, false},
        {"fchmod file.txt.~", CreateFailed, false},
        {"fsync file.txt.~", WriteFailed, false},
        {"close file.txt.~", WriteFailed, false},
        {"rename file.txt.~ file.txt", CreateFailed, false},
        {"open .", WriteFailed, true},
        {"fsync .", WriteFailed, true},
        {"close .", "written", true},
        {"close file.txt", "written", true},
    };
    return steps;
}

struct TReplaceScenario {
    const char* Title;
    const std::vector<TStep>& (*Steps)();
    bool Named;
};

const TReplaceScenario ReplaceScenarios[] = {
    {"through an unnamed file", ReplaceSteps, false},
    {"through a named file", NamedReplaceSteps, true},
};

TEST_F(TSeamTest, ReplacingAFileMakesTheNewTextDurableBeforeTheRenameAndTheFolderAfterIt)
{
    for (const TReplaceScenario& scenario : ReplaceScenarios) {
        SCOPED_TRACE(scenario.Title);
        const std::string temp = scenario.Named ? "file.txt.~" : "(unnamed in .)";
        WriteRaw(Path("file.txt"), OldText);
        TSysCallRecorder recorder(FDir);
        if (scenario.Named)
            recorder.FailAt(UnnamedOpen, EOPNOTSUPP);

        EXPECT_EQ(Save(recorder), "written");

        std::vector<std::string> lines = recorder.Lines();
        std::vector<std::string> expected = CallsOf(scenario.Steps());
        if (scenario.Named)
            expected[UnnamedOpen] += " -> fails";
        EXPECT_EQ(lines, expected);
        // The same rules once more, spelt out, so that a failure names the rule broken.
        const long lastWrite = LastIndexOf(lines, "writev " + temp);
        const long syncNew = IndexOf(lines, "fsync " + temp);
        const long rename = IndexOf(lines, "rename file.txt.~ file.txt");
        const long syncFolder = IndexOf(lines, "fsync .");
        ASSERT_GE(lastWrite, 0) << "the text was not written into a new file";
        ASSERT_GE(rename, 0) << "the new file did not take the old one's place";
        EXPECT_GT(syncNew, lastWrite) << "the new file is not synced after its last write";
        EXPECT_LT(syncNew, rename) << "the new file is not synced before the rename";
        EXPECT_GT(syncFolder, rename) << "the folder is not synced after the rename";
        EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"});
    }
}

TEST_F(TSeamTest, AFailureAtAnyCallOfAReplacementLeavesTheOldOrTheNewTextWhole)
{
    for (const TReplaceScenario& scenario : ReplaceScenarios) {
        const std::vector<TStep>& steps = scenario.Steps();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (scenario.Named && i == UnnamedOpen)
                continue;
            SCOPED_TRACE(std::string(scenario.Title) + ", failing call " + std::to_string(i) + ": " + steps[i].Call);
            std::error_code ignored;
            fs::remove_all(FDir, ignored);
            fs::create_directory(FDir);
            WriteRaw(Path("file.txt"), OldText);
            TSysCallRecorder recorder(FDir);
            if (scenario.Named)
                recorder.FailAt(UnnamedOpen, EOPNOTSUPP);
            recorder.FailAt(i, EIO);

            const std::string outcome = Save(recorder);

            ASSERT_GT(recorder.Lines().size(), i);
            EXPECT_EQ(recorder.Lines()[i], steps[i].Call + " -> fails");
            EXPECT_EQ(outcome, WithPath(steps[i].OnFailure, Path("file.txt")));
            EXPECT_EQ(ReadRaw(Path("file.txt")), steps[i].NewTextAfterFailure ? NewFirst + NewSecond : OldText);
            EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"}) << "a temporary file was left";
        }
    }
}

ino_t InodeOf(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Where the copy cannot get the old file's owner, group or attributes, it must not
// take its place: the file is written in place and keeps them all.
TEST_F(TSeamTest, AnIdentityThatCannotBeCopiedMakesTheSaveWriteInPlace)
{
    struct TCase {
        const char* Title;
        TCall Refused;
    };
    const TCase cases[] = {
        {"an attribute that cannot be set", TCall::Fsetxattr},
        {"an owner that cannot be given", TCall::Fchown},
        {"an inherited ACL that cannot be taken away", TCall::Fremovexattr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        WriteRaw(Path("file.txt"), OldText);
        // Each case makes the copy need the refused call: an attribute to copy, an
        // owner other than ours, or a folder whose default ACL the copy inherits.
        if (c.Refused == TCall::Fsetxattr) {
            ASSERT_EQ(::setxattr(Path("file.txt").c_str(), "user.kept", "value", 5, 0), 0) << std::strerror(errno);
        } else if (c.Refused == TCall::Fchown) {
            if (::geteuid() != 0)
                GTEST_SKIP() << "giving the file another owner needs root";
            ASSERT_EQ(::chown(Path("file.txt").c_str(), 65534, 65534), 0);
        } else {
            const std::string command = "setfacl -d -m u:65534:r '" + FDir + "' 2>/dev/null";
            if (std::system(command.c_str()) != 0)
                GTEST_SKIP() << "setfacl could not give the folder a default ACL (is the acl package installed?)";
        }
        const ino_t inode = InodeOf(Path("file.txt"));
        TSysCallRecorder recorder(FDir);
        recorder.FailEvery(c.Refused, EPERM);

        EXPECT_EQ(Save(recorder), "written");

        EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
        EXPECT_EQ(InodeOf(Path("file.txt")), inode) << "the file was replaced";
        const std::string refused = std::string(core::sys::CallName(c.Refused)) + " (unnamed in .)";
        EXPECT_TRUE(std::any_of(recorder.Lines().begin(), recorder.Lines().end(), [&](const std::string& line) {
            return line.rfind(refused, 0) == 0 && line.size() > 9 && line.substr(line.size() - 9) == " -> fails";
        }))
            << "the refused call was never made";
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"});
        ::removexattr(FDir.c_str(), "system.posix_acl_default");
        ::unlink(Path("file.txt").c_str());
    }
}

// A nearly full disk: no room for a second copy, or no free inode for it. A text
// that fits in the blocks the old file holds is written in place; a longer one
// fails as the copy did, with the old text whole.
TEST_F(TSeamTest, WithNoRoomForACopyATextThatFitsTheOldBlocksIsWrittenInPlace)
{
    struct TCase {
        const char* Title;
        std::size_t FailingCall; // in ReplaceSteps
        int Error;
        std::string OldBytes;
        std::string Expected;
        bool NewText;
    };
    const std::string longOld(20000, 'o');
    const TCase cases[] = {
        {"no room to write the copy", 9, ENOSPC, longOld, "written", true},
        {"no inode for the copy", 6, ENOSPC, longOld, "written", true},
        {"over the quota", 9, EDQUOT, longOld, "written", true},
        {"no room for its name", 12, ENOSPC, longOld, "written", true},
        {"no room, and the old blocks too few", 9, ENOSPC, "", WriteFailed, false},
        {"no inode, and the old blocks too few", 6, ENOSPC, "",
         "EFCreateError: Cannot create file \"{path}\". No space left on device", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        WriteRaw(Path("file.txt"), c.OldBytes);
        const ino_t inode = InodeOf(Path("file.txt"));
        TSysCallRecorder recorder(FDir);
        recorder.FailAt(c.FailingCall, c.Error);

        EXPECT_EQ(Save(recorder), WithPath(c.Expected, Path("file.txt")));

        ASSERT_GT(recorder.Lines().size(), c.FailingCall);
        EXPECT_EQ(recorder.Lines()[c.FailingCall], ReplaceSteps()[c.FailingCall].Call + " -> fails");
        EXPECT_EQ(ReadRaw(Path("file.txt")), c.NewText ? NewFirst + NewSecond : c.OldBytes);
        EXPECT_EQ(InodeOf(Path("file.txt")), inode);
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"});
        if (c.NewText) {
            // Overwritten from the start, then cut to the new length, then synced.
            const std::vector<std::string>& lines = recorder.Lines();
            const long write = LastIndexOf(lines, "writev file.txt");
            const long cut = IndexOf(lines, "ftruncate file.txt");
            const long sync = IndexOf(lines, "fsync file.txt");
            EXPECT_GE(write, 0);
            EXPECT_GT(cut, write);
            EXPECT_GT(sync, cut);
        }
    }
}

// Creating a file that did not exist: it is made durable, then its folder entry.
const std::vector<TStep>& NewFileSteps()
{
    static const std::vector<TStep> steps = {
        {"lstat file.txt", "", false}, // fails by itself: there is no such file
        {"stat file.txt", "", false},
        {"open file.txt", CreateFailed, false},
        {"flock file.txt", "written", true},
        {"writev file.txt", WriteFailed, false},
        {"fsync file.txt", WriteFailed, false},
        {"close file.txt", "written", true},
        {"open .", WriteFailed, true},
        {"fsync .", WriteFailed, true},
        {"close .", "written", true},
    };
    return steps;
}

TEST_F(TSeamTest, ANewFileIsSyncedAfterItsWriteAndItsFolderAfterThat)
{
    TSysCallRecorder recorder(FDir);

    EXPECT_EQ(Save(recorder), "written");

    const std::vector<std::string>& lines = recorder.Lines();
    EXPECT_EQ(lines, CallsOf(NewFileSteps()));
    const long write = LastIndexOf(lines, "writev file.txt");
    const long sync = IndexOf(lines, "fsync file.txt");
    const long syncFolder = IndexOf(lines, "fsync .");
    EXPECT_GT(sync, write);
    EXPECT_GT(syncFolder, sync);
}

TEST_F(TSeamTest, AFailureAtAnyCallOfCreatingAFileLeavesTheWholeTextOrNoFile)
{
    const std::vector<TStep>& steps = NewFileSteps();
    for (std::size_t i = 2; i < steps.size(); ++i) {
        SCOPED_TRACE("failing call " + std::to_string(i) + ": " + steps[i].Call);
        std::error_code ignored;
        fs::remove_all(FDir, ignored);
        fs::create_directory(FDir);
        TSysCallRecorder recorder(FDir);
        recorder.FailAt(i, EIO);

        const std::string outcome = Save(recorder);

        ASSERT_GT(recorder.Lines().size(), i);
        EXPECT_EQ(recorder.Lines()[i], steps[i].Call + " -> fails");
        EXPECT_EQ(outcome, WithPath(steps[i].OnFailure, Path("file.txt")));
        if (steps[i].NewTextAfterFailure) {
            EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
        } else {
            EXPECT_EQ(Listing(FDir), std::set<std::string>{}) << "a half-written file was left";
        }
    }
}

} // namespace
