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

// Replacing an existing file: the steps of the safe replacement.
const std::vector<TStep>& ReplaceSteps()
{
    static const std::vector<TStep> steps = {
        {"lstat file.txt", CreateFailed, false},
        {"stat file.txt", CreateFailed, false},
        {"open file.txt", CreateFailed, false},
        {"flock file.txt", "written", true}, // a file system without locks
        {"fstat file.txt", CreateFailed, false},
        {"open file.txt.~", CreateFailed, false},
        {"writev file.txt.~", WriteFailed, false},
        {"fchown file.txt.~", "written", true},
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

TEST_F(TSeamTest, ReplacingAFileMakesTheNewTextDurableBeforeTheRenameAndTheFolderAfterIt)
{
    WriteRaw(Path("file.txt"), OldText);
    TSysCallRecorder recorder(FDir);

    EXPECT_EQ(Save(recorder), "written");

    const std::vector<std::string>& lines = recorder.Lines();
    EXPECT_EQ(lines, CallsOf(ReplaceSteps()));
    // The same rules once more, spelt out, so that a failure names the rule broken.
    const long lastWrite = LastIndexOf(lines, "writev file.txt.~");
    const long syncNew = IndexOf(lines, "fsync file.txt.~");
    const long rename = IndexOf(lines, "rename file.txt.~ file.txt");
    const long syncFolder = IndexOf(lines, "fsync .");
    ASSERT_GE(lastWrite, 0) << "the text was not written into a new file";
    ASSERT_GE(rename, 0) << "the new file did not take the old one's place";
    EXPECT_GT(syncNew, lastWrite) << "the new file is not synced after its last write";
    EXPECT_LT(syncNew, rename) << "the new file is not synced before the rename";
    EXPECT_GT(syncFolder, rename) << "the folder is not synced after the rename";
    EXPECT_EQ(ReadRaw(Path("file.txt")), NewFirst + NewSecond);
}

TEST_F(TSeamTest, AFailureAtAnyCallOfAReplacementLeavesTheOldOrTheNewTextWhole)
{
    const std::vector<TStep>& steps = ReplaceSteps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("failing call " + std::to_string(i) + ": " + steps[i].Call);
        std::error_code ignored;
        fs::remove_all(FDir, ignored);
        fs::create_directory(FDir);
        WriteRaw(Path("file.txt"), OldText);
        TSysCallRecorder recorder(FDir);
        recorder.FailAt(i, EIO);

        const std::string outcome = Save(recorder);

        ASSERT_GT(recorder.Lines().size(), i);
        EXPECT_EQ(recorder.Lines()[i], steps[i].Call + " -> fails");
        EXPECT_EQ(outcome, WithPath(steps[i].OnFailure, Path("file.txt")));
        EXPECT_EQ(ReadRaw(Path("file.txt")), steps[i].NewTextAfterFailure ? NewFirst + NewSecond : OldText);
        EXPECT_EQ(Listing(FDir), std::set<std::string>{"file.txt"}) << "a temporary file was left";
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
