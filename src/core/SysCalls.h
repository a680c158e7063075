// The system calls of the file layer, behind one thin seam. In the program every
// call goes straight to the system: the only cost is a test of one pointer. A test
// installs a TSysCallHook to see each call before and after it is made, in order,
// and to make a chosen call fail with a chosen errno without making it, so that
// every step of a save can be shown to fail safely.
#pragma once

#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace core::sys {

enum class TCall {
    Open,
    Stat,
    Lstat,
    Fstat,
    Flock,
    Fcntl,
    Read,
    Writev,
    Fsync,
    Ftruncate,
    Fchown,
    Fchmod,
    Close,
    Rename,
    RenameNoReplace,
    LinkAt,
    Unlink,
    Flistxattr,
    Fgetxattr,
    Fsetxattr,
    Fremovexattr,
};

// The call's name as a test prints it ("fsync", "rename", ...).
const char* CallName(TCall call);

// What a call is about: the descriptor, the names, and its one number (the open
// flags, the fcntl command, the length asked for, the flock operation).
struct TCallInfo {
    TCall Call;
    int Fd = -1;
    const char* Path = nullptr;
    const char* Path2 = nullptr;
    long long Arg = 0;
};

class TSysCallHook {
public:
    virtual ~TSysCallHook() = default;
    // Called before the call; a non-zero errno makes the call fail with it
    // instead of being made (a close is made all the same, as Linux does).
    virtual int Before(const TCallInfo& info) = 0;
    // Called after a call that was made, with its result and errno.
    virtual void After(const TCallInfo& info, long long result, int error)
    {
        (void)info;
        (void)result;
        (void)error;
    }
};

// The hook in use; nullptr (the program's case) makes every call directly.
extern TSysCallHook* GHook;

// Installs a hook for its lifetime and puts back the one before.
class TScopedHook {
public:
    explicit TScopedHook(TSysCallHook& hook) : FPrevious(GHook) { GHook = &hook; }
    ~TScopedHook() { GHook = FPrevious; }
    TScopedHook(const TScopedHook&) = delete;
    TScopedHook& operator=(const TScopedHook&) = delete;

private:
    TSysCallHook* FPrevious;
};

namespace hooked {
int Open(const char* path, int flags, mode_t mode);
int Stat(const char* path, struct stat* info);
int Lstat(const char* path, struct stat* info);
int Fstat(int fd, struct stat* info);
int Flock(int fd, int operation);
int Fcntl(int fd, int command, long argument);
ssize_t Read(int fd, void* data, std::size_t size);
ssize_t Writev(int fd, const iovec* pieces, int count);
int Fsync(int fd);
int Ftruncate(int fd, off_t length);
int Fchown(int fd, uid_t owner, gid_t group);
int Fchmod(int fd, mode_t mode);
int Close(int fd);
int Rename(const char* from, const char* to);
int RenameNoReplace(const char* from, const char* to);
int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags);
int Unlink(const char* path);
ssize_t Flistxattr(int fd, char* names, std::size_t size);
ssize_t Fgetxattr(int fd, const char* name, void* value, std::size_t size);
int Fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
int Fremovexattr(int fd, const char* name);
} // namespace hooked

inline int Open(const char* path, int flags, mode_t mode = 0)
{
    return GHook ? hooked::Open(path, flags, mode) : ::open(path, flags, mode);
}
inline int Stat(const char* path, struct stat* info)
{
    return GHook ? hooked::Stat(path, info) : ::stat(path, info);
}
inline int Lstat(const char* path, struct stat* info)
{
    return GHook ? hooked::Lstat(path, info) : ::lstat(path, info);
}
inline int Fstat(int fd, struct stat* info) { return GHook ? hooked::Fstat(fd, info) : ::fstat(fd, info); }
inline int Flock(int fd, int operation)
{
    return GHook ? hooked::Flock(fd, operation) : ::flock(fd, operation);
}
inline int Fcntl(int fd, int command, long argument = 0)
{
    return GHook ? hooked::Fcntl(fd, command, argument) : ::fcntl(fd, command, argument);
}
inline ssize_t Read(int fd, void* data, std::size_t size)
{
    return GHook ? hooked::Read(fd, data, size) : ::read(fd, data, size);
}
inline ssize_t Writev(int fd, const iovec* pieces, int count)
{
    return GHook ? hooked::Writev(fd, pieces, count) : ::writev(fd, pieces, count);
}
inline int Fsync(int fd) { return GHook ? hooked::Fsync(fd) : ::fsync(fd); }
inline int Ftruncate(int fd, off_t length) { return GHook ? hooked::Ftruncate(fd, length) : ::ftruncate(fd, length); }
inline int Fchown(int fd, uid_t owner, gid_t group)
{
    return GHook ? hooked::Fchown(fd, owner, group) : ::fchown(fd, owner, group);
}
inline int Fchmod(int fd, mode_t mode) { return GHook ? hooked::Fchmod(fd, mode) : ::fchmod(fd, mode); }
inline int Close(int fd) { return GHook ? hooked::Close(fd) : ::close(fd); }
inline int Rename(const char* from, const char* to)
{
    return GHook ? hooked::Rename(from, to) : ::rename(from, to);
}
// Gives a file a name that nobody has: fails with EEXIST rather than replace
// what is there (renameat2 with RENAME_NOREPLACE).
inline int RenameNoReplace(const char* from, const char* to)
{
    return GHook ? hooked::RenameNoReplace(from, to) : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
inline int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    return GHook ? hooked::LinkAt(fromDir, from, toDir, to, flags) : ::linkat(fromDir, from, toDir, to, flags);
}
inline int Unlink(const char* path) { return GHook ? hooked::Unlink(path) : ::unlink(path); }
inline ssize_t Flistxattr(int fd, char* names, std::size_t size)
{
    return GHook ? hooked::Flistxattr(fd, names, size) : ::flistxattr(fd, names, size);
}
inline ssize_t Fgetxattr(int fd, const char* name, void* value, std::size_t size)
{
    return GHook ? hooked::Fgetxattr(fd, name, value, size) : ::fgetxattr(fd, name, value, size);
}
inline int Fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags)
{
    return GHook ? hooked::Fsetxattr(fd, name, value, size, flags) : ::fsetxattr(fd, name, value, size, flags);
}
inline int Fremovexattr(int fd, const char* name)
{
    return GHook ? hooked::Fremovexattr(fd, name) : ::fremovexattr(fd, name);
}

} // namespace core::sys
