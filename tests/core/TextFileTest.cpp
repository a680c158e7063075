// Tests of reading and writing whole files: the exact error texts, the locks
// between programs, and that a save never loses the old content when it fails.
#include "core/TextFile.h"

#include "core/FileErrors.h"

#include "core/Exceptions.h"
#include "core/SysCalls.h"
#include "../support/LineBreaksReference.h"
#include "SysCallRecorder.h"
#include "../ChildFileHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using core::ExpandFileName;
using core::SysErrorMessage;

namespace {

const uid_t NobodyId = 65534;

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
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

struct stat StatOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// What an operation ended with, as one comparable line: its result, or the kind
// of failure and its message.
std::string Outcome(const std::function<std::string()>& operation)
{
    try {
        return operation();
    } catch (const EFOpenError& e) {
        return std::string("EFOpenError: ") + e.what();
    } catch (const EFCreateError& e) {
        return std::string("EFCreateError: ") + e.what();
    } catch (const EReadError& e) {
        return std::string("EReadError: ") + e.what();
    } catch (const EWriteError& e) {
        return std::string("EWriteError: ") + e.what();
    } catch (const EOutOfMemory& e) {
        return std::string("EOutOfMemory: ") + e.what();
    } catch (const EMemoCapacity& e) {
        return std::string("EMemoCapacity: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
}

std::function<std::string()> Reading(const std::string& name)
{
    return [name] { return "read \"" + std::string(core::LoadTextFile(name, core::TCodePage::Utf8()).View()) + "\""; };
}

// Saves the pieces as the program saves the pieces of its text buffer.
void SavePieces(const std::string& name, std::initializer_list<std::string_view> pieces)
{
    const std::vector<std::string_view> list(pieces);
    core::WriteFileBytes(name, core::TPieces(list));
}

std::function<std::string()> Writing(const std::string& name, const std::string& first,
                                     const std::string& second = {})
{
    return [=] {
        SavePieces(name, {first, second});
        return std::string("written");
    };
}

// Counts the bytes that reads through the seam delivered.
class TReadCounter : public core::sys::TSysCallHook {
public:
    int Before(const core::sys::TCallInfo&) override { return 0; }
    void After(const core::sys::TCallInfo& info, long long result, int) override
    {
        if (info.Call == core::sys::TCall::Read && result > 0) {
            FBytes += static_cast<unsigned long long>(result);
        }
    }
    unsigned long long BytesRead() const { return FBytes; }

private:
    unsigned long long FBytes = 0;
};

struct TChildRun {
    bool Skipped = false;
    std::string Output;
};

// Runs an operation in a child process, so that it may drop its privileges or
// take limits without touching the test program, and so that a hang is ended by
// an alarm instead of stopping the whole run. Dropping privileges means becoming
// "nobody" when we are root; an ordinary user is unprivileged already.
TChildRun RunInChild(const std::function<std::string()>& operation, bool unprivileged = false)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        return {false, "pipe failed"};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        ::alarm(30);
        std::string message;
        if (unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)) {
            message = std::string("S") + "cannot become the unprivileged user nobody: " +
                      std::strerror(errno);
        } else {
            message = "R" + Outcome(operation);
        }
        std::size_t done = 0;
        while (done < message.size()) {
            ssize_t n = ::write(channel[1], message.data() + done, message.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            message.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        return {false, "child ended by signal " + std::to_string(WTERMSIG(status))};
    }
    if (message.empty()) {
        return {false, "child reported nothing"};
    }
    return {message[0] == 'S', message.substr(1)};
}

// A fresh folder for every test, open to the unprivileged user so that a child
// running as "nobody" can reach the files made for it.
class TTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "redaktor-textfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        FDir = pattern;
        ::chmod(FDir.c_str(), 0755);
        char* cwd = ::getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        FOldCwd = cwd;
        std::free(cwd);
    }
    void TearDown() override
    {
        if (::chdir(FOldCwd.c_str()) != 0) {
            ADD_FAILURE() << "cannot go back to " << FOldCwd;
        }
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(FDir, ignored)) {
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
                ::chmod(entry.path().c_str(), 0755);
            }
        }
        fs::remove_all(FDir, ignored);
    }

    std::string Path(const std::string& name) const { return FDir + "/" + name; }

    std::string MakeFolder(const std::string& name, mode_t mode = 0755) const
    {
        std::string path = Path(name);
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::string FDir;
    std::string FOldCwd;
};

// ---------------------------------------------------------------------------
// Failures, as tables: each case prepares its own folder, runs one operation in a
// child process and checks the whole outcome line, path and system text included.

struct TPrepared {
    std::string Name;     // the name the operation is given
    std::string FullPath; // the name as the message must show it
    int HeldLock = 0;     // a lock another program holds on Name meanwhile
    std::string KeptFile; // a file whose bytes must survive
};

struct TFailureCase {
    const char* Title;
    std::function<TPrepared(const std::string& folder)> Prepare;
    bool AsUnprivileged;
    std::string Expected; // "{path}" stands for the full path
};

// Shown by the test framework when a case fails, instead of its raw bytes.
void PrintTo(const TFailureCase& failure, std::ostream* out) { *out << failure.Title; }

std::string WithPath(std::string text, const std::string& path)
{
    std::string::size_type at = text.find("{path}");
    if (at != std::string::npos) {
        text.replace(at, 6, path);
    }
    return text;
}

TPrepared Named(const std::string& name, const std::string& fullPath)
{
    TPrepared prepared;
    prepared.Name = name;
    prepared.FullPath = fullPath;
    return prepared;
}

const char* const OldBytes = "old content\r\n";

TPrepared ExistingFile(const std::string& folder, mode_t mode)
{
    std::string path = folder + "/file.txt";
    WriteRaw(path, OldBytes);
    ::chmod(path.c_str(), mode);
    TPrepared prepared = Named(path, path);
    prepared.KeptFile = path;
    return prepared;
}

class TFailureTest : public TTempFolderTest,
                     public ::testing::WithParamInterface<TFailureCase> {
protected:
    void Check(const std::function<std::function<std::string()>(const std::string&)>& makeOperation)
    {
        const TFailureCase& failure = GetParam();
        std::string folder = MakeFolder("case");
        TPrepared prepared = failure.Prepare(folder);
        std::set<std::string> before = Listing(folder);

        TChildRun run;
        {
            std::optional<TLockHolder> holder;
            if (prepared.HeldLock != 0) {
                holder.emplace(prepared.Name, prepared.HeldLock);
                ASSERT_TRUE(holder->Locked()) << "the other program could not lock the file";
            }
            run = RunInChild(makeOperation(prepared.Name), failure.AsUnprivileged);
        }
        if (run.Skipped) {
            GTEST_SKIP() << run.Output;
        }
        EXPECT_EQ(run.Output, WithPath(failure.Expected, prepared.FullPath));
        if (!prepared.KeptFile.empty()) {
            ::chmod(prepared.KeptFile.c_str(), 0644); // so that an ordinary user can look
            EXPECT_EQ(ReadRaw(prepared.KeptFile), OldBytes) << "the file was touched";
        }
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(Listing(folder), before) << "the folder gained or lost an entry";
    }
};

std::string CaseName(const ::testing::TestParamInfo<TFailureCase>& info)
{
    std::string name;
    bool upper = true;
    for (const char* c = info.param.Title; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

using TOpenFailureTest = TFailureTest;

TEST_P(TOpenFailureTest, FailsWithTheFullPathAndTheSystemText)
{
    Check([](const std::string& name) { return Reading(name); });
}

INSTANTIATE_TEST_SUITE_P(
    TextFile, TOpenFailureTest,
    ::testing::Values(
        TFailureCase{"a missing file",
                     [](const std::string& folder) {
                         return Named(folder + "/missing.txt", folder + "/missing.txt");
                     },
                     false, "EFOpenError: Cannot open file \"{path}\". No such file or directory"},
        TFailureCase{"a missing folder",
                     [](const std::string& folder) {
                         return Named(folder + "/nowhere/a.txt", folder + "/nowhere/a.txt");
                     },
                     false, "EFOpenError: Cannot open file \"{path}\". No such file or directory"},
        TFailureCase{"a relative name",
                     [](const std::string& folder) {
                         EXPECT_EQ(::chdir(folder.c_str()), 0);
                         char* cwd = ::getcwd(nullptr, 0);
                         std::string full = std::string(cwd) + "/missing.txt";
                         std::free(cwd);
                         return Named("./sub/../missing.txt", full);
                     },
                     false, "EFOpenError: Cannot open file \"{path}\". No such file or directory"},
        TFailureCase{"a folder",
                     [](const std::string& folder) {
                         ::mkdir((folder + "/sub").c_str(), 0755);
                         return Named(folder + "/sub", folder + "/sub");
                     },
                     false, "EFOpenError: Cannot open file \"{path}\". Is a directory"},
        TFailureCase{"a file being written by another program",
                     [](const std::string& folder) {
                         TPrepared prepared = ExistingFile(folder, 0644);
                         prepared.HeldLock = LOCK_EX;
                         return prepared;
                     },
                     false,
                     "EFOpenError: Cannot open file \"{path}\". The file is in use by another program"},
        TFailureCase{"a file we may not read",
                     [](const std::string& folder) { return ExistingFile(folder, 0000); }, true,
                     "EFOpenError: Cannot open file \"{path}\". Permission denied"}),
    CaseName);

using TCreateFailureTest = TFailureTest;

TEST_P(TCreateFailureTest, FailsWithoutTouchingTheFile)
{
    Check([](const std::string& name) { return Writing(name, "new text\r\n", "second piece"); });
}

INSTANTIATE_TEST_SUITE_P(
    TextFile, TCreateFailureTest,
    ::testing::Values(
        TFailureCase{"a missing folder",
                     [](const std::string& folder) {
                         return Named(folder + "/nowhere/a.txt", folder + "/nowhere/a.txt");
                     },
                     false, "EFCreateError: Cannot create file \"{path}\". No such file or directory"},
        TFailureCase{"a relative name in a missing folder",
                     [](const std::string& folder) {
                         EXPECT_EQ(::chdir(folder.c_str()), 0);
                         char* cwd = ::getcwd(nullptr, 0);
                         std::string full = std::string(cwd) + "/nowhere/a.txt";
                         std::free(cwd);
                         return Named("nowhere//./a.txt", full);
                     },
                     false, "EFCreateError: Cannot create file \"{path}\". No such file or directory"},
        TFailureCase{"a folder",
                     [](const std::string& folder) {
                         ::mkdir((folder + "/sub").c_str(), 0755);
                         return Named(folder + "/sub", folder + "/sub");
                     },
                     false, "EFCreateError: Cannot create file \"{path}\". Is a directory"},
        TFailureCase{"a FIFO that nobody reads",
                     [](const std::string& folder) {
                         std::string path = folder + "/fifo";
                         EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
                         return Named(path, path);
                     },
                     false, "EFCreateError: Cannot create file \"{path}\". No such device or address"},
        TFailureCase{"a file being read by another program",
                     [](const std::string& folder) {
                         TPrepared prepared = ExistingFile(folder, 0644);
                         prepared.HeldLock = LOCK_SH;
                         return prepared;
                     },
                     false,
                     "EFCreateError: Cannot create file \"{path}\". The file is in use by another "
                     "program"},
        TFailureCase{"a read-only file in a writable folder",
                     [](const std::string& folder) {
                         ::chmod(folder.c_str(), 0777);
                         return ExistingFile(folder, 0444);
                     },
                     true, "EFCreateError: Cannot create file \"{path}\". Permission denied"},
        TFailureCase{"a new file in a read-only folder",
                     [](const std::string& folder) {
                         ::chmod(folder.c_str(), 0555);
                         return Named(folder + "/new.txt", folder + "/new.txt");
                     },
                     true, "EFCreateError: Cannot create file \"{path}\". Permission denied"},
        TFailureCase{"a full disk",
                     [](const std::string&) { return Named("/dev/full", "/dev/full"); }, false,
                     "EWriteError: Stream write error"}),
    CaseName);

// ---------------------------------------------------------------------------
// Reading.

using TReadFileTest = TTempFolderTest;

TEST_F(TReadFileTest, KeepsEveryByteBeforeTheFirstZeroAndTurnsBreaksIntoCrLf)
{
    std::string bytes;
    for (int i = 1; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    bytes += "\r\n\n\rend";
    WriteRaw(Path("all.bin"), bytes + std::string(1, '\0') + "hidden\n");

    EXPECT_EQ(Outcome(Reading(Path("all.bin"))),
              "read \"" + testref::ReferenceLineBreaks(bytes, core::TCodePage::Utf8()) + std::string(1, '\0') + "\"");
}

TEST_F(TReadFileTest, ReadsAFileLargerThanOneReadCanDeliver)
{
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + i % 23);
    }
    WriteRaw(Path("big.txt"), bytes);

    EXPECT_TRUE(core::LoadTextFile(Path("big.txt"), core::TCodePage::Utf8()).View() == bytes);
}

TEST_F(TReadFileTest, AnEmptyFileGivesAnEmptyText)
{
    WriteRaw(Path("empty.txt"), "");

    EXPECT_EQ(Outcome(Reading(Path("empty.txt"))), "read \"\"");
}

TEST_F(TReadFileTest, ReadersShareAFile)
{
    WriteRaw(Path("shared.txt"), "shared");
    TLockHolder otherReader(Path("shared.txt"), LOCK_SH);
    ASSERT_TRUE(otherReader.Locked());

    EXPECT_EQ(Outcome(Reading(Path("shared.txt"))), "read \"shared\"");
}

TEST_F(TReadFileTest, AFileThatAnotherProgramHasOpenForWritingIsInUse)
{
    WriteRaw(Path("written.txt"), "being written");
    {
        TUnlockedWriter writer(Path("written.txt"));
        ASSERT_TRUE(writer.Open());

        EXPECT_EQ(Outcome(Reading(Path("written.txt"))),
                  "EFOpenError: Cannot open file \"" + Path("written.txt") + "\". The file is in use by another program");
    }
    // Once the writer is gone the file opens, and the lease of the check is gone
    // too: another program may open the file for writing at once.
    EXPECT_EQ(Outcome(Reading(Path("written.txt"))), "read \"being written\"");
    testref::TSysCallRecorder recorder(FDir);
    {
        core::sys::TScopedHook hook(recorder);
        core::LoadTextFile(Path("written.txt"), core::TCodePage::Utf8());
    }
    const std::vector<std::string>& lines = recorder.Lines();
    const auto take = std::find(lines.begin(), lines.end(), "fcntl written.txt F_SETLEASE");
    ASSERT_NE(take, lines.end()) << "no lease was asked for";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "fcntl written.txt F_SETLEASE"), 2) << "the lease was not let go";
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "read written.txt") > take + 1, true)
        << "the lease was held while reading";
}

// A unix socket bound to a name in folder, for as long as the object lives.
class TBoundSocket {
public:
    explicit TBoundSocket(const std::string& path)
    {
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        FBound = FFd >= 0 && path.size() < sizeof address.sun_path &&
                 ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TBoundSocket()
    {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    bool Bound() const { return FBound; }

private:
    int FFd = -1;
    bool FBound = false;
};

// A FIFO (even without a writer), a device or a socket has no end to read to: it
// is refused at once and no read is even tried.
TEST_F(TReadFileTest, FifosDevicesAndSocketsAreRefusedAsNotRegularFiles)
{
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string socket = Path("socket");
    TBoundSocket bound(socket);
    ASSERT_TRUE(bound.Bound()) << std::strerror(errno);

    for (const std::string& name : {fifo, socket, std::string("/dev/zero"), std::string("/dev/null"),
                                    std::string("/dev/urandom")}) {
        SCOPED_TRACE(name);
        TChildRun run = RunInChild(Reading(name));
        EXPECT_EQ(run.Output, "EFOpenError: Cannot open file \"" + name + "\". Not a regular file");
    }
}

// procfs and sysfs files say they are 0 bytes long and yet have a text.
TEST_F(TReadFileTest, AFileWhoseSizeReadsZeroIsReadToItsEnd)
{
    struct stat info {};
    ASSERT_EQ(::stat("/proc/cpuinfo", &info), 0);
    ASSERT_EQ(info.st_size, 0) << "the case needs a file that reports no size";
    std::string plain = ReadRaw("/proc/cpuinfo");
    ASSERT_GT(plain.size(), 0u);

    const std::string loaded(core::LoadTextFile("/proc/cpuinfo", core::TCodePage::Utf8()).View());

    // The numbers of a changing field (the clock) may differ; the lines may not.
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), '\n'), std::count(plain.begin(), plain.end(), '\n'));
    EXPECT_EQ(loaded.find("\n\n"), std::string::npos);
    EXPECT_EQ(loaded.substr(0, 9), "processor");
    EXPECT_EQ(loaded.substr(loaded.size() - 2), "\r\n");
}

unsigned long long PeakResidentKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

// A sparse file of a terabyte, or a large file with a zero byte near its start,
// costs only the text before the zero byte: neither the memory nor the time of
// reading the rest. The peak memory of the reading process tells.
TEST_F(TReadFileTest, ReadingStopsAtTheFirstZeroByte)
{
    const std::string sparse = Path("sparse.bin");
    WriteRaw(sparse, "text\nbefore the hole");
    ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(1ULL << 40)), 0);
    const std::string binary = Path("binary.bin");
    std::string bytes(64u << 20, 'b');
    bytes[100] = '\0';
    WriteRaw(binary, bytes);

    // The text keeps the zero byte that ends it, as the sign that the file went on.
    for (const auto& [path, expected] :
         {std::pair<std::string, std::string>{sparse, std::string("text\r\nbefore the hole") + '\0'},
          std::pair<std::string, std::string>{binary, std::string(100, 'b') + '\0'}}) {
        SCOPED_TRACE(path);
        TChildRun run = RunInChild([path = path] {
            const unsigned long long before = PeakResidentKib();
            const std::string outcome = Reading(path)();
            return outcome + " peak grew by " + (PeakResidentKib() - before < 16 * 1024 ? "little" : "much");
        });
        EXPECT_EQ(run.Output, "read \"" + expected + "\" peak grew by little");
    }
}

// The capacity is judged on the text as it is read: a file far beyond it is not
// read to its end first, and the breaks that grow count.
TEST_F(TReadFileTest, ATextBeyondTheCapacityFailsAsSoonAsItCannotFit)
{
    struct TCapacityCase {
        const char* Title;
        std::string Bytes;
        std::string Expected;
    };
    const TCapacityCase cases[] = {
        {"just fits", std::string(100, 'x'), "read"},
        {"one byte over", std::string(101, 'x'), "EMemoCapacity: Text exceeds memo capacity"},
        {"fits before its breaks grow", std::string(60, '\n'), "EMemoCapacity: Text exceeds memo capacity"},
        {"fits with its grown breaks", std::string(50, '\n'), "read"},
        {"a zero byte cuts a long file short", std::string(90, 'y') + '\0' + std::string(5000, 'z'), "read"},
        {"a file of a megabyte", std::string(1u << 20, 'm'), "EMemoCapacity: Text exceeds memo capacity"},
    };
    for (const TCapacityCase& c : cases) {
        SCOPED_TRACE(c.Title);
        WriteRaw(Path("capacity.txt"), c.Bytes);
        TReadCounter counter;
        std::string outcome;
        {
            core::sys::TScopedHook hook(counter);
            outcome = Outcome([&] {
                core::LoadTextFile(Path("capacity.txt"), core::TCodePage::Utf8(), 100);
                return std::string("read");
            });
        }
        EXPECT_EQ(outcome, c.Expected);
        // A file larger than the capacity is first searched for its zero byte, and
        // then its text before it is read: at most twice the capacity in all.
        EXPECT_LE(counter.BytesRead(), 2u * 101u) << "read on after the text could no longer fit";
    }
}

TEST_F(TReadFileTest, AFailingReadIsAStreamReadError)
{
    WriteRaw(Path("unreadable.txt"), "text");
    testref::TSysCallRecorder recorder(FDir);
    recorder.FailEvery(core::sys::TCall::Read, EIO);
    core::sys::TScopedHook hook(recorder);

    EXPECT_EQ(Outcome(Reading(Path("unreadable.txt"))), "EReadError: Stream read error");
}

#if defined(__SANITIZE_ADDRESS__)
#define REDAKTOR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REDAKTOR_UNDER_ASAN 1
#endif
#endif

TEST_F(TReadFileTest, AnAllocationThatFailsIsReportedAsOutOfMemory)
{
#ifdef REDAKTOR_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer does not run under an address-space limit";
#endif
    // A real text, not a sparse file: a sparse one ends at its first byte.
    std::string path = Path("large.txt");
    WriteRaw(path, std::string(96u << 20, 't'));

    TChildRun run = RunInChild([path] {
        // Room for what the process already has and a little more, but not for
        // the file: the allocation itself must fail.
        std::ifstream status("/proc/self/status");
        std::string line;
        unsigned long long vmSizeKib = 0;
        while (std::getline(status, line)) {
            if (line.rfind("VmSize:", 0) == 0) {
                vmSizeKib = std::stoull(line.substr(7));
            }
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = (vmSizeKib + 32 * 1024) * 1024;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            return std::string("setrlimit failed");
        }
        return Reading(path)();
    });

    EXPECT_EQ(run.Output, "EOutOfMemory: Out of memory");
}

// ---------------------------------------------------------------------------
// Writing.

using TWriteFileTest = TTempFolderTest;

TEST_F(TWriteFileTest, WritesThePiecesInOrderToNewAndExistingFiles)
{
    std::string large1(1 << 20, 'x');
    std::string large2(1 << 20, 'y');
    large1[0] = '<';
    large2.back() = '>';
    // More pieces than one writev takes (IOV_MAX), as a long-edited text has.
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i) {
        many.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + "\r\n");
    }
    const std::vector<std::string> cases[] = {
        {"", ""}, {"abc", ""}, {"", "def"}, {"abc\r\n", "def"}, {large1, large2}, many, {},
    };
    int number = 0;
    for (const std::vector<std::string>& pieces : cases) {
        std::string text;
        for (const std::string& piece : pieces) {
            text += piece;
        }
        for (bool existing : {false, true}) {
            std::string path = Path("pieces" + std::to_string(number++) + ".txt");
            SCOPED_TRACE(path + (existing ? " (existing)" : " (new)"));
            if (existing) {
                WriteRaw(path, std::string(3 << 20, 'o'));
            }

            const std::vector<std::string_view> views(pieces.begin(), pieces.end());
            core::WriteFileBytes(path, core::TPieces(views));

            std::string written = ReadRaw(path);
            EXPECT_EQ(written.size(), text.size());
            EXPECT_TRUE(written == text);
        }
    }
    EXPECT_EQ(Listing(FDir).size(), static_cast<std::size_t>(number)) << "a stray file was left";
}

TEST_F(TWriteFileTest, ANewFileGetsTheUsualPermissions)
{
    mode_t old = ::umask(022);
    SavePieces(Path("new.txt"), {"text"});
    ::umask(old);

    EXPECT_EQ(StatOf(Path("new.txt")).st_mode & 07777, 0644u);
}

TEST_F(TWriteFileTest, ReplacingAFileKeepsItsPermissionBitsAndLeavesNoTemporaryFile)
{
    for (mode_t mode : {0600, 0640, 0644, 0604, 0755, 02755}) {
        std::string path = Path("mode" + std::to_string(mode) + ".txt");
        SCOPED_TRACE(path);
        WriteRaw(path, OldBytes);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ino_t oldInode = StatOf(path).st_ino;

        SavePieces(path, {"replaced"});

        struct stat info = StatOf(path);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_NE(info.st_ino, oldInode) << "the file was not replaced by a new one";
        EXPECT_EQ(ReadRaw(path), "replaced");
        EXPECT_EQ(Listing(FDir), std::set<std::string>{fs::path(path).filename().string()});
        ::unlink(path.c_str());
    }
}

// The copy gets the old file's owner and group, each on its own: a file of ours in
// another group keeps that group.
TEST_F(TWriteFileTest, ReplacingAFileKeepsItsOwnerAndGroupWhereThatIsAllowed)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser may give a file to another owner and group";
    }
    struct TCase {
        const char* Title;
        uid_t Owner;
        gid_t Group;
    };
    const TCase cases[] = {
        {"another owner and group", NobodyId, NobodyId},
        {"our owner, another group", ::geteuid(), NobodyId},
        {"another owner, our group", NobodyId, ::getegid()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string path = Path("owned.txt");
        WriteRaw(path, OldBytes);
        ASSERT_EQ(::chown(path.c_str(), c.Owner, c.Group), 0);
        const ino_t inode = StatOf(path).st_ino;

        SavePieces(path, {"replaced"});

        struct stat info = StatOf(path);
        EXPECT_EQ(info.st_uid, c.Owner);
        EXPECT_EQ(info.st_gid, c.Group);
        EXPECT_NE(info.st_ino, inode) << "written in place, so the copy's identity was not tried";
        EXPECT_EQ(ReadRaw(path), "replaced");
        ::unlink(path.c_str());
    }
}

TEST_F(TWriteFileTest, AnExistingFileIsReplacedWithoutTraceOfItsOldContent)
{
    WriteRaw(Path("a.txt"), "a much longer old content\r\nwith two lines\r\n");

    SavePieces(Path("a.txt"), {"short"});

    EXPECT_EQ(ReadRaw(Path("a.txt")), "short");
}

// The write is made to fail by a file size limit: write() then stops with EFBIG
// after the first bytes, as it would on a full disk.
TEST_F(TWriteFileTest, AFailedSaveLeavesTheOldContentOrNoFileAtAll)
{
    for (bool existing : {true, false}) {
        std::string path = Path(existing ? "existing.txt" : "new.txt");
        SCOPED_TRACE(path);
        if (existing) {
            WriteRaw(path, OldBytes);
        }
        std::set<std::string> before = Listing(FDir);

        TChildRun run = RunInChild([path] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 4096;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return std::string("setrlimit failed");
            }
            return Writing(path, std::string(64 * 1024, 'n'), "tail")();
        });

        EXPECT_EQ(run.Output, "EWriteError: Stream write error");
        EXPECT_EQ(Listing(FDir), before) << "a temporary or half-written file was left";
        if (existing) {
            EXPECT_EQ(ReadRaw(path), OldBytes);
        }
    }
}

struct TLinkCase {
    const char* Title;
    std::string LinkText;   // relative to the test folder's "links" subfolder
    std::string TargetName; // where the bytes must land, relative to the test folder
    bool TargetExists;
};

TEST_F(TWriteFileTest, SavingThroughASymbolicLinkWritesItsTargetAndKeepsTheLink)
{
    MakeFolder("links");
    MakeFolder("real");
    const TLinkCase cases[] = {
        {"an absolute link", Path("real/abs.txt"), "real/abs.txt", true},
        {"a relative link", "../real/rel.txt", "real/rel.txt", true},
        {"a link to a link", "rel-link", "real/rel.txt", true},
        {"a dangling relative link", "../real/created.txt", "real/created.txt", false},
    };
    ASSERT_EQ(::symlink("../real/rel.txt", Path("links/rel-link").c_str()), 0);
    int number = 0;
    for (const TLinkCase& link : cases) {
        SCOPED_TRACE(link.Title);
        std::string linkPath = Path("links/link" + std::to_string(number++));
        ASSERT_EQ(::symlink(link.LinkText.c_str(), linkPath.c_str()), 0);
        if (link.TargetExists) {
            WriteRaw(Path(link.TargetName), OldBytes);
        }
        std::string text = std::string("through ") + link.Title;

        SavePieces(linkPath, {text});

        EXPECT_TRUE(S_ISLNK(StatOf(linkPath).st_mode)) << "the link was replaced";
        EXPECT_EQ(fs::read_symlink(linkPath).string(), link.LinkText);
        EXPECT_EQ(ReadRaw(Path(link.TargetName)), text);
    }
    EXPECT_EQ(Listing(Path("real")), (std::set<std::string>{"abs.txt", "rel.txt", "created.txt"}));
}

TEST_F(TWriteFileTest, AHardLinkedFileIsWrittenInPlaceSoEveryNameSeesTheNewText)
{
    WriteRaw(Path("one.txt"), OldBytes);
    ASSERT_EQ(::link(Path("one.txt").c_str(), Path("two.txt").c_str()), 0);
    ino_t inode = StatOf(Path("one.txt")).st_ino;

    SavePieces(Path("one.txt"), {"new", " text"});

    EXPECT_EQ(StatOf(Path("one.txt")).st_ino, inode);
    EXPECT_EQ(ReadRaw(Path("one.txt")), "new text");
    EXPECT_EQ(ReadRaw(Path("two.txt")), "new text");
    EXPECT_EQ(Listing(FDir), (std::set<std::string>{"one.txt", "two.txt"}));
}

TEST_F(TWriteFileTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace)
{
    std::string folder = MakeFolder("locked");
    std::string path = folder + "/file.txt";
    WriteRaw(path, OldBytes);
    ::chmod(path.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    ino_t inode = StatOf(path).st_ino;

    TChildRun run = RunInChild(Writing(path, "in place"), true);
    if (run.Skipped) {
        GTEST_SKIP() << run.Output;
    }

    EXPECT_EQ(run.Output, "written");
    EXPECT_EQ(ReadRaw(path), "in place");
    EXPECT_EQ(StatOf(path).st_ino, inode);
}

// The output of a command, or nullopt when it did not end with status 0.
std::optional<std::string> CommandOutput(const std::string& command)
{
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        if (::pclose(pipe) == 0) {
            return output;
        }
    }
    return std::nullopt;
}

// A fresh folder beside the test program, on the build's own file system, where
// extended attributes and ACLs are what the build's users will meet.
std::string FolderBesideTheProgram()
{
    std::string pattern = fs::canonical("/proc/self/exe").parent_path() / "redaktor-xattr-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Every extended attribute of a file that the process can list (ACLs included),
// as getfattr prints them.
std::optional<std::string> AttributesOf(const std::string& path)
{
    return CommandOutput("getfattr --absolute-names -d -m - -e hex '" + path + "' 2>/dev/null");
}

TEST_F(TWriteFileTest, ReplacingAFileKeepsItsExtendedAttributesAndItsAcl)
{
    const std::string folder = FolderBesideTheProgram();
    ASSERT_FALSE(folder.empty()) << std::strerror(errno);
    struct TRemove {
        std::string Folder;
        ~TRemove() { fs::remove_all(Folder); }
    } removeLater{folder};
    const std::string path = folder + "/file.txt";
    WriteRaw(path, OldBytes);
    std::string set = "setfattr -n user.comment -v 'kept across saves' '" + path + "' && setfacl -m u:65534:rw,g:65534:r '" +
                      path + "'";
    if (::geteuid() == 0) {
        set += " && setfattr -n trusted.origin -v editor '" + path + "'";
    }
    if (!CommandOutput(set + " 2>&1")) {
        GTEST_SKIP() << "setfattr or setfacl could not set attributes on " << folder
                     << " (are the attr and acl packages installed, and does the file system take them?)";
    }
    const std::optional<std::string> before = AttributesOf(path);
    ASSERT_TRUE(before && before->find("system.posix_acl_access") != std::string::npos) << *before;
    const ino_t inode = StatOf(path).st_ino;
    const mode_t mode = StatOf(path).st_mode;

    SavePieces(path, {"replaced"});

    EXPECT_NE(StatOf(path).st_ino, inode) << "the file was written in place, not replaced";
    EXPECT_EQ(AttributesOf(path), before);
    EXPECT_EQ(StatOf(path).st_mode, mode);
    EXPECT_EQ(ReadRaw(path), "replaced");
    EXPECT_EQ(Listing(folder), std::set<std::string>{"file.txt"});
}

// A folder's default ACL would give a new file an ACL the old one did not have,
// and so change who may read the text.
TEST_F(TWriteFileTest, ReplacingAFileInAFolderWithADefaultAclGivesItNoAclOfItsOwn)
{
    const std::string folder = FolderBesideTheProgram();
    ASSERT_FALSE(folder.empty()) << std::strerror(errno);
    struct TRemove {
        std::string Folder;
        ~TRemove() { fs::remove_all(Folder); }
    } removeLater{folder};
    const std::string path = folder + "/file.txt";
    WriteRaw(path, OldBytes);
    if (!CommandOutput("setfacl -d -m u:65534:rwx '" + folder + "' 2>&1")) {
        GTEST_SKIP() << "setfacl could not give " << folder << " a default ACL (is the acl package installed?)";
    }
    const std::optional<std::string> before = AttributesOf(path);
    ASSERT_TRUE(before);

    SavePieces(path, {"replaced"});

    EXPECT_EQ(AttributesOf(path), before);
    EXPECT_EQ(ReadRaw(path), "replaced");
}

// Saving onto a group-writable file of another user must not make the saver its
// owner: the copy cannot be given away, so the file is written in place.
TEST_F(TWriteFileTest, AFileOfAnotherUserSavedByNobodyKeepsItsOwnerAndGroup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file of another user can only be made by root";
    }
    std::string folder = MakeFolder("shared", 0777);
    std::string path = folder + "/theirs.txt";
    WriteRaw(path, OldBytes);
    ASSERT_EQ(::chown(path.c_str(), 0, NobodyId), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    ino_t inode = StatOf(path).st_ino;

    TChildRun run = RunInChild(Writing(path, "saved by nobody"), true);

    EXPECT_EQ(run.Output, "written");
    struct stat info = StatOf(path);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, NobodyId);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(ReadRaw(path), "saved by nobody");
    EXPECT_EQ(Listing(folder), std::set<std::string>{"theirs.txt"});
}

// A file that cannot be replaced nor written, reached through a link: the message
// gives the reason the system gave, not that of the failed temporary file.
TEST_F(TWriteFileTest, SavingThroughALinkToAFileThatCannotBeWrittenReportsTheRealReason)
{
    ASSERT_EQ(::symlink("/proc/version", Path("version-link").c_str()), 0);
    const std::string before = ReadRaw("/proc/version");

    const std::string reason = ::geteuid() == 0 ? "Input/output error" : "Permission denied";
    EXPECT_EQ(Outcome(Writing(Path("version-link"), "new text")),
              "EFCreateError: Cannot create file \"" + Path("version-link") + "\". " + reason);
    EXPECT_TRUE(S_ISLNK(StatOf(Path("version-link")).st_mode));
    EXPECT_EQ(ReadRaw("/proc/version"), before);
}

// A hook that ends the process at the first write of a save, as a crash would.
class TCrashAtFirstWrite : public core::sys::TSysCallHook {
public:
    int Before(const core::sys::TCallInfo& info) override
    {
        if (info.Call == core::sys::TCall::Writev) {
            ::_exit(0);
        }
        return FRefuseUnnamed && info.Call == core::sys::TCall::Open && (info.Arg & O_TMPFILE) == O_TMPFILE
                   ? EOPNOTSUPP
                   : 0;
    }
    bool FRefuseUnnamed = false;
};

// A program killed while it writes the copy, or a new file, leaves the old text or
// no file at all under the name. Where the file system has unnamed files nothing
// else is left; where it has not, the hidden marked copy is, and the next save into
// the folder removes it.
TEST_F(TWriteFileTest, AProgramEndedWhileSavingLeavesNothingUnderTheNameThatALaterSaveKeeps)
{
    struct TCase {
        const char* Title;
        bool Existing;
        bool Unnamed;
    };
    const TCase cases[] = {
        {"an existing file, unnamed copy", true, true},
        {"an existing file, named copy", true, false},
        {"a new file, unnamed", false, true},
        {"a new file, named", false, false},
    };
    int number = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string folder = MakeFolder("case" + std::to_string(number++));
        std::string path = folder + "/file.txt";
        if (c.Existing) {
            WriteRaw(path, OldBytes);
        }

        pid_t child = ::fork();
        if (child == 0) {
            TCrashAtFirstWrite crash;
            crash.FRefuseUnnamed = !c.Unnamed;
            core::sys::TScopedHook hook(crash);
            try {
                Writing(path, "never written")();
            } catch (...) {
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not reach its write";

        std::set<std::string> left = Listing(folder);
        if (c.Existing) {
            EXPECT_EQ(ReadRaw(path), OldBytes);
            EXPECT_EQ(left.erase("file.txt"), 1u);
        }
        if (c.Unnamed) {
            EXPECT_EQ(left, std::set<std::string>{});
            continue;
        }
        // The one copy left says what it is and stays out of the way.
        ASSERT_EQ(left.size(), 1u);
        const std::string copy = *left.begin();
        EXPECT_EQ(copy.rfind(".file.txt.redaktor-tmp-", 0), 0u) << copy;
        if (c.Existing) {
            EXPECT_EQ(StatOf(folder + "/" + copy).st_mode & 07777, 0600u);
        }

        testref::TSysCallRecorder noUnnamedFiles(folder);
        noUnnamedFiles.RefuseUnnamedFiles();
        {
            core::sys::TScopedHook hook(noUnnamedFiles);
            EXPECT_EQ(Outcome(Writing(path, "saved later")), "written");
        }
        EXPECT_EQ(Listing(folder), std::set<std::string>{"file.txt"});
        EXPECT_EQ(ReadRaw(path), "saved later");
    }
}

TEST_F(TWriteFileTest, TheNullDeviceAcceptsTheTextAndStaysADevice)
{
    EXPECT_EQ(Outcome(Writing("/dev/null", "anything", "at all")), "written");

    EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
}

// A FIFO with a reader is written in place, also beyond what the pipe holds at
// once: the writer must wait for the reader rather than give up.
TEST_F(TWriteFileTest, AFifoWithAReaderReceivesTheWholeText)
{
    std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string text(300 * 1024, 'f');
    text.back() = '!';

    int ready[2];
    int result[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(result), 0);
    pid_t reader = ::fork();
    if (reader == 0) {
        ::alarm(30);
        int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        char ok = fd >= 0 ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1) {
            ::_exit(1);
        }
        std::string received;
        char buffer[8192];
        ssize_t n;
        // Until the writer has come and gone; a reader that found no writer yet
        // sees end-of-file too, so it waits for the first bytes first.
        while ((n = ::read(fd, buffer, sizeof buffer)) != 0 || received.empty()) {
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                ::usleep(1000);
            }
        }
        std::string report = std::to_string(received.size()) + (received == text ? " same" : " differs");
        if (::write(result[1], report.data(), report.size()) < 0) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(result[1]);
    char ok = 'n';
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    ::alarm(30);
    std::string outcome = Outcome(Writing(fifo, text.substr(0, 1000), text.substr(1000)));
    ::alarm(0);

    char buffer[64] = {};
    ssize_t n = ::read(result[0], buffer, sizeof buffer - 1);
    ::waitpid(reader, nullptr, 0);
    ::close(ready[0]);
    ::close(result[0]);
    EXPECT_EQ(outcome, "written");
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
              std::to_string(text.size()) + " same");
}

// ---------------------------------------------------------------------------
// Names and system texts.

using TExpandFileNameTest = TTempFolderTest;

TEST_F(TExpandFileNameTest, FoldsNamesTextuallyAgainstTheCurrentFolder)
{
    std::string here = MakeFolder("work");
    here = MakeFolder("work/here");
    ASSERT_EQ(::chdir(here.c_str()), 0);
    char* cwdText = ::getcwd(nullptr, 0);
    const std::string cwd = cwdText;
    std::free(cwdText);
    const std::string parent = cwd.substr(0, cwd.rfind('/'));
    const std::string grandParent = parent.substr(0, parent.rfind('/'));

    const std::pair<std::string, std::string> cases[] = {
        {"a/./b/../c", cwd + "/a/c"},
        {"name.txt", cwd + "/name.txt"},
        {"a//b///", cwd + "/a/b"},
        {"", cwd},
        {".", cwd},
        {"..", parent},
        {"../..", grandParent},
        {"../x/./y", parent + "/x/y"},
        {"...", cwd + "/..."},
        {".hidden/..x", cwd + "/.hidden/..x"},
        {"/x//y/", "/x/y"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/a/b/../../../c", "/c"},
        {"/a/./b/.", "/a/b"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ExpandFileName(name), expected) << "for \"" << name << "\"";
    }
}

TEST_F(TExpandFileNameTest, DoesNotFollowSymbolicLinks)
{
    MakeFolder("deep");
    MakeFolder("deep/er");
    ASSERT_EQ(::symlink(Path("deep/er").c_str(), Path("link").c_str()), 0);

    EXPECT_EQ(ExpandFileName(Path("link/../file.txt")), Path("file.txt"));
    EXPECT_EQ(ExpandFileName(Path("link/file.txt")), Path("link/file.txt"));
}

TEST(TSysErrorMessageTest, GivesTheSystemTextWithoutTrailingPunctuation)
{
    const std::pair<int, std::string> cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {EISDIR, "Is a directory"},
        {ENXIO, "No such device or address"},
        {ENOSPC, "No space left on device"},
        {123456, "Unknown error 123456"},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(SysErrorMessage(error), expected) << "for errno " << error;
    }
}

} // namespace
