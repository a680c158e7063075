// Writing a new file whole or not at all (see FileCreate.h): an unnamed file linked
// to its name once complete, or the marked temporary given the name by a rename
// that replaces nothing, a hard link, or a rename over a name claimed for it.
#include "core/FileCreate.h"

#include "core/FileErrors.h"
#include "core/FileSupport.h"
#include "core/FileTemporaries.h"
#include "core/FileWriting.h"
#include "core/SysCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace core::file {

namespace {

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

} // namespace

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

} // namespace core::file
