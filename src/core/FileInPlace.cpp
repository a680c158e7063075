// Writing a text into the existing file itself (see FileInPlace.h): overwritten
// from the start, cut to the new length only after, synced.
#include "core/FileInPlace.h"

#include "core/FileErrors.h"
#include "core/FileWriting.h"
#include "core/SysCalls.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

namespace core::file {

namespace {

bool HasLength(int fd, off_t length)
{
    struct stat info;
    return sys::Fstat(fd, &info) == 0 && info.st_size == length;
}

} // namespace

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

} // namespace core::file
