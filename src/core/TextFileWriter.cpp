// The file writer: saving a whole text so that a failed save never destroys what
// the file held before (the reader is TextFileReader.cpp, the failures and their
// texts FileErrors.cpp).
#include "core/TextFile.h"

#include "core/Exceptions.h"
#include "core/FileErrors.h"
#include "core/FileSupport.h"
#include "core/LineBreaks.h"
#include "core/SysCalls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <string_view>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace core {

using namespace file;

namespace {

std::string FolderOf(const std::string& path)
{
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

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

// Writes the pieces in order in one logical write (a few writev calls when there
// are more pieces than one call takes), going on after short writes. Returns false,
// with errno set, when the system refused to write or wrote nothing.
bool WriteAll(int fd, TPieces pieces, std::size_t* writtenOut = nullptr)
{
    std::size_t total = 0;
    std::vector<iovec> vector;
    vector.reserve(pieces.size());
    for (std::string_view piece : pieces) {
        if (!piece.empty())
            vector.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
    }
    std::size_t next = 0;
    while (next < vector.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vector.size() - next, IOV_MAX));
        ssize_t written = sys::Writev(fd, vector.data() + next, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        auto done = static_cast<std::size_t>(written);
        total += done;
        if (writtenOut) {
            *writtenOut = total;
        }
        while (next < vector.size() && done >= vector[next].iov_len) {
            done -= vector[next].iov_len;
            ++next;
        }
        if (next < vector.size()) {
            vector[next].iov_base = static_cast<char*>(vector[next].iov_base) + done;
            vector[next].iov_len -= done;
        }
    }
    return true;
}

// fsync of something that is not a regular file (a device, a FIFO) is refused
// with EINVAL or EROFS; that is no failure of the save.
bool SyncIfApplicable(int fd)
{
    if (sys::Fsync(fd) == 0) {
        return true;
    }
    return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

// Makes the folder entry of a renamed or created file durable. The new name is in
// place by then and cannot be taken back, but a save that may not survive a crash
// is not reported as done: false means the caller reports a write error.
bool SyncFolder(const std::string& folder)
{
    TFileHandle dir(OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.IsOpen()) {
        return false;
    }
    return SyncIfApplicable(dir.Get());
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

std::string RandomSuffix()
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), static_cast<unsigned>(::getpid()),
                           static_cast<unsigned>(std::time(nullptr))};
        return std::mt19937_64(seed);
    }()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix) {
        c = alphabet[pick(generator)];
    }
    return suffix;
}

// The named temporary copy of a save is hidden (a leading dot) and carries a fixed
// mark before its random tail, ".file.txt.redaktor-tmp-Ab3xZ9" beside "file.txt":
// it stays out of the way in a listing, says what it is, and lets a later save
// tell a copy that a killed save left behind from anything else in the folder.
constexpr std::string_view TempMark = ".redaktor-tmp-";
constexpr std::size_t TempTailLength = 6;

std::string BaseNameOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest name the usual file systems take (ext4, tmpfs, XFS, Btrfs): 255 bytes.
constexpr std::size_t LongestName = NAME_MAX;

// The temporary's name beside the target, no longer than limit bytes: the mark
// and the tail are kept, so that the cleaning still knows it, and the target's
// name is cut to make room (at a character's start, for a file system that checks
// its names are UTF-8). A name of 235 bytes or more is cut to fit 255.
std::string TempNameFor(const std::string& target, std::size_t limit = LongestName)
{
    std::string base = BaseNameOf(target);
    const std::size_t fixed = 1 + TempMark.size() + TempTailLength;
    const std::size_t room = limit > fixed ? limit - fixed : 0;
    if (base.size() > room) {
        std::size_t cut = std::max<std::size_t>(room, 1);
        while (cut > 1 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        base.resize(cut);
    }
    return FolderOf(target) + "/." + base + std::string(TempMark) + RandomSuffix();
}

// After ENAMETOOLONG for a temporary's name: the shorter limit to try, which is
// the length of the target's own name (a file system that takes the target's name
// takes a temporary name as long as it), or 0 when the name was that short
// already.
std::size_t ShorterLimit(const std::string& target, const std::string& refused)
{
    const std::size_t own = std::max<std::size_t>(BaseNameOf(target).size(), 2 + TempMark.size() + TempTailLength);
    return BaseNameOf(refused).size() > own ? own : 0;
}

bool IsTempName(std::string_view name)
{
    if (name.size() < 2 + TempMark.size() + TempTailLength || name.front() != '.') {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - TempTailLength);
    if (name.substr(name.size() - TempTailLength - TempMark.size(), TempMark.size()) != TempMark) {
        return false;
    }
    return std::all_of(tail.begin(), tail.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Takes the exclusive lock without waiting. Unlike TryLock it tells a file system
// without locks (false, errno not EWOULDBLOCK) from a lock that another holds.
bool LockNow(int fd)
{
    for (;;) {
        if (sys::Flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Creates the marked temporary beside the target (O_EXCL, with mode under the
// umask) and locks it for as long as it is written, which is what tells a save
// cleaning the folder that it is alive. A cleaning save that took it in the moment
// between its creation and the lock has removed it (or will): then another name is
// tried. Returns an unopened handle with errno set when the folder does not allow it.
TFileHandle CreateMarked(const std::string& target, mode_t mode, std::string& tempName)
{
    std::size_t limit = LongestName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = TempNameFor(target, limit);
        TFileHandle fd(OpenRetrying(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd.IsOpen()) {
            const int error = errno;
            // A file system with shorter names than most: the name is cut further.
            if (error == ENAMETOOLONG && (limit = ShorterLimit(target, tempName)) != 0) {
                continue;
            }
            if (error != EEXIST) {
                errno = error;
                return TFileHandle();
            }
            continue;
        }
        if (!LockNow(fd.Get())) {
            if (errno == EWOULDBLOCK) {
                continue;
            }
            // Without locks there is no cleaning either: nothing can take it away.
            return fd;
        }
        struct stat mine;
        struct stat named;
        if (sys::Fstat(fd.Get(), &mine) == 0) {
            if (sys::Lstat(tempName.c_str(), &named) != 0) {
                if (errno == ENOENT) {
                    // Gone already, as far as the system tells; should the name
                    // still be there after all, it is a marked copy all the same.
                    sys::Unlink(tempName.c_str());
                    continue;
                }
            } else if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
                continue;
            }
        }
        return fd;
    }
    errno = EEXIST;
    return TFileHandle();
}

// Removes the marked temporaries that saves which never finished (a kill, a crash,
// a power cut) left in the folder. Only a name with the mark is looked at, never
// through a symbolic link, and only a regular file of our own user that nobody holds
// locked is removed; a save still writing its copy holds the lock. Nothing here can
// fail the save that cleans.
void RemoveAbandonedTemporaries(const std::string& folder)
{
    std::vector<std::string> names;
    {
        TFileHandle dir(OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.IsOpen()) {
            return;
        }
        // The listing reads a descriptor of its own, which closedir closes.
        const int copy = ::fcntl(dir.Get(), F_DUPFD_CLOEXEC, 0);
        DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
        if (!listing) {
            if (copy >= 0) {
                ::close(copy);
            }
            return;
        }
        while (const dirent* entry = ::readdir(listing)) {
            if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && IsTempName(entry->d_name)) {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(listing);
    }
    const uid_t self = ::geteuid();
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat seen;
        if (sys::Lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != self) {
            continue;
        }
        TFileHandle fd(OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened;
        if (!fd.IsOpen() || sys::Fstat(fd.Get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
            opened.st_ino != seen.st_ino || !LockNow(fd.Get())) {
            continue;
        }
        // Still the file that was locked under that name: then it is ours to remove.
        struct stat again;
        if (sys::Lstat(path.c_str(), &again) == 0 && again.st_dev == opened.st_dev && again.st_ino == opened.st_ino) {
            sys::Unlink(path.c_str());
        }
    }
}

// Gives an unnamed file (O_TMPFILE) the marked temporary name beside the target,
// through its /proc/self/fd link, so that it can then be renamed over the target.
bool LinkUnnamed(int fd, const std::string& target, std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::size_t limit = LongestName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TempNameFor(target, limit);
        if (sys::LinkAt(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        const int error = errno;
        if (error == ENAMETOOLONG && (limit = ShorterLimit(target, name)) != 0) {
            continue;
        }
        if (error != EEXIST) {
            errno = error;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// A call that the file system does not implement, or will not do for any file:
// FUSE answers ENOSYS, others EOPNOTSUPP, and a FAT file system refuses a mode or an
// owner with EPERM or EINVAL. A copy that cannot be changed so may have what it
// needs already; a name that cannot be given so is given another way.
bool MeansNotSupported(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EPERM || error == EINVAL;
}

// Why a safe replacement could not even start and the file must be written in
// place: the folder refuses a new entry (or, as in /proc, has no such thing), or
// the longer name does not fit.
bool MeansWriteInPlace(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG || error == ENOENT;
}

// The file system has no room for the temporary copy: no free blocks or inodes.
bool MeansNoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// Where O_TMPFILE is not to be had and the named temporary file is used instead.
bool MeansNoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// The extended attributes of a file (ACLs are among them), by name.
struct TAttribute {
    std::string Name;
    std::string Value;
};

// Lists what the process may list: trusted.* only as the superuser. Returns false
// when an attribute cannot be read, so the copy could not reproduce it.
bool ReadAttributes(int fd, std::vector<TAttribute>& attributes)
{
    attributes.clear();
    std::string names;
    for (int attempt = 0;; ++attempt) {
        const ssize_t size = sys::Flistxattr(fd, nullptr, 0);
        if (size < 0) {
            // A file system without attributes, or that does not implement
            // listing them (FUSE), has none to keep.
            return errno == ENOTSUP || errno == ENOSYS;
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : sys::Flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE || attempt == 3) {
            return false;
        }
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.empty()) {
            continue;
        }
        std::string value;
        ssize_t got = -1;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ssize_t size = sys::Fgetxattr(fd, name.c_str(), nullptr, 0);
            if (size < 0) {
                break;
            }
            value.resize(static_cast<std::size_t>(size));
            got = size == 0 ? 0 : sys::Fgetxattr(fd, name.c_str(), value.data(), value.size());
            if (got >= 0 || errno != ERANGE) {
                break;
            }
        }
        if (got < 0) {
            if (errno == ENODATA) {
                continue; // removed meanwhile
            }
            return false;
        }
        value.resize(static_cast<std::size_t>(got));
        attributes.push_back({name, value});
    }
    return true;
}

// Gives the new file the old file's owner, group and extended attributes, and
// takes away any it got that the old file had not (a folder's default ACL, say).
// What the copy has already is left alone, so that a file system which can change
// none of it but gives the copy what the old file has (FAT through FUSE) needs no
// call. Returns false where anything differs and cannot be given: the copy would
// change who owns the file or who may read it.
bool CopyIdentity(int fd, const struct stat& old, const std::vector<TAttribute>& attributes)
{
    struct stat made;
    if (sys::Fstat(fd, &made) != 0) {
        return false;
    }
    // Owner first: changing it clears attributes (security.capability) and bits
    // that are put back afterwards.
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && sys::Fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    std::vector<TAttribute> present;
    if (!ReadAttributes(fd, present)) {
        return false;
    }
    for (const TAttribute& attribute : present) {
        const bool kept = std::any_of(attributes.begin(), attributes.end(),
                                      [&](const TAttribute& a) { return a.Name == attribute.Name; });
        if (!kept && sys::Fremovexattr(fd, attribute.Name.c_str()) != 0) {
            return false;
        }
    }
    for (const TAttribute& attribute : attributes) {
        const bool same = std::any_of(present.begin(), present.end(), [&](const TAttribute& a) {
            return a.Name == attribute.Name && a.Value == attribute.Value;
        });
        if (!same &&
            sys::Fsetxattr(fd, attribute.Name.c_str(), attribute.Value.data(), attribute.Value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

enum class TGiven { Yes, Differs, Failed };

// Gives the copy the old file's permission bits. A file system that cannot change
// them may have given the copy those bits all along (FAT through FUSE shows every
// file with the same ones): then the copy needs nothing. Failed leaves errno set.
TGiven GiveMode(int fd, mode_t mode)
{
    if (sys::Fchmod(fd, mode) == 0) {
        return TGiven::Yes;
    }
    const int error = errno;
    if (!MeansNotSupported(error)) {
        errno = error;
        return TGiven::Failed;
    }
    struct stat made;
    if (sys::Fstat(fd, &made) == 0 && (made.st_mode & 07777) == mode) {
        return TGiven::Yes;
    }
    return TGiven::Differs;
}

enum class TReplaceResult { Done, WriteInPlace, NoRoom, TryNamed };

struct TReplaceOutcome {
    TReplaceResult Result;
    int Error = 0;              // for NoRoom: the errno of the failure
    bool WhileCreating = false; // for NoRoom: the copy could not even be made
};

// Until it has taken its place, any way out removes the new file again: an unnamed
// one goes with its descriptor, a named one is unlinked after it is closed.
class TRemoveUnlessKept {
public:
    TRemoveUnlessKept(TFileHandle& handle, std::string& name) : FHandle(handle), FName(name) {}
    ~TRemoveUnlessKept()
    {
        if (!FKept) {
            FHandle.Reset();
            if (!FName.empty()) {
                sys::Unlink(FName.c_str());
            }
        }
    }
    TRemoveUnlessKept(const TRemoveUnlessKept&) = delete;
    TRemoveUnlessKept& operator=(const TRemoveUnlessKept&) = delete;
    void Keep() { FKept = true; }

private:
    TFileHandle& FHandle;
    std::string& FName;
    bool FKept = false;
};

// The safe replacement of an existing regular file: the new text goes into a new
// file beside it, which takes the old file's place only once it is complete and
// durable. The new file is unnamed (O_TMPFILE) until then where the file system
// allows, so that a crash while writing leaves nothing behind; elsewhere it is the
// marked temporary, locked while it is written, and the abandoned ones of earlier
// saves are cleaned away first.
TReplaceOutcome ReplaceSafely(const std::string& fileName, const std::string& target, int oldFd,
                              const struct stat& old, TPieces pieces, bool unnamed)
{
    std::vector<TAttribute> attributes;
    if (!ReadAttributes(oldFd, attributes)) {
        return {TReplaceResult::WriteInPlace};
    }

    std::string tempName;
    TFileHandle temp;
    if (unnamed) {
        temp.Reset(OpenRetrying(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!temp.IsOpen() && MeansNoUnnamedFiles(errno)) {
            return {TReplaceResult::TryNamed};
        }
    } else {
        RemoveAbandonedTemporaries(FolderOf(target));
        temp = CreateMarked(target, 0600, tempName);
    }
    if (!temp.IsOpen()) {
        const int error = errno;
        tempName.clear();
        if (MeansNoRoom(error)) {
            return {TReplaceResult::NoRoom, error, true};
        }
        if (MeansWriteInPlace(error)) {
            return {TReplaceResult::WriteInPlace};
        }
        ThrowCreateError(fileName, error);
    }
    TRemoveUnlessKept removal(temp, tempName);

    // The copy gets all it must have while it is still empty, so that a file
    // system that refuses any of it has cost no writing of the text. A copy that
    // cannot get the old owner, attributes or permission bits must not take the
    // old file's place: it would change who may read the text.
    if (!CopyIdentity(temp.Get(), old, attributes)) {
        return {TReplaceResult::WriteInPlace};
    }
    // The set-user-ID and set-group-ID bits wait for the text: a copy that a
    // kill leaves half written is never a set-ID file.
    const mode_t mode = old.st_mode & 07777;
    const mode_t setId = S_ISUID | S_ISGID;
    switch (GiveMode(temp.Get(), mode & ~setId)) {
    case TGiven::Yes:
        break;
    case TGiven::Differs:
        return {TReplaceResult::WriteInPlace};
    case TGiven::Failed:
        ThrowCreateError(fileName, errno);
    }
    if (!WriteAll(temp.Get(), pieces)) {
        if (MeansNoRoom(errno)) {
            return {TReplaceResult::NoRoom, errno, false};
        }
        ThrowWriteError();
    }
    // A write clears a file capability, as changing the owner does: it is put
    // back once the text is in, and the set-ID bits are given with it.
    for (const TAttribute& attribute : attributes) {
        if (attribute.Name == "security.capability" &&
            sys::Fsetxattr(temp.Get(), attribute.Name.c_str(), attribute.Value.data(), attribute.Value.size(), 0) != 0) {
            return {TReplaceResult::WriteInPlace};
        }
    }
    if ((mode & setId) != 0) {
        switch (GiveMode(temp.Get(), mode)) {
        case TGiven::Yes:
            break;
        case TGiven::Differs:
            return {TReplaceResult::WriteInPlace};
        case TGiven::Failed:
            ThrowCreateError(fileName, errno);
        }
    }
    if (sys::Fsync(temp.Get()) != 0) {
        if (MeansNoRoom(errno)) {
            return {TReplaceResult::NoRoom, errno, false};
        }
        ThrowWriteError();
    }
    if (unnamed) {
        if (!LinkUnnamed(temp.Get(), target, tempName)) {
            const int error = errno;
            tempName.clear();
            if (MeansNoRoom(error)) {
                return {TReplaceResult::NoRoom, error, true};
            }
            // Without /proc, or where the link is refused, the named file may work.
            if (error == ENOENT || error == EACCES || MeansNotSupported(error)) {
                return {TReplaceResult::TryNamed};
            }
            ThrowCreateError(fileName, error);
        }
        // On Linux a close interrupted by a signal has closed the file all the same.
        if (sys::Close(temp.Release()) != 0 && errno != EINTR) {
            ThrowWriteError();
        }
    }
    // The named copy keeps its lock until it has its place, so that no cleaning
    // save can take it for abandoned; after the fsync its close has nothing left
    // to report.
    if (sys::Rename(tempName.c_str(), target.c_str()) != 0) {
        int error = errno;
        // A sticky folder keeps others from replacing our entry, and a file that is
        // itself a mount point cannot be renamed over: both can still be written.
        if (error == EPERM || error == EACCES || error == EBUSY) {
            return {TReplaceResult::WriteInPlace};
        }
        ThrowCreateError(fileName, error);
    }
    removal.Keep();
    temp.Reset();
    if (!SyncFolder(FolderOf(target))) {
        ThrowWriteError();
    }
    return {TReplaceResult::Done};
}

std::size_t TotalSize(TPieces pieces)
{
    std::size_t total = 0;
    for (std::string_view piece : pieces) {
        total += piece.size();
    }
    return total;
}

bool HasLength(int fd, off_t length)
{
    struct stat info;
    return sys::Fstat(fd, &info) == 0 && info.st_size == length;
}

// Writes into the existing file itself, for the targets a replacement cannot serve.
// The descriptor is already open for writing, at the start, and locked; nothing
// has been emptied. A regular file is overwritten from the start and only then cut
// to the new length, so a failure leaves the new text up to where it stopped over
// the rest of the old one, never an emptied file. A first write that fails for a
// reason other than room has changed nothing: it is the reason the file cannot be
// written (as for /proc/version), and is reported as such.
void WriteInPlace(const std::string& fileName, int fd, const struct stat& info, TPieces pieces)
{
    std::size_t written = 0;
    if (!WriteAll(fd, pieces, &written)) {
        const int error = errno;
        if (written == 0 && !MeansNoRoom(error) && error != EFBIG) {
            ThrowCreateError(fileName, error);
        }
        ThrowWriteError();
    }
    if (S_ISREG(info.st_mode)) {
        // Overwritten from the start, the file has the new text's length already
        // when the old text was no longer: then it is not cut at all, for some file
        // systems refuse to cut a file to the length it has or more (FAT through
        // FUSE). A cut refused where the length is right is no failure either.
        const auto length = static_cast<off_t>(TotalSize(pieces));
        if (!HasLength(fd, length)) {
            int rc;
            do {
                rc = sys::Ftruncate(fd, length);
            } while (rc != 0 && errno == EINTR);
            if (rc != 0 && !HasLength(fd, length)) {
                ThrowWriteError();
            }
        }
    }
    if (!SyncIfApplicable(fd)) {
        ThrowWriteError();
    }
}

// Removes the empty file that claimed a new name, if the name still holds it.
void RemoveClaim(const std::string& target, const struct stat& claimed)
{
    struct stat named;
    if (sys::Lstat(target.c_str(), &named) == 0 && named.st_dev == claimed.st_dev && named.st_ino == claimed.st_ino) {
        sys::Unlink(target.c_str());
    }
}

// Where the file system has neither a rename that refuses to replace nor hard
// links (FAT through FUSE), the new name is claimed by an empty file of our own,
// made with O_EXCL and locked, and the written copy is renamed over it once the
// name is seen to hold that file still. A kill in between leaves the empty file,
// never part of a text, and a file that another program made is never replaced.
// Returns false when another file has the name.
bool RenameOverClaim(const std::string& fileName, const std::string& target, const std::string& tempName)
{
    TFileHandle claim(OpenRetrying(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!claim.IsOpen()) {
        if (errno == EEXIST) {
            return false;
        }
        ThrowCreateError(fileName, errno);
    }
    struct stat mine;
    if (sys::Fstat(claim.Get(), &mine) != 0) {
        ThrowCreateError(fileName, errno);
    }
    // Another program that opened the empty file at once and holds it locked
    // takes it for its own: it is left to that program.
    if (!LockNow(claim.Get()) && errno == EWOULDBLOCK) {
        claim.Reset();
        ThrowCreateError(fileName, InUseText);
    }
    struct stat named;
    if (sys::Lstat(target.c_str(), &named) != 0) {
        const int error = errno;
        claim.Reset();
        RemoveClaim(target, mine);
        ThrowCreateError(fileName, error);
    }
    if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
        return false;
    }
    if (sys::Rename(tempName.c_str(), target.c_str()) != 0) {
        const int error = errno;
        claim.Reset();
        RemoveClaim(target, mine);
        ThrowCreateError(fileName, error);
    }
    return true;
}

// The same through the marked temporary, for a file system without unnamed files:
// written, synced, then given its name by a rename that replaces nothing, a hard
// link, or, where neither is to be had, a rename over a name claimed for it.
// Returns false when a file took the name meanwhile.
bool CreateWholeNamed(const std::string& fileName, const std::string& target, TPieces pieces)
{
    RemoveAbandonedTemporaries(FolderOf(target));
    std::string tempName;
    TFileHandle temp = CreateMarked(target, 0666, tempName);
    if (!temp.IsOpen()) {
        ThrowCreateError(fileName, errno);
    }
    TRemoveUnlessKept removal(temp, tempName);
    if (!WriteAll(temp.Get(), pieces) || sys::Fsync(temp.Get()) != 0) {
        ThrowWriteError();
    }
    if (sys::RenameNoReplace(tempName.c_str(), target.c_str()) == 0) {
        removal.Keep();
    } else {
        int error = errno;
        if (error == EEXIST) {
            return false;
        }
        if (!MeansNotSupported(error)) {
            ThrowCreateError(fileName, error);
        }
        // Where no such rename is to be had, a hard link gives the name without
        // replacing anything, and the temporary name is taken away after it.
        if (sys::LinkAt(AT_FDCWD, tempName.c_str(), AT_FDCWD, target.c_str(), 0) == 0) {
            temp.Reset();
            sys::Unlink(tempName.c_str());
            tempName.clear();
        } else {
            error = errno;
            if (error == EEXIST) {
                return false;
            }
            if (!MeansNotSupported(error)) {
                ThrowCreateError(fileName, error);
            }
            if (!RenameOverClaim(fileName, target, tempName)) {
                return false;
            }
            removal.Keep();
        }
    }
    temp.Reset();
    if (!SyncFolder(FolderOf(target))) {
        ThrowWriteError();
    }
    return true;
}

// Writes a file that did not exist so that it appears whole or not at all: the
// text goes into an unnamed file in the folder, is synced, and only then gets its
// name, by a link that never replaces anything. Returns false when a file took the
// name meanwhile (another program made it): that file is then saved over as any
// existing file is, never by the link.
bool CreateWhole(const std::string& fileName, const std::string& target, TPieces pieces)
{
    TFileHandle fd(OpenRetrying(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd.IsOpen()) {
        if (MeansNoUnnamedFiles(errno)) {
            return CreateWholeNamed(fileName, target, pieces);
        }
        ThrowCreateError(fileName, errno);
    }
    if (!WriteAll(fd.Get(), pieces) || sys::Fsync(fd.Get()) != 0) {
        ThrowWriteError();
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
    if (sys::LinkAt(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            return false;
        }
        // Without /proc, or where the link is refused, the named file may work.
        if (error == ENOENT || error == EACCES || MeansNotSupported(error)) {
            fd.Reset();
            return CreateWholeNamed(fileName, target, pieces);
        }
        ThrowCreateError(fileName, error);
    }
    fd.Reset();
    if (!SyncFolder(FolderOf(target))) {
        ThrowWriteError();
    }
    return true;
}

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
