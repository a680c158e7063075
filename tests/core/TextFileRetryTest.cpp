// The file reader's tries, through the system-call seam: a file that another
// program rewrites while it is read is read again from its start, up to three
// times, and the load gives the text of the try that saw the file unchanged; a file
// that changes during every try fails with a read error, so the area never shows a
// mix of two versions.
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/SysCalls.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"
#include "core/TextFileReaderTuning.h"
#include "../support/SysCallRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using core::sys::TCall;

// 2000 lines of 80 bytes, each telling its number and the version of the file.
std::string Version(char version)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        std::string line = std::string(1, version) + std::to_string(i);
        line.resize(78, version);
        text += line + "\r\n";
    }
    return text;
}

// Another program rewrites the file with bytes of the same length and a
// modification time of their own (k seconds in the past), so that only the time
// tells the change.
void Rewrite(const std::string& path, const std::string& bytes, int k)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    times[1].tv_sec -= 100 * k;
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

struct RetryCase {
    const char* Name;
    int ChangedTries;        // the file changes during each of the first so many tries
    std::string Expected;    // "text" and the version read, or the error
    std::size_t Rewinds;     // the tries after the first
};

void PrintTo(const RetryCase& row, std::ostream* os) { *os << row.Name; }

class ReaderTries : public ::testing::TestWithParam<RetryCase> {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "redaktor-retry-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
    }
    void TearDown() override { fs::remove_all(FFolder); }
    std::string FFolder;
};

TEST_P(ReaderTries, ReadAFileThatChangesAgainUpToThreeTimes)
{
    const RetryCase& row = GetParam();
    const std::string path = FFolder + "/changing.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << Version('a');
    }
    testref::TSysCallRecorder recorder(FFolder);
    // The k-th change comes with the first read of the k-th try: the file holds
    // version 'b' during the first try, 'c' during the second, and so on.
    int changes = 0;
    std::function<void()> change = [&] {
        ++changes;
        Rewrite(path, Version(static_cast<char>('a' + changes)), changes);
        if (changes < row.ChangedTries)
            recorder.Meanwhile(TCall::Lseek, [&] { recorder.Meanwhile(TCall::Read, change); });
    };
    if (row.ChangedTries > 0)
        recorder.Meanwhile(TCall::Read, change);
    std::string outcome;
    {
        core::sys::TScopedHook hook(recorder);
        try {
            const core::TTextBlock block = core::file::LoadTextFileTuned(
                path, core::TCodePage::Utf8(), core::TTextBuffer::DefaultCapacity,
                core::file::TLoadTuning{4096, core::file::TLoadTuning::Never, core::file::TLoadTuning::Never});
            const std::string text(block.View());
            outcome = "text " + std::string(1, text.empty() ? '?' : text.front());
            EXPECT_EQ(text, Version(text.front())) << "a text the file never held";
        } catch (const EReadError&) {
            outcome = "EReadError";
        }
    }
    EXPECT_EQ(outcome, row.Expected);
    EXPECT_EQ(changes, row.ChangedTries);
    const auto& lines = recorder.Lines();
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
                                                     [](const std::string& line) { return line.rfind("lseek", 0) == 0; })),
              row.Rewinds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderTries,
    ::testing::Values(RetryCase{"Unchanged", 0, "text a", 0},
                      RetryCase{"ChangedDuringTheFirstTry", 1, "text b", 1},
                      RetryCase{"ChangedDuringTheFirstTwoTries", 2, "text c", 2},
                      RetryCase{"ChangedDuringEveryTry", 3, "EReadError", 2}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
