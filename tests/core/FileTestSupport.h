// What the tests of the file reader and of the file writer share: a fresh folder
// for each test, a child process to run an operation in (as another user, or
// under limits), the outcome of an operation as one comparable line, and the
// tables of failures that check the whole outcome and that nothing was touched.
#pragma once

#include "core/Exceptions.h"
#include "core/TextFile.h"
#include "../ChildFileHolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace filetest {

inline const uid_t NobodyId = 65534;

inline std::string ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteRaw(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

inline struct stat StatOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// What an operation ended with, as one comparable line: its result, or the kind
// of failure and its message.
inline std::string Outcome(const std::function<std::string()>& operation)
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

inline std::function<std::string()> Reading(const std::string& name)
{
    return [name] { return "read \"" + std::string(core::LoadTextFile(name, core::TCodePage::Utf8()).View()) + "\""; };
}

// Saves the pieces as the program saves the pieces of its text buffer.
inline void SavePieces(const std::string& name, std::initializer_list<std::string_view> pieces)
{
    const std::vector<std::string_view> list(pieces);
    core::WriteFileBytes(name, core::TPieces(list));
}

inline std::function<std::string()> Writing(const std::string& name, const std::string& first,
                                            const std::string& second = {})
{
    return [=] {
        SavePieces(name, {first, second});
        return std::string("written");
    };
}

struct TChildRun {
    bool Skipped = false;
    std::string Output;
};

// Runs an operation in a child process, so that it may drop its privileges or
// take limits without touching the test program, and so that a hang is ended by
// an alarm instead of stopping the whole run. Dropping privileges means becoming
// "nobody" when we are root; an ordinary user is unprivileged already.
inline TChildRun RunInChild(const std::function<std::string()>& operation, bool unprivileged = false)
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
        std::string pattern = (std::filesystem::temp_directory_path() / "redaktor-textfile-XXXXXX").string();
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
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FDir, ignored)) {
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
                ::chmod(entry.path().c_str(), 0755);
            }
        }
        std::filesystem::remove_all(FDir, ignored);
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
inline void PrintTo(const TFailureCase& failure, std::ostream* out) { *out << failure.Title; }

inline std::string WithPath(std::string text, const std::string& path)
{
    std::string::size_type at = text.find("{path}");
    if (at != std::string::npos) {
        text.replace(at, 6, path);
    }
    return text;
}

inline TPrepared Named(const std::string& name, const std::string& fullPath)
{
    TPrepared prepared;
    prepared.Name = name;
    prepared.FullPath = fullPath;
    return prepared;
}

inline const char* const OldBytes = "old content\r\n";

inline TPrepared ExistingFile(const std::string& folder, mode_t mode)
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

inline std::string FailureCaseName(const ::testing::TestParamInfo<TFailureCase>& info)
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

} // namespace filetest
