// The safe replacement of an existing regular file (see FileReplace.h): the copy is
// made, given the old file's identity while empty, written, synced, named and
// renamed over the target, or the reason why the file must be written in place.
#include "core/FileReplace.h"

#include "core/FileErrors.h"
#include "core/FileIdentity.h"
#include "core/FileSupport.h"
#include "core/FileTemporaries.h"
#include "core/FileWriting.h"
#include "core/SysCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace core::file {

namespace {

// Why a safe replacement could not even start and the file must be written in
// place: the folder refuses a new entry (or, as in /proc, has no such thing), or
// the longer name does not fit.
bool MeansWriteInPlace(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG || error == ENOENT;
}

} // namespace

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

} // namespace core::file
