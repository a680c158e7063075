// The file writer: saving a whole text so that a failed save never destroys what
// the file held before. This room finds the file a save really writes, opens and
// locks it, and chooses the way: a new name is created whole (FileCreate.cpp), a
// regular file with one name is replaced by a copy (FileReplace.cpp), and anything
// else, or a file that a copy cannot replace, is written in place (FileInPlace.cpp).
// The reader is TextFileReader.cpp, the failures and their texts FileErrors.cpp.
#include "core/TextFile.h"

#include "core/FileCreate.h"
#include "core/FileErrors.h"
#include "core/FileInPlace.h"
#include "core/FileReplace.h"
#include "core/FileSupport.h"
#include "core/FileWriting.h"
#include "core/SysCalls.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace core {

using namespace file;

namespace {

// The file that a save really writes: symbolic links are followed, so that saving
// through a link changes the file it points to and keeps the link. A link that
// points nowhere names the file to create, relative to the link's own folder.
std::string ResolveTarget(const std::string& fileName)
{
    struct stat linkInfo;
    if (sys::Lstat(fileName.c_str(), &linkInfo) != 0) {
        // A name that is not there is made; any other failure to look is reported.
        if (errno != ENOENT && errno != ENOTDIR) {
            ThrowCreateError(fileName, errno);
        }
        return fileName;
    }
    if (!S_ISLNK(linkInfo.st_mode)) {
        return fileName;
    }
    if (char* real = ::realpath(fileName.c_str(), nullptr)) {
        std::string resolved(real);
        std::free(real);
        return resolved;
    }
    if (errno != ENOENT) {
        ThrowCreateError(fileName, errno);
    }
    std::vector<char> text(static_cast<std::size_t>(linkInfo.st_size > 0 ? linkInfo.st_size : 0) + 256);
    ssize_t length = ::readlink(fileName.c_str(), text.data(), text.size());
    if (length < 0) {
        ThrowCreateError(fileName, errno);
    }
    std::string linkText(text.data(), static_cast<std::size_t>(length));
    if (!linkText.empty() && linkText.front() == '/') {
        return linkText;
    }
    return FolderOf(fileName) + "/" + linkText;
}

// A writer to a FIFO or socket whose reader has gone receives SIGPIPE, whose
// default action would end the program with the user's text unsaved. While this
// guard lives SIGPIPE is blocked; one that arrived meanwhile is taken away so the
// failure shows as a write error instead.
class TSigPipeGuard {
public:
    TSigPipeGuard()
    {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        FWasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &FOldMask);
    }
    ~TSigPipeGuard()
    {
        if (!FWasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipeOnly;
                sigemptyset(&pipeOnly);
                sigaddset(&pipeOnly, SIGPIPE);
                timespec zero{0, 0};
                sigtimedwait(&pipeOnly, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
    }
    TSigPipeGuard(const TSigPipeGuard&) = delete;
    TSigPipeGuard& operator=(const TSigPipeGuard&) = delete;

private:
    sigset_t FOldMask;
    bool FWasPending = false;
};

} // namespace

void WriteFileBytes(const std::string& fileName, TPieces pieces)
{
    const std::string target = ResolveTarget(fileName);

    struct stat info;
    if (sys::Stat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            ThrowCreateError(fileName, errno);
        }
        if (CreateWhole(fileName, target, pieces)) {
            return;
        }
        if (sys::Stat(target.c_str(), &info) != 0) {
            ThrowCreateError(fileName, errno);
        }
    }
    if (S_ISDIR(info.st_mode)) {
        ThrowCreateError(fileName, EISDIR);
    }

    // Opening for writing, without emptying, is the real test of whether we may
    // write the file (it sees access lists and read-only mounts too). For a FIFO,
    // O_NONBLOCK makes a missing reader an error (ENXIO) instead of a hang.
    TFileHandle fd(OpenRetrying(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsOpen()) {
        ThrowCreateError(fileName, errno);
    }
    if (!TryLock(fd.Get(), LOCK_EX)) {
        ThrowCreateError(fileName, InUseText);
    }
    if (sys::Fstat(fd.Get(), &info) != 0) {
        ThrowCreateError(fileName, errno);
    }

    if (S_ISREG(info.st_mode) && info.st_nlink == 1) {
        // The lock on the old file is held until the new one has taken its place.
        TReplaceOutcome outcome = ReplaceSafely(fileName, target, fd.Get(), info, pieces, true);
        if (outcome.Result == TReplaceResult::TryNamed) {
            outcome = ReplaceSafely(fileName, target, fd.Get(), info, pieces, false);
        }
        if (outcome.Result == TReplaceResult::Done) {
            return;
        }
        // No room for a second copy: the blocks the old file holds can take a new
        // text that fits in them. Anything longer fails as the copy did, with the
        // old text untouched.
        if (outcome.Result == TReplaceResult::NoRoom &&
            static_cast<unsigned long long>(TotalSize(pieces)) >
                static_cast<unsigned long long>(info.st_blocks) * 512ULL) {
            if (outcome.WhileCreating) {
                ThrowCreateError(fileName, outcome.Error);
            }
            ThrowWriteError();
        }
    }

    // Written in place from here. A reader is there (the open succeeded), so the
    // writes may wait for it as any writer to a pipe does.
    int flags = sys::Fcntl(fd.Get(), F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) {
        sys::Fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    if (S_ISREG(info.st_mode)) {
        WriteInPlace(fileName, fd.Get(), info, pieces);
    } else {
        TSigPipeGuard guard;
        WriteInPlace(fileName, fd.Get(), info, pieces);
    }
}

} // namespace core
