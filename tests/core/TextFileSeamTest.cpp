// Tests of a save through the file layer's system-call seam: the calls a save makes
// and their order (the new text is made durable before it takes the old file's
// place, and the folder after), and a failure injected at every one of those calls
// in turn, after which the file holds its complete old or complete new content and
// the failure reads as it must.
#include "FileTestSupport.h"
#include "../support/SysCallRecorder.h"
#include "../ChildFileHolder.h"

#include "core/Exceptions.h"
#include "core/SysCalls.h"
#include "core/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using core::sys::TCall;
using testref::TSysCallRecorder;
// The file helpers that every file test uses; WithPath replaces {path} in an
// expected outcome.
using filetest::Listing;
using filetest::ReadRaw;
using filetest::WithPath;
using filetest::WriteRaw;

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
    // The folder emptied, for the next case of a table.
    void EmptyFolder()
    {
        std::error_code ignored;
        fs::remove_all(FDir, ignored);
        fs::create_directory(FDir);
    }

    // Saves the new text onto file.txt (or name) under the recorder; returns the
    // outcome.
    std::string Save(TSysCallRecorder& recorder, const std::string& name = "file.txt")
    {
        core::sys::TScopedHook hook(recorder);
        const std::string_view pieces[] = {NewFirst, NewSecond};
        return Outcome([&] { core::WriteFileBytes(Path(name), core::TPieces(pieces)); });
    }

    std::string FDir;
};

// One step of a save as the recorder shows it, and what a failure of exactly this
// call must end in: the outcome, and whether the file then holds the new text.
struct TStep {
    std::string Call;
    std::string OnFailure; // "written" when the save goes on without it
    bool NewTextAfterFailure;
    bool LeavesEmptyClaim = false; // a new name left claimed by an empty file
};

const std::string CreateFailed = "EFCreateError: Cannot create file \"{path}\". Input/output error";
const std::string WriteFailed = "EWriteError: Stream write error";

// The position of a call in a table of steps.
std::size_t StepIndex(const std::vector<TStep>& steps, const std::string& call)
{
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].Call == call)
            return i;
    ADD_FAILURE() << "no step " << call;
    return 0;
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

// How many lines begin with prefix.
long CountOf(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Replacing an existing file: the steps of the safe replacement through an
// unnamed file, and what a failure of each one ends in. The copy gets its
// permission bits before the text is written, so that a refusal costs no writing.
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
        {"fchmod (unnamed in .)", CreateFailed, false},
        {"writev (unnamed in .)", WriteFailed, false},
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

// The same where the file system has no unnamed files: the folder is cleaned of
// abandoned temporaries, and the marked one is made, locked and checked, written,
// and renamed while it is still locked.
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
        {"open .", "written", true},           // the cleaning: nothing to clean
        {"close .", "written", true},
        {"open file.txt.~", CreateFailed, false},
        {"flock file.txt.~", "written", true}, // a file system without locks
        {"fstat file.txt.~", "written", true},
        {"lstat file.txt.~", "written", true},
        {"fstat file.txt.~", "written", true},
        {"flistxattr file.txt.~", "written", true},
        {"fchmod file.txt.~", CreateFailed, false},
        {"writev file.txt.~", WriteFailed, false},
        {"fsync file.txt.~", WriteFailed, false},
        {"rename file.txt.~ file.txt", CreateFailed, false},
        {"close file.txt.~", "written", true},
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

// Creating a file that did not exist, step by step (below).
const std::vector<TStep>& NewFileSteps();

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
            EmptyFolder();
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

// A write clears the set-ID bits and a file capability. The copy gets its
// permission bits before the text is written, so that a refusal costs nothing,
// but without the set-ID bits (a copy that a kill leaves half written is never a
// set-ID file); those and the capability are given once the text is in.
TEST_F(TSeamTest, WhatAWriteClearsIsGivenToTheCopyOnceTheTextIsIn)
{
    struct TCase {
        const char* Title;
        mode_t Mode;
        bool Capability;
    };
    const TCase cases[] = {
        {"set-user-ID", 04755, false},
        {"set-group-ID", 02750, false},
        {"both, with a capability", 06755, true},
        {"a file capability", 0755, true},
    };
    // Version 2 of the capability record: effective, CAP_NET_BIND_SERVICE permitted.
    const unsigned char capability[20] = {0x01, 0, 0, 0x02, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::string skipped;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        if (c.Capability && ::geteuid() != 0) {
            skipped = "a file capability can be set only by root";
            continue;
        }
        EmptyFolder();
        WriteRaw(Path("file.txt"), OldText);
        ASSERT_EQ(::chmod(Path("file.txt").c_str(), c.Mode), 0);
        if (c.Capability) {
            ASSERT_EQ(::setxattr(Path("file.txt").c_str(), "security.capability", capability, sizeof capability, 0), 0)
                << std::strerror(errno);
        }
        const ino_t inode = InodeOf(Path("file.txt"));
        TSysCallRecorder recorder(FDir);
        // What each fchmod asks for, and whether the text was written by then.
        std::vector<std::pair<mode_t, bool>> modes;
        bool written = false;
        long capabilityAfterWrite = 0;
        recorder.FailWhen([&](const core::sys::TCallInfo& info) {
            if (info.Call == TCall::Writev)
                written = true;
            if (info.Call == TCall::Fchmod)
                modes.emplace_back(static_cast<mode_t>(info.Arg), written);
            if (info.Call == TCall::Fsetxattr && written && std::string(info.Path) == "security.capability")
                ++capabilityAfterWrite;
            return 0;
        });

        EXPECT_EQ(Save(recorder), "written");

        EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
        EXPECT_NE(InodeOf(Path("file.txt")), inode) << "the file was written in place";
        struct stat info {};
        ::stat(Path("file.txt").c_str(), &info);
        EXPECT_EQ(info.st_mode & 07777, c.Mode);
        ASSERT_FALSE(modes.empty());
        EXPECT_EQ(modes.front(), std::make_pair(static_cast<mode_t>(c.Mode & 01777), false))
            << "the copy did not get its bits, without the set-ID ones, before the text";
        if ((c.Mode & 06000) != 0) {
            EXPECT_EQ(modes.back(), std::make_pair(c.Mode, true)) << "the set-ID bits were not given after the text";
        }
        if (c.Capability) {
            unsigned char got[sizeof capability] = {};
            EXPECT_EQ(::getxattr(Path("file.txt").c_str(), "security.capability", got, sizeof got),
                      static_cast<ssize_t>(sizeof got));
            EXPECT_EQ(std::memcmp(got, capability, sizeof got), 0);
            EXPECT_EQ(capabilityAfterWrite, 1);
        }
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"});
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped << "; the other rows ran";
}

// Refusals of the replacement that do not mean the save must fail: a call the file
// system does not implement (a FAT image through FUSE answers fchmod with ENOSYS and
// has no unnamed files), and a rename that cannot be made onto this target (a
// sticky folder, a bind-mounted file). Where the copy has what the old file has
// all the same, it replaces the old file; where that really differs, the file is
// written in place, keeping its identity; any other error of the same call still
// fails with the old text whole. Either way the text is written once.
TEST_F(TSeamTest, RefusalsThatMeanNotHereReplaceWhereTheCopyAgreesAndElseWriteInPlace)
{
    enum TEnd { Replaced, InPlace, Failed };
    struct TCase {
        const char* Title;
        TCall Refused;
        int Error;
        bool NoUnnamedFiles;
        mode_t OldMode;
        TEnd End;
    };
    // The copy is made with mode 0600: an old file of 0600 is what it has already.
    const TCase cases[] = {
        {"fchmod not implemented (FUSE), other bits", TCall::Fchmod, ENOSYS, true, 0640, InPlace},
        {"fchmod not implemented, unnamed copy, other bits", TCall::Fchmod, ENOSYS, false, 0640, InPlace},
        {"fchmod not supported, other bits", TCall::Fchmod, EOPNOTSUPP, true, 0640, InPlace},
        {"fchmod refused by a FAT file system, other bits", TCall::Fchmod, EPERM, true, 0640, InPlace},
        {"fchmod refused as invalid, other bits", TCall::Fchmod, EINVAL, true, 0640, InPlace},
        {"fchmod not implemented (FUSE), the same bits", TCall::Fchmod, ENOSYS, true, 0600, Replaced},
        {"fchmod not implemented, unnamed copy, the same bits", TCall::Fchmod, ENOSYS, false, 0600, Replaced},
        {"fchmod not supported, the same bits", TCall::Fchmod, ENOTSUP, true, 0600, Replaced},
        {"fchmod failing for real", TCall::Fchmod, EIO, true, 0640, Failed},
        {"fchmod failing for real, the same bits", TCall::Fchmod, EIO, true, 0600, Failed},
        {"fchown not implemented, another owner", TCall::Fchown, ENOSYS, true, 0640, InPlace},
        {"xattr calls not implemented: none on either", TCall::Flistxattr, ENOSYS, true, 0640, Replaced},
        {"xattr calls not supported: none on either", TCall::Flistxattr, ENOTSUP, false, 0640, Replaced},
        {"rename onto a bind-mounted target", TCall::Rename, EBUSY, false, 0640, InPlace},
        {"rename in a sticky folder", TCall::Rename, EPERM, false, 0640, InPlace},
        {"rename refused", TCall::Rename, EACCES, true, 0640, InPlace},
        {"rename failing for real", TCall::Rename, EIO, false, 0640, Failed},
    };
    std::string skipped;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Title) + ", errno " + std::to_string(c.Error));
        if (c.Refused == TCall::Fchown && ::geteuid() != 0) {
            skipped = "the fchown row needs root, to give the file another owner";
            continue;
        }
        EmptyFolder();
        WriteRaw(Path("file.txt"), OldText);
        ::chmod(Path("file.txt").c_str(), c.OldMode);
        if (c.Refused == TCall::Fchown) {
            ASSERT_EQ(::chown(Path("file.txt").c_str(), 65534, 65534), 0); // so that the copy needs a chown
        }
        const ino_t inode = InodeOf(Path("file.txt"));
        TSysCallRecorder recorder(FDir);
        recorder.FailEvery(c.Refused, c.Error);
        if (c.NoUnnamedFiles)
            recorder.RefuseUnnamedFiles();

        const std::string outcome = Save(recorder);

        EXPECT_EQ(outcome, c.End == Failed ? WithPath(CreateFailed, Path("file.txt")) : "written");
        EXPECT_EQ(ReadRaw(Path("file.txt")), c.End == Failed ? OldText : NewFirst + NewSecond);
        if (c.End == Replaced)
            EXPECT_NE(InodeOf(Path("file.txt")), inode) << "the copy did not take the old file's place";
        else
            EXPECT_EQ(InodeOf(Path("file.txt")), inode) << "the file was replaced";
        struct stat info {};
        ::stat(Path("file.txt").c_str(), &info);
        EXPECT_EQ(info.st_mode & 07777, c.OldMode);
        // A rename is refused only once the copy is written; every other refusal
        // is known before that.
        if (c.Refused != TCall::Rename) {
            EXPECT_LE(CountOf(recorder.Lines(), "writev "), 1) << "the text was written more than once";
        }
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"}) << "a temporary file was left";
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped << "; the other rows ran";
}

// Where the folder has no unnamed files (O_TMPFILE answers EOPNOTSUPP, EINVAL, or
// EISDIR on older kernels), or the unnamed copy cannot be given a name through
// /proc (no /proc in a chroot or a container: ENOENT), the save goes through the
// marked copy and still replaces the file whole; any other failure of those calls
// fails the save with the old text whole.
TEST_F(TSeamTest, WithoutUnnamedFilesOrTheirLinkTheSaveGoesThroughTheNamedCopy)
{
    struct TCase {
        const char* Title;
        bool Existing;
        std::string Call; // the call that fails
        int Error;
        bool Written;
    };
    const TCase cases[] = {
        {"no unnamed files", true, "open . O_TMPFILE", EOPNOTSUPP, true},
        {"no unnamed files, older kernel", true, "open . O_TMPFILE", EISDIR, true},
        {"no unnamed files, flag unknown", true, "open . O_TMPFILE", EINVAL, true},
        {"unnamed file failing for real", true, "open . O_TMPFILE", EIO, false},
        {"no /proc", true, "linkat /proc/self/fd/N file.txt.~", ENOENT, true},
        {"link through /proc refused", true, "linkat /proc/self/fd/N file.txt.~", EACCES, true},
        {"link not supported", true, "linkat /proc/self/fd/N file.txt.~", EOPNOTSUPP, true},
        {"link failing for real", true, "linkat /proc/self/fd/N file.txt.~", EIO, false},
        {"new name, no unnamed files", false, "open . O_TMPFILE", EOPNOTSUPP, true},
        {"new name, no unnamed files, older kernel", false, "open . O_TMPFILE", EISDIR, true},
        {"new name, no unnamed files, flag unknown", false, "open . O_TMPFILE", EINVAL, true},
        {"new name, unnamed file failing for real", false, "open . O_TMPFILE", EIO, false},
        {"new name, no /proc", false, "linkat /proc/self/fd/N file.txt", ENOENT, true},
        {"new name, link failing for real", false, "linkat /proc/self/fd/N file.txt", EIO, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Title) + ", errno " + std::to_string(c.Error));
        EmptyFolder();
        ino_t inode = 0;
        if (c.Existing) {
            WriteRaw(Path("file.txt"), OldText);
            inode = InodeOf(Path("file.txt"));
        }
        TSysCallRecorder recorder(FDir);
        const std::size_t failing = StepIndex(c.Existing ? ReplaceSteps() : NewFileSteps(), c.Call);
        recorder.FailAt(failing, c.Error);

        const std::string outcome = Save(recorder);

        const std::vector<std::string>& lines = recorder.Lines();
        ASSERT_GT(lines.size(), failing);
        EXPECT_EQ(lines[failing], c.Call + " -> fails");
        EXPECT_EQ(outcome, c.Written ? "written" : WithPath(CreateFailed, Path("file.txt")));
        if (!c.Written) {
            if (c.Existing) {
                EXPECT_EQ(ReadRaw(Path("file.txt")), OldText);
            }
            EXPECT_EQ(Listing(FDir), c.Existing ? std::set<std::string>{"file.txt"} : std::set<std::string>{});
            continue;
        }
        EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
        EXPECT_NE(IndexOf(lines, "open file.txt.~"), -1) << "the marked copy was not made";
        EXPECT_EQ(CountOf(lines, "writev file.txt.~"), 1);
        if (c.Existing) {
            EXPECT_NE(IndexOf(lines, "rename file.txt.~ file.txt"), -1);
            EXPECT_NE(InodeOf(Path("file.txt")), inode) << "the file was written in place";
        }
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"}) << "a temporary file was left";
    }
}

// A name of 235 bytes or more leaves no room for the temporary's mark beside it
// within the 255 bytes a name may have: the temporary's name keeps the mark and
// its tail and cuts the file's name (at a character's start), so that the save
// still goes through a copy. Where the folder takes shorter names still (it says
// ENAMETOOLONG all the same), the temporary is cut to the length of the file's own
// name, which the folder takes.
TEST_F(TSeamTest, AFileWithALongNameIsStillSavedThroughACopy)
{
    struct TCase {
        const char* Title;
        std::string Name;
        bool Existing;
        bool NoUnnamedFiles;
        std::size_t Kept;         // bytes of the name the temporary keeps
        bool ShorterNames = false; // the first temporary name refused as too long
    };
    const std::string n250 = std::string(246, 'n') + ".txt";
    const std::string n255 = std::string(251, 'n') + ".txt";
    std::string accented = "a"; // 'a', then 124 two-byte letters, 253 bytes in all
    for (int i = 0; i < 124; ++i)
        accented += "\xC3\xA9";
    accented += ".txt";
    const std::string forty = "a name of forty bytes for this case.txt";
    const TCase cases[] = {
        {"250 bytes, existing", n250, true, false, 234},
        {"250 bytes, existing, named copy", n250, true, true, 234},
        {"250 bytes, new", n250, false, false, 234},
        {"250 bytes, new, named copy", n250, false, true, 234},
        {"255 bytes, existing", n255, true, false, 234},
        {"255 bytes, existing, named copy", n255, true, true, 234},
        {"255 bytes, new", n255, false, false, 234},
        {"255 bytes, new, named copy", n255, false, true, 234},
        {"cut before a two-byte letter", accented, true, true, 233},
        {"a folder of shorter names, existing", forty, true, false, forty.size() - 21, true},
        {"a folder of shorter names, named copy", forty, true, true, forty.size() - 21, true},
        {"a folder of shorter names, new", forty, false, true, forty.size() - 21, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        EmptyFolder();
        ino_t inode = 0;
        if (c.Existing) {
            WriteRaw(Path(c.Name), OldText);
            ASSERT_EQ(ReadRaw(Path(c.Name)), OldText);
            inode = InodeOf(Path(c.Name));
        }
        TSysCallRecorder recorder(FDir);
        if (c.NoUnnamedFiles)
            recorder.RefuseUnnamedFiles();
        const std::string temp = c.Name.substr(0, c.Kept) + ".~";
        // The temporary is named by open (the marked copy) or by a link (the unnamed one).
        const bool named = c.NoUnnamedFiles;
        const std::string naming = named ? "open " : "linkat /proc/self/fd/N ";
        bool refused = false;
        if (c.ShorterNames)
            recorder.FailWhen([&](const core::sys::TCallInfo& info) {
                const bool naming = named ? info.Call == TCall::Open && (info.Arg & O_CREAT) != 0
                                          : info.Call == TCall::LinkAt;
                if (refused || !naming)
                    return 0;
                refused = true;
                return ENAMETOOLONG;
            });

        EXPECT_EQ(Save(recorder, c.Name), "written");

        const std::vector<std::string>& lines = recorder.Lines();
        EXPECT_EQ(ReadRaw(Path(c.Name)), NewFirst + NewSecond);
        EXPECT_EQ(Listing(FDir), std::set<std::string>{c.Name}) << "a temporary file was left";
        if (c.Existing) {
            EXPECT_NE(InodeOf(Path(c.Name)), inode) << "the file was written in place";
            EXPECT_NE(IndexOf(lines, naming + temp), -1) << "no temporary of the name cut to " << c.Kept;
            EXPECT_NE(IndexOf(lines, "rename " + temp + " " + c.Name), -1);
        } else if (named) {
            EXPECT_NE(IndexOf(lines, naming + temp), -1) << "no temporary of the name cut to " << c.Kept;
            EXPECT_NE(IndexOf(lines, "renameat2 " + temp + " " + c.Name), -1);
        } else {
            EXPECT_NE(IndexOf(lines, "linkat /proc/self/fd/N " + c.Name), -1);
        }
        if (c.ShorterNames) {
            EXPECT_TRUE(refused);
        }
    }
}

// A FAT image through FUSE (fusefat) as the seam can show it: no unnamed files, no
// permission bits, owners or attributes to change (every file shows the same
// ones), no rename that refuses to replace, no hard links, and no ftruncate but
// one that shrinks. Over an existing file of any length the copy replaces it by
// rename, written once and never cut; a new name is claimed by an empty file and
// the written copy renamed over it.
int RefusedLikeFatThroughFuse(const core::sys::TCallInfo& info)
{
    switch (info.Call) {
    case TCall::Fchmod:
    case TCall::Fchown:
        return ENOSYS;
    case TCall::Flistxattr:
    case TCall::Fgetxattr:
    case TCall::Fsetxattr:
    case TCall::Fremovexattr:
        return EOPNOTSUPP;
    case TCall::RenameNoReplace:
        return EINVAL;
    case TCall::LinkAt:
        return EPERM;
    case TCall::Ftruncate: {
        struct stat now {};
        return ::fstat(info.Fd, &now) == 0 && info.Arg < now.st_size ? 0 : EPERM;
    }
    case TCall::Open:
        return (info.Arg & O_TMPFILE) == O_TMPFILE ? EOPNOTSUPP : 0;
    default:
        return 0;
    }
}

TEST_F(TSeamTest, OnFatThroughFuseASaveReplacesByRenameAndWritesTheTextOnce)
{
    struct TCase {
        const char* Title;
        std::optional<std::string> OldBytes; // none: a new name
        bool HardLinked;                     // so that it must be written in place
    };
    const std::string newText = NewFirst + NewSecond;
    const TCase cases[] = {
        {"an old text shorter than the new one", std::string("short"), false},
        {"an old text as long as the new one", std::string(newText.size(), 'o'), false},
        {"an old text longer than the new one", std::string(100, 'o'), false},
        {"a new name", std::nullopt, false},
        {"written in place over a shorter text", std::string("short"), true},
        {"written in place over one as long", std::string(newText.size(), 'o'), true},
        {"written in place over a longer text", std::string(100, 'o'), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        EmptyFolder();
        ino_t inode = 0;
        if (c.OldBytes) {
            WriteRaw(Path("file.txt"), *c.OldBytes);
            ::chmod(Path("file.txt").c_str(), 0600); // what the file system gives every file
            inode = InodeOf(Path("file.txt"));
            if (c.HardLinked) {
                ASSERT_EQ(::link(Path("file.txt").c_str(), Path("other.txt").c_str()), 0);
            }
        }
        TSysCallRecorder recorder(FDir);
        recorder.FailWhen(RefusedLikeFatThroughFuse);

        EXPECT_EQ(Save(recorder), "written");

        const std::vector<std::string>& lines = recorder.Lines();
        EXPECT_EQ(ReadRaw(Path("file.txt")), newText);
        EXPECT_EQ(CountOf(lines, "writev "), 1) << "the text was written more than once";
        EXPECT_EQ(CountOf(lines, "writev file.txt.~"), c.HardLinked ? 0 : 1);
        if (c.HardLinked) {
            EXPECT_EQ(InodeOf(Path("file.txt")), inode);
            EXPECT_EQ(ReadRaw(Path("other.txt")), newText);
            EXPECT_EQ(CountOf(lines, "ftruncate "), c.OldBytes->size() > newText.size() ? 1 : 0)
                << "a file that has the new length already was cut";
            EXPECT_EQ(Listing(FDir), (std::set<std::string>{"file.txt", "other.txt"}));
            continue;
        }
        EXPECT_EQ(CountOf(lines, "ftruncate "), 0);
        const long rename = IndexOf(lines, "rename file.txt.~ file.txt");
        EXPECT_NE(rename, -1) << "the copy was not renamed onto the name";
        if (c.OldBytes) {
            EXPECT_NE(InodeOf(Path("file.txt")), inode) << "the file was written in place";
        } else {
            // The name is claimed, empty and locked, before the copy is renamed over it.
            const long claim = IndexOf(lines, "open file.txt");
            EXPECT_NE(claim, -1);
            EXPECT_LT(claim, rename);
            EXPECT_EQ(IndexOf(lines, "flock file.txt", static_cast<std::size_t>(std::max(claim, 0L))),
                      claim + 2);
        }
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"}) << "a temporary file was left";
    }
}

// The in-place write is cut to the new length only where the file is longer; a
// cut that the file system refuses is a failure only when the length is wrong.
TEST_F(TSeamTest, AnInPlaceWriteIsCutOnlyWhenTheLengthIsWrong)
{
    struct TCase {
        const char* Title;
        std::size_t OldLength;
        int FstatError; // of the first look at the length after the write
        int TruncateError;
        std::string Expected;
        bool Cut; // an ftruncate was asked for
    };
    const std::size_t newLength = NewFirst.size() + NewSecond.size();
    const TCase cases[] = {
        {"longer new text, cut refused", 3, 0, EPERM, "written", false},
        {"as long, cut refused", newLength, 0, EPERM, "written", false},
        {"shorter new text", 100, 0, 0, "written", true},
        {"shorter new text, cut refused", 100, 0, EPERM, WriteFailed, true},
        {"length not known, cut refused, length right", newLength, EIO, EPERM, "written", true},
        {"length not known, cut refused, length wrong", 100, EIO, EPERM, WriteFailed, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        EmptyFolder();
        WriteRaw(Path("file.txt"), std::string(c.OldLength, 'o'));
        ASSERT_EQ(::link(Path("file.txt").c_str(), Path("other.txt").c_str()), 0); // written in place
        TSysCallRecorder recorder(FDir);
        bool written = false;
        bool looked = false;
        recorder.FailWhen([&](const core::sys::TCallInfo& info) {
            if (info.Call == TCall::Writev)
                written = true;
            if (info.Call == TCall::Fstat && written && !looked) {
                looked = true;
                return c.FstatError;
            }
            return info.Call == TCall::Ftruncate ? c.TruncateError : 0;
        });

        EXPECT_EQ(Save(recorder), WithPath(c.Expected, Path("file.txt")));

        EXPECT_EQ(CountOf(recorder.Lines(), "ftruncate file.txt"), c.Cut ? 1 : 0);
        const std::string onDisk = ReadRaw(Path("file.txt"));
        EXPECT_EQ(onDisk.substr(0, newLength), NewFirst + NewSecond);
        if (c.Expected == "written") {
            EXPECT_EQ(onDisk, NewFirst + NewSecond);
        }
    }
}

// A file system without unnamed files may also lack the rename that replaces
// nothing (it answers EINVAL for the flag) and even hard links (FAT): the new file
// is then named by a link, or at last renamed over an empty file that claimed the
// name for it. It is never written under its name.
TEST_F(TSeamTest, ANewFileIsNamedByTheBestWayTheFileSystemHas)
{
    struct TCase {
        const char* Title;
        int RenameError;
        int LinkError;
        std::string Naming; // the call that gave the file its name
    };
    const TCase cases[] = {
        {"a rename that replaces nothing", 0, 0, "renameat2 file.txt.~ file.txt"},
        {"no such rename: a hard link", EINVAL, 0, "linkat file.txt.~ file.txt"},
        {"no such rename, no hard links", EINVAL, EPERM, "rename file.txt.~ file.txt"},
        {"rename and link not implemented", ENOSYS, ENOSYS, "rename file.txt.~ file.txt"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        EmptyFolder();
        TSysCallRecorder recorder(FDir);
        recorder.RefuseUnnamedFiles();
        if (c.RenameError)
            recorder.FailEvery(TCall::RenameNoReplace, c.RenameError);
        if (c.LinkError)
            recorder.FailEvery(TCall::LinkAt, c.LinkError);

        EXPECT_EQ(Save(recorder), "written");

        const std::vector<std::string>& lines = recorder.Lines();
        const long naming = IndexOf(lines, c.Naming);
        EXPECT_NE(naming, -1) << "the file was not named by " << c.Naming;
        EXPECT_GT(IndexOf(lines, "fsync .", static_cast<std::size_t>(std::max(naming, 0L))), naming)
            << "the folder was not synced after the name";
        EXPECT_EQ(CountOf(lines, "writev file.txt.~"), 1);
        EXPECT_EQ(CountOf(lines, "writev "), 1) << "the text was written more than once";
        if (c.LinkError) {
            // The claim: made with O_EXCL and locked, and still the file of that
            // name when the copy is renamed over it.
            const long claim = IndexOf(lines, "open file.txt");
            EXPECT_NE(claim, -1) << "the name was not claimed";
            EXPECT_LT(claim, naming);
            EXPECT_NE(IndexOf(lines, "flock file.txt", static_cast<std::size_t>(std::max(claim, 0L))), -1);
            EXPECT_EQ(lines[static_cast<std::size_t>(std::max(naming, 1L)) - 1], "lstat file.txt")
                << "the name was not looked at just before the rename";
        } else {
            EXPECT_EQ(IndexOf(lines, "open file.txt"), -1) << "an empty file was made under the name";
        }
        EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"}) << "a temporary file was left";
    }
}

ino_t InodeOfFd(int fd)
{
    struct stat info {};
    ::fstat(fd, &info);
    return info.st_ino;
}

// Another program creates the file in the moment between our check that it is not
// there and the link that names our new file, or between our claim of the name and
// the rename over it (taking our empty file away first). The link replaces nothing,
// and the rename is made only over our own claim: the file is then saved over as
// any existing file is, by the rules of existing files, and one that its program
// holds locked is left as it made it.
TEST_F(TSeamTest, AFileCreatedMeanwhileIsNeverOverwrittenByTheLinkOfANewFile)
{
    enum TWay { Unnamed, Named, Claimed, ClaimTakenAway };
    struct TCase {
        const char* Title;
        TWay Way;
        bool TheyHoldALock;
        std::string Expected;
    };
    const std::string inUse = "EFCreateError: Cannot create file \"{path}\". The file is in use by another program";
    const TCase cases[] = {
        {"unnamed new file, theirs locked", Unnamed, true, inUse},
        {"named new file, theirs locked", Named, true, inUse},
        {"claimed name, theirs first, locked", Claimed, true, inUse},
        {"claim taken away, theirs locked", ClaimTakenAway, true, inUse},
        {"unnamed new file, theirs unlocked", Unnamed, false, "written"},
        {"named new file, theirs unlocked", Named, false, "written"},
        {"claimed name, theirs first, unlocked", Claimed, false, "written"},
        {"claim taken away, theirs unlocked", ClaimTakenAway, false, "written"},
    };
    const std::string theirs = "their own text";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        EmptyFolder();
        TSysCallRecorder recorder(FDir);
        if (c.Way != Unnamed)
            recorder.RefuseUnnamedFiles();
        if (c.Way == Claimed || c.Way == ClaimTakenAway) {
            recorder.FailEvery(TCall::RenameNoReplace, EINVAL);
            recorder.FailEvery(TCall::LinkAt, EPERM);
        }
        int theirFd = -1;
        const auto makeTheirs = [&] {
            if (c.Way == ClaimTakenAway) {
                ASSERT_EQ(::unlink(Path("file.txt").c_str()), 0) << "the name was not claimed";
            }
            theirFd = ::open(Path("file.txt").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(theirFd, 0) << std::strerror(errno);
            ASSERT_EQ(::write(theirFd, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
            if (c.TheyHoldALock) {
                ASSERT_EQ(::flock(theirFd, LOCK_EX | LOCK_NB), 0);
            }
        };
        // The third lstat is the look at the claimed name just before the rename
        // (after those of the target and of the marked temporary).
        if (c.Way == ClaimTakenAway)
            recorder.Meanwhile(TCall::Lstat, makeTheirs, 2);
        else
            recorder.Meanwhile(c.Way == Named ? TCall::RenameNoReplace : TCall::LinkAt, makeTheirs);

        const std::string outcome = Save(recorder);

        ASSERT_GE(theirFd, 0) << "the save never came to name its new file";
        EXPECT_EQ(outcome, WithPath(c.Expected, Path("file.txt")));
        const std::vector<std::string>& lines = recorder.Lines();
        EXPECT_NE(IndexOf(lines, "open file.txt"), -1) << "the file that appeared was not saved as an existing one";
        if (c.TheyHoldALock) {
            EXPECT_EQ(ReadRaw(Path("file.txt")), theirs);
            EXPECT_EQ(InodeOf(Path("file.txt")), InodeOfFd(theirFd));
        } else {
            EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
        }
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"}) << "a temporary file was left";
        ::close(theirFd);
    }
}

// The cleaning of abandoned temporaries removes exactly those: a marked regular
// file of ours that no process holds. Everything else in the folder stays, a link
// is never followed, and a marked copy that a save still writes (locked) is kept.
TEST_F(TSeamTest, ASaveRemovesOnlyTheAbandonedTemporariesOfEarlierSaves)
{
    const std::string mark = ".redaktor-tmp-";
    WriteRaw(Path("file.txt"), OldText);
    WriteRaw(Path("elsewhere.txt"), "kept");
    struct TEntry {
        std::string Name;
        bool Removed;
    };
    const std::vector<TEntry> entries = {
        {".file.txt" + mark + "Ab3xZ9", true},   // abandoned, of this file
        {"." + std::string(234, 'n') + mark + "Long77", true}, // of a file with a long name, cut
        {".other.txt" + mark + "Qq0000", true},  // abandoned, of another file in the folder
        {".held.txt" + mark + "Lock11", false},  // still written by a save: locked
        {".link.txt" + mark + "Link22", false},  // a symbolic link with the mark
        {".dir.txt" + mark + "Dirr33", false},   // a folder with the mark
        {".fifo.txt" + mark + "Fifo44", false},  // a FIFO with the mark
        {".theirs.txt" + mark + "Usr555", false}, // a file of another user (as root only)
        {"file.txt" + mark + "NoDot6", false},   // no leading dot
        {".file.txt" + mark + "Ab3", false},     // tail too short
        {".file.txt" + mark + "Ab3x-9", false},  // tail not ours
        {".file.txt.Ab3xZ9", false},             // no mark
        {".file.txt.swp", false},                // another editor's file
    };
    const bool root = ::geteuid() == 0;
    std::set<std::string> expected{"file.txt", "elsewhere.txt"};
    for (const TEntry& entry : entries) {
        const std::string path = Path(entry.Name);
        if (entry.Name.rfind(".theirs.txt", 0) == 0 && !root)
            continue; // only root can make a file of another user
        if (entry.Name.rfind(".link.txt", 0) == 0)
            ASSERT_EQ(::symlink(Path("elsewhere.txt").c_str(), path.c_str()), 0);
        else if (entry.Name.rfind(".dir.txt", 0) == 0)
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        else if (entry.Name.rfind(".fifo.txt", 0) == 0)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            WriteRaw(path, "partial");
        if (entry.Name.rfind(".theirs.txt", 0) == 0) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        if (!entry.Removed)
            expected.insert(entry.Name);
    }
    TLockHolder held(Path(".held.txt" + mark + "Lock11"), LOCK_EX);
    ASSERT_TRUE(held.Locked());

    TSysCallRecorder recorder(FDir);
    recorder.RefuseUnnamedFiles();
    EXPECT_EQ(Save(recorder), "written");

    EXPECT_EQ(Listing(FDir), expected);
    EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
    EXPECT_EQ(ReadRaw(Path("elsewhere.txt")), "kept");
    if (!root)
        GTEST_SKIP() << "the row of another user's marked file needs root; the other rows ran";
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
    const std::size_t write = StepIndex(ReplaceSteps(), "writev (unnamed in .)");
    const std::size_t create = StepIndex(ReplaceSteps(), "open . O_TMPFILE");
    const std::size_t name = StepIndex(ReplaceSteps(), "linkat /proc/self/fd/N file.txt.~");
    const TCase cases[] = {
        {"no room to write the copy", write, ENOSPC, longOld, "written", true},
        {"no inode for the copy", create, ENOSPC, longOld, "written", true},
        {"over the quota", write, EDQUOT, longOld, "written", true},
        {"no room for its name", name, ENOSPC, longOld, "written", true},
        {"no room, and the old blocks too few", write, ENOSPC, "", WriteFailed, false},
        {"no inode, and the old blocks too few", create, ENOSPC, "",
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

// Creating a file that did not exist: it is written unnamed and made durable, and
// only then linked to its name (which replaces nothing), then its folder is synced.
const std::vector<TStep>& NewFileSteps()
{
    static const std::vector<TStep> steps = {
        {"lstat file.txt", "", false}, // fails by itself: there is no such file
        {"stat file.txt", "", false},
        {"open . O_TMPFILE", CreateFailed, false},
        {"writev (unnamed in .)", WriteFailed, false},
        {"fsync (unnamed in .)", WriteFailed, false},
        {"linkat /proc/self/fd/N file.txt", CreateFailed, false},
        {"close (unnamed in .)", "written", true},
        {"open .", WriteFailed, true},
        {"fsync .", WriteFailed, true},
        {"close .", "written", true},
    };
    return steps;
}

// The same through the marked temporary, which a rename that replaces nothing
// gives its name.
const std::vector<TStep>& NamedNewFileSteps()
{
    static const std::vector<TStep> steps = {
        {"lstat file.txt", "", false},
        {"stat file.txt", "", false},
        {"open . O_TMPFILE", "", false}, // refused with EOPNOTSUPP in every run
        {"open .", "written", true},     // the cleaning
        {"close .", "written", true},
        {"open file.txt.~", CreateFailed, false},
        {"flock file.txt.~", "written", true},
        {"fstat file.txt.~", "written", true},
        {"lstat file.txt.~", "written", true},
        {"writev file.txt.~", WriteFailed, false},
        {"fsync file.txt.~", WriteFailed, false},
        {"renameat2 file.txt.~ file.txt", CreateFailed, false},
        {"close file.txt.~", "written", true},
        {"open .", WriteFailed, true},
        {"fsync .", WriteFailed, true},
        {"close .", "written", true},
    };
    return steps;
}

// The same on a file system that has neither that rename nor hard links: the
// written copy is renamed over an empty file that claimed the name. A failure
// before the rename takes the claim away again; only a failure to look at the
// claim leaves it, empty, as a kill would.
const std::vector<TStep>& ClaimedNewFileSteps()
{
    static const std::vector<TStep> steps = {
        {"lstat file.txt", "", false},
        {"stat file.txt", "", false},
        {"open . O_TMPFILE", "", false}, // refused with EOPNOTSUPP in every run
        {"open .", "written", true},
        {"close .", "written", true},
        {"open file.txt.~", CreateFailed, false},
        {"flock file.txt.~", "written", true},
        {"fstat file.txt.~", "written", true},
        {"lstat file.txt.~", "written", true},
        {"writev file.txt.~", WriteFailed, false},
        {"fsync file.txt.~", WriteFailed, false},
        {"renameat2 file.txt.~ file.txt", "", false}, // refused with EINVAL in every run
        {"linkat file.txt.~ file.txt", "", false},    // refused with EPERM in every run
        {"open file.txt", CreateFailed, false},
        {"fstat file.txt", CreateFailed, false, true},
        {"flock file.txt", "written", true}, // a file system without locks
        {"lstat file.txt", CreateFailed, false},
        {"rename file.txt.~ file.txt", CreateFailed, false},
        {"close file.txt", "written", true},
        {"close file.txt.~", "written", true},
        {"open .", WriteFailed, true},
        {"fsync .", WriteFailed, true},
        {"close .", "written", true},
    };
    return steps;
}

const std::size_t NewFileUnnamedOpen = 2;

// How a scenario's file system refuses what it does not have.
void RefuseAsIn(const std::vector<TStep>& (*steps)(), TSysCallRecorder& recorder)
{
    if (steps == NewFileSteps)
        return;
    recorder.FailAt(NewFileUnnamedOpen, EOPNOTSUPP);
    if (steps == ClaimedNewFileSteps) {
        recorder.FailEvery(TCall::RenameNoReplace, EINVAL);
        recorder.FailEvery(TCall::LinkAt, EPERM);
    }
}

const TReplaceScenario NewFileScenarios[] = {
    {"through an unnamed file", NewFileSteps, false},
    {"through a named file", NamedNewFileSteps, true},
    {"through a claimed name", ClaimedNewFileSteps, true},
};

TEST_F(TSeamTest, ANewFileIsSyncedBeforeItGetsItsNameAndItsFolderAfterThat)
{
    for (const TReplaceScenario& scenario : NewFileScenarios) {
        SCOPED_TRACE(scenario.Title);
        EmptyFolder();
        TSysCallRecorder recorder(FDir);
        RefuseAsIn(scenario.Steps, recorder);

        EXPECT_EQ(Save(recorder), "written");

        const std::vector<std::string>& lines = recorder.Lines();
        std::vector<std::string> expected = CallsOf(scenario.Steps());
        const bool claimed = scenario.Steps == ClaimedNewFileSteps;
        for (std::string& line : expected)
            if (line == "open . O_TMPFILE" && scenario.Named)
                line += " -> fails";
            else if (claimed && (line.rfind("renameat2 ", 0) == 0 || line.rfind("linkat ", 0) == 0))
                line += " -> fails";
        EXPECT_EQ(lines, expected);
        const std::string temp = scenario.Named ? "file.txt.~" : "(unnamed in .)";
        const long write = LastIndexOf(lines, "writev " + temp);
        const long sync = IndexOf(lines, "fsync " + temp);
        const long named = LastIndexOf(lines, claimed ? "rename " : scenario.Named ? "renameat2 " : "linkat ");
        const long syncFolder = IndexOf(lines, "fsync .");
        EXPECT_GT(sync, write);
        EXPECT_GT(named, sync) << "the file got its name before it was durable";
        EXPECT_GT(syncFolder, named);
        EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"});
    }
}

TEST_F(TSeamTest, AFailureAtAnyCallOfCreatingAFileLeavesTheWholeTextOrNoFile)
{
    for (const TReplaceScenario& scenario : NewFileScenarios) {
        const std::vector<TStep>& steps = scenario.Steps();
        for (std::size_t i = 2; i < steps.size(); ++i) {
            if (steps[i].OnFailure.empty())
                continue; // refused in every run of the scenario
            SCOPED_TRACE(std::string(scenario.Title) + ", failing call " + std::to_string(i) + ": " + steps[i].Call);
            EmptyFolder();
            TSysCallRecorder recorder(FDir);
            RefuseAsIn(scenario.Steps, recorder);
            recorder.FailAt(i, EIO);

            const std::string outcome = Save(recorder);

            ASSERT_GT(recorder.Lines().size(), i);
            EXPECT_EQ(recorder.Lines()[i], steps[i].Call + " -> fails");
            EXPECT_EQ(outcome, WithPath(steps[i].OnFailure, Path("file.txt")));
            if (steps[i].NewTextAfterFailure) {
                EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
                EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"}) << "a temporary file was left";
            } else if (steps[i].LeavesEmptyClaim) {
                EXPECT_EQ(ReadRaw(Path("file.txt")), "");
                EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"}) << "a temporary file was left";
            } else {
                EXPECT_EQ(Listing(FDir), std::set<std::string>{}) << "a half-written file was left";
            }
        }
    }
}

} // namespace
