// Tests of the file reader: a file loaded into one block for the text buffer,
// each of the ways it is read giving the plain rule's text, and a file that
// changes while it is read giving a text that the file really held or a read
// error, never a mix of the two.
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/SysCalls.h"
#include "core/TextBlock.h"
#include "core/TextFile.h"
#include "core/TextFileReaderTuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using core::TCodePage;
using core::TTextBlock;
using core::file::TLoadTuning;

class TReaderFixture : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "redaktor-reader-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
    }
    void TearDown() override { fs::remove_all(FFolder); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = FFolder + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string FFolder;
};

// A text as a line short enough to read in a failure: a long one by its size,
// its two ends (where a mix of two versions of a file shows) and a hash of all.
std::string Shown(std::string_view text)
{
    if (text.size() <= 200)
        return std::string(text);
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return std::to_string(text.size()) + " bytes from \"" + std::string(text.substr(0, 40)) + "\" to \"" +
           std::string(text.substr(text.size() - 40)) + "\", hash " + std::to_string(hash);
}

// What a load ended with: its text, or the kind of failure.
std::string Outcome(const std::function<TTextBlock()>& load)
{
    try {
        return "text " + Shown(load().View());
    } catch (const EReadError& e) {
        return std::string("EReadError: ") + e.what();
    } catch (const EMemoCapacity& e) {
        return std::string("EMemoCapacity: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
}

// --- A file that changes while it is read -------------------------------------------

// Lines of 80 bytes with CR LF breaks, each line telling its number and which
// version of the file it belongs to, so that a mix of two versions shows.
std::string Version(char version, std::size_t lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = std::string(1, version) + std::to_string(i);
        line.resize(78, version);
        text += line + "\r\n";
    }
    return text;
}

// Stands for another program that changes the file while the loader reads it:
// before chosen reads (counted from 0 over the whole load, its tries again
// included) it runs a change on the file's name. It also counts the fstat calls,
// which tell how often the loader started over.
class TChangesWhileRead : public core::sys::TSysCallHook {
public:
    using TChange = std::function<void()>;
    // Runs change before the read with this number, or before every read from it on
    // when every is set.
    TChangesWhileRead(std::size_t atRead, TChange change, bool every = false)
        : FAtRead(atRead), FChange(std::move(change)), FEvery(every)
    {
    }
    int Before(const core::sys::TCallInfo& info) override
    {
        if (info.Call == core::sys::TCall::Fstat)
            ++Fstats;
        if (info.Call == core::sys::TCall::Read) {
            if (FReads == FAtRead || (FEvery && FReads > FAtRead))
                FChange();
            ++FReads;
        }
        return 0;
    }
    std::size_t Fstats = 0;

private:
    const std::size_t FAtRead;
    const TChange FChange;
    const bool FEvery;
    std::size_t FReads = 0;
};

void Truncate(const std::string& path, off_t size) { ASSERT_EQ(::truncate(path.c_str(), size), 0); }

// Overwrites the file with bytes of the same length and gives it a modification
// time of its own, so that only the time tells the change (a rewrite within one
// tick of the clock would otherwise keep the old time).
void Overwrite(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    times[1].tv_sec -= 100;
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// Changes the inode and nothing else (the permission bits, back and forth) until
// its change time differs from the one it had.
void TouchInode(const std::string& path)
{
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    struct stat now = before;
    for (int i = 0; i < 1000 && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                    now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
         ++i) {
        ASSERT_EQ(::chmod(path.c_str(), (i % 2 == 0) ? 0600 : 0644), 0);
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        if (now.st_ctim.tv_sec == before.st_ctim.tv_sec && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(::chmod(path.c_str(), before.st_mode & 07777), 0);
}

// The ways of reading that a change may meet: in turn, and behind the reading on
// a second thread.
struct TReadWay {
    const char* Name;
    TLoadTuning Tuning;
};

const TReadWay ReadWays[] = {
    {"in turn", {4096, TLoadTuning::Never, TLoadTuning::Never}},
    {"behind the reading", {4096, 0, TLoadTuning::Never}},
};

constexpr std::size_t NoLimit = static_cast<std::size_t>(-1);

TTextBlock LoadWith(const std::string& path, const TReadWay& way, std::size_t capacity = NoLimit)
{
    return core::file::LoadTextFileTuned(path, TCodePage::Utf8(), capacity, way.Tuning);
}

// 2000 lines: 160000 bytes, read 4096 at a time in turn and 32 KB at a time
// behind the reading.
constexpr std::size_t OldLines = 2000;

TEST_F(TReaderFixture, AFileThatChangesWhileItIsReadIsReadAgainAndGivesWhatItThenHolds)
{
    const std::string old = Version('a', OldLines);
    const std::string shorter = Version('b', 700);
    const std::string longer = Version('c', OldLines + 10);
    const std::string rewritten = Version('d', OldLines);
    struct TCase {
        const char* Name;
        std::function<void(const std::string& path)> Change;
        std::string Expected;
    };
    const TCase cases[] = {
        // Cut to 700 lines, as by truncate: its reads end before the old size.
        {"it shrinks", [&](const std::string& path) { Overwrite(path, shorter), Truncate(path, shorter.size()); },
         shorter},
        {"it is cut to nothing", [&](const std::string& path) { Truncate(path, 0); }, ""},
        // It grows beyond the size read: the reading does not see it end early,
        // the size afterwards tells.
        {"it grows", [&](const std::string& path) { Overwrite(path, longer); }, longer},
        // The same size with new bytes: the modification time tells.
        {"it is rewritten in place", [&](const std::string& path) { Overwrite(path, rewritten); }, rewritten},
    };
    for (const TReadWay& way : ReadWays) {
        for (const TCase& c : cases) {
            for (std::size_t atRead : {0, 1, 3}) {
                SCOPED_TRACE(std::string(c.Name) + " before read " + std::to_string(atRead) + ", " + way.Name);
                const std::string path = Write("changing.txt", old);
                TChangesWhileRead changer(atRead, [&] { c.Change(path); });
                std::string outcome;
                {
                    core::sys::TScopedHook hook(changer);
                    outcome = Outcome([&] { return LoadWith(path, way); });
                }
                EXPECT_EQ(outcome, "text " + Shown(c.Expected));
                // Once before each try and once after each that read a sized file
                // to its end: the change made one try more, and one was enough. (An
                // empty file is read to its end without a size to compare.)
                if (!c.Expected.empty()) {
                    EXPECT_GE(changer.Fstats, 3u);
                }
                EXPECT_LE(changer.Fstats, 4u);
            }
        }
    }
}

// Where the file is larger than the capacity its zero byte is looked for first;
// a file that ends before its size there has shrunk, and its end is no zero byte.
TEST_F(TReaderFixture, AFileThatShrinksWhileItsZeroByteIsLookedForIsReadAgain)
{
    std::string old = Version('a', OldLines);
    old[100000] = '\0';
    const std::string shorter = Version('b', 600);
    for (const TReadWay& way : ReadWays) {
        SCOPED_TRACE(way.Name);
        const std::string path = Write("searched.txt", old);
        TChangesWhileRead changer(0, [&] { Overwrite(path, shorter), Truncate(path, shorter.size()); });
        core::sys::TScopedHook hook(changer);
        EXPECT_EQ(Outcome([&] { return LoadWith(path, way, 150000); }), "text " + Shown(shorter));
    }
}

TEST_F(TReaderFixture, AChangedInodeIsReadAgain)
{
    const std::string old = Version('a', OldLines);
    for (const TReadWay& way : ReadWays) {
        SCOPED_TRACE(way.Name);
        const std::string path = Write("inode.txt", old);
        TChangesWhileRead changer(1, [&] { TouchInode(path); });
        core::sys::TScopedHook hook(changer);
        EXPECT_EQ(Outcome([&] { return LoadWith(path, way); }), "text " + Shown(old));
        EXPECT_EQ(changer.Fstats, 4u);
    }
}

TEST_F(TReaderFixture, AFileThatKeepsChangingIsAReadErrorAfterAFewTries)
{
    struct TCase {
        const char* Name;
        std::function<void(const std::string& path)> Change;
    };
    const TCase cases[] = {
        // Each read finds the file a line shorter than the one before.
        {"it keeps shrinking",
         [](const std::string& path) {
             struct stat info {};
             ASSERT_EQ(::stat(path.c_str(), &info), 0);
             Truncate(path, std::max<off_t>(info.st_size - 80, 0));
         }},
        // Each read finds a line more at the end.
        {"it keeps growing",
         [](const std::string& path) {
             std::ofstream out(path, std::ios::binary | std::ios::app);
             out << Version('e', 1);
         }},
    };
    for (const TReadWay& way : ReadWays) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + ", " + way.Name);
            const std::string path = Write("changing.txt", Version('a', OldLines));
            TChangesWhileRead changer(0, [&] { c.Change(path); }, true);
            core::sys::TScopedHook hook(changer);
            EXPECT_EQ(Outcome([&] { return LoadWith(path, way); }), "EReadError: Stream read error");
        }
    }
}

// The loader's own early stops end the reading before the size it took, and are
// no sign of a change: the file is read once.
TEST_F(TReaderFixture, StoppingAtAZeroByteOrTheCapacityIsNoChange)
{
    const std::string text = Version('a', OldLines);
    const std::string withZero = text.substr(0, 5000) + '\0' + text;
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::size_t Capacity;
        std::string Expected;
    };
    const TCase cases[] = {
        {"a zero byte", withZero, NoLimit, "text " + Shown(text.substr(0, 5000) + '\0')},
        {"a zero byte beyond the capacity", withZero, 9000, "text " + Shown(text.substr(0, 5000) + '\0')},
        {"the capacity", text, 9000, "EMemoCapacity: Text exceeds memo capacity"},
    };
    for (const TReadWay& way : ReadWays) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + ", " + way.Name);
            const std::string path = Write("stops.txt", c.Bytes);
            TChangesWhileRead counter(static_cast<std::size_t>(-1), [] {});
            core::sys::TScopedHook hook(counter);
            EXPECT_EQ(Outcome([&] { return LoadWith(path, way, c.Capacity); }), c.Expected);
            EXPECT_LE(counter.Fstats, 2u) << "the file was read again";
        }
    }
}

// Another thread truncates the file while the loader, slowed down, is in the
// middle of it, as `truncate -s` from a shell would: the load gives the text the
// file holds after the cut, not the old text cut off where the reads ended.
TEST_F(TReaderFixture, AFileTruncatedByAnotherThreadWhileItIsReadGivesWhatItThenHolds)
{
    const std::string old = Version('a', 20000); // 1.6 MB, 50 reads behind the reading
    const std::string path = Write("truncated.txt", old);
    const std::size_t cut = 80 * 300;

    // The reads stop at the fifth until the other thread has made its cut.
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    int cutResult = -1;
    TChangesWhileRead slowed(5, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
        cutResult = ::truncate(path.c_str(), static_cast<off_t>(cut));
        done = true;
        changed.notify_all();
    });
    std::string outcome;
    {
        core::sys::TScopedHook hook(slowed);
        outcome = Outcome([&] { return LoadWith(path, ReadWays[1]); });
    }
    other.join();
    ASSERT_EQ(cutResult, 0);
    EXPECT_EQ(outcome, "text " + Shown(old.substr(0, cut)));
}

// --- The read limit -----------------------------------------------------------------

// One byte beyond the capacity is read, to tell a text that does not fit from one
// that ends there: a zero byte right after a text that fills the capacity ends it.
TEST_F(TReaderFixture, AZeroByteRightAfterATextThatFillsTheCapacityEndsIt)
{
    const std::string path = Write("full.txt", std::string("abcdefgh") + '\0' + "more text");
    for (const TReadWay& way : ReadWays) {
        SCOPED_TRACE(way.Name);
        EXPECT_EQ(Outcome([&] { return LoadWith(path, way, 8); }),
                  std::string("text abcdefgh") + '\0');
    }
    const std::string longer = Write("longer.txt", "abcdefghi");
    EXPECT_EQ(Outcome([&] { return core::LoadTextFile(longer, TCodePage::Utf8(), 8); }),
              "EMemoCapacity: Text exceeds memo capacity");
}

} // namespace
