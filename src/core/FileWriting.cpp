// What the writer's rooms share (see FileWriting.h): the whole write, the syncs,
// the lock taken at once, and what an errno tells a save.
#include "core/FileWriting.h"

#include "core/FileSupport.h"
#include "core/SysCalls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/uio.h>
#include <vector>

namespace core::file {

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

// Writes the pieces in order in one logical write (a few writev calls when there
// are more pieces than one call takes), going on after short writes. Returns false,
// with errno set, when the system refused to write or wrote nothing.
bool WriteAll(int fd, TPieces pieces, std::size_t* writtenOut)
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

// A call that the file system does not implement, or will not do for any file:
// FUSE answers ENOSYS, others EOPNOTSUPP, and a FAT file system refuses a mode or an
// owner with EPERM or EINVAL. A copy that cannot be changed so may have what it
// needs already; a name that cannot be given so is given another way.
bool MeansNotSupported(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EPERM || error == EINVAL;
}

// The file system has no room for the temporary copy: no free blocks or inodes.
bool MeansNoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// Where O_TMPFILE is not to be had and the named temporary file is used instead.
bool MeansNoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

std::size_t TotalSize(TPieces pieces)
{
    std::size_t total = 0;
    for (std::string_view piece : pieces) {
        total += piece.size();
    }
    return total;
}

} // namespace core::file
