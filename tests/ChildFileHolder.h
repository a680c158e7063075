// A file held open by another process until the holder is destroyed: the other
// program that the sharing rules are about. The child opens the file with the given
// flags, optionally takes a non-blocking flock, says whether that worked and waits
// until it is released.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class TChildFileHolder {
public:
    // lockOperation is LOCK_SH, LOCK_EX or 0 for an open without any lock.
    TChildFileHolder(const std::string& path, int openFlags, int lockOperation)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            return;
        }
        FPid = ::fork();
        if (FPid == 0) {
            // Only system calls from here: the parent may have threads.
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), openFlags | O_CLOEXEC);
            const bool held =
                fd >= 0 && (lockOperation == 0 || ::flock(fd, lockOperation | LOCK_NB) == 0);
            const char status = held ? 'y' : 'n';
            if (::write(ready[1], &status, 1) != 1) {
                ::_exit(1);
            }
            char c;
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        FRelease = release[1];
        char status = 'n';
        if (FPid > 0 && ::read(ready[0], &status, 1) != 1) {
            status = 'n';
        }
        ::close(ready[0]);
        FHeld = status == 'y';
    }
    ~TChildFileHolder()
    {
        if (FRelease >= 0) {
            ::close(FRelease);
        }
        if (FPid > 0) {
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TChildFileHolder(const TChildFileHolder&) = delete;
    TChildFileHolder& operator=(const TChildFileHolder&) = delete;

    // The child has the file open (and locked, when a lock was asked for).
    bool Held() const { return FHeld; }

private:
    pid_t FPid = -1;
    int FRelease = -1;
    bool FHeld = false;
};

// Another program's lock on the file.
class TLockHolder : public TChildFileHolder {
public:
    TLockHolder(const std::string& path, int lockOperation, int openFlags = O_RDONLY | O_NONBLOCK)
        : TChildFileHolder(path, openFlags, lockOperation)
    {
    }
    bool Locked() const { return Held(); }
};

// Another program's writer that takes no lock, as `sleep 60 >>file` is.
class TUnlockedWriter : public TChildFileHolder {
public:
    explicit TUnlockedWriter(const std::string& path)
        : TChildFileHolder(path, O_WRONLY | O_APPEND, 0)
    {
    }
    bool Open() const { return Held(); }
};
