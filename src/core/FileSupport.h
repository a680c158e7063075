// What the reader and the writer of the file layer share, all of it inline: a
// descriptor that closes itself, the retried open and the non-blocking flock.
// The reader's tuning, which tests set, is in TextFileReaderTuning.h; the
// failures and their texts are in FileErrors.h. Private to src/core.
#pragma once

#include "core/CodePage.h"
#include "core/SysCalls.h"
#include "core/TextBlock.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/file.h>

namespace core::file {

// A file descriptor that is closed on every path out of a function.
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) : FFd(fd) {}
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    TFileHandle(TFileHandle&& other) noexcept : FFd(other.Release()) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    ~TFileHandle() { Reset(); }

    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    int Release()
    {
        int fd = FFd;
        FFd = -1;
        return fd;
    }
    void Reset(int fd = -1)
    {
        if (FFd >= 0) {
            // A close interrupted by a signal has still closed the descriptor on
            // Linux, so it is never retried.
            sys::Close(FFd);
        }
        FFd = fd;
    }

private:
    int FFd = -1;
};

inline int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = sys::Open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Takes a non-blocking flock. Returns false when another program holds a
// conflicting lock. A file system that cannot lock at all does not stop the file
// from being used: the lock is only an agreement between cooperating programs.
inline bool TryLock(int fd, int operation)
{
    for (;;) {
        if (sys::Flock(fd, operation | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return errno != EWOULDBLOCK;
        }
    }
}


} // namespace core::file
