// The system calls of the file layer, behind one thin seam. In the program every
// call goes straight to the system: the only cost is a test of one pointer. A test
// installs a TSysCallHook to see each call before and after it is made, in order,
// and to make a chosen call fail with a chosen errno without making it, so that
// every step of a save can be shown to fail safely.
//
// The calls are listed once, in REDAKTOR_SYS_CALLS: the enum, the names, the
// direct and the hooked wrappers are all made from that list.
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

// One line a call: X(Name, "name", result type, (parameters), (arguments),
// the real call, the TCallInfo it is reported with). The information is only
// ever expanded in SysCalls.cpp, where its helpers live.
#define REDAKTOR_SYS_CALLS(X)                                                                                  \
    X(Open, "open", int, (const char* path, int flags, mode_t mode), (path, flags, mode),                     \
      ::open(path, flags, mode), (TCallInfo{TCall::Open, -1, path, nullptr, flags}))                          \
    X(Stat, "stat", int, (const char* path, struct stat* info), (path, info), ::stat(path, info),             \
      (TCallInfo{TCall::Stat, -1, path}))                                                                      \
    X(Lstat, "lstat", int, (const char* path, struct stat* info), (path, info), ::lstat(path, info),          \
      (TCallInfo{TCall::Lstat, -1, path}))                                                                     \
    X(Fstat, "fstat", int, (int fd, struct stat* info), (fd, info), ::fstat(fd, info),                        \
      (TCallInfo{TCall::Fstat, fd}))                                                                           \
    X(Flock, "flock", int, (int fd, int operation), (fd, operation), ::flock(fd, operation),                  \
      (TCallInfo{TCall::Flock, fd, nullptr, nullptr, operation}))                                              \
    X(Fcntl, "fcntl", int, (int fd, int command, long argument), (fd, command, argument),                     \
      ::fcntl(fd, command, argument), (TCallInfo{TCall::Fcntl, fd, nullptr, nullptr, command}))               \
    X(Read, "read", ssize_t, (int fd, void* data, std::size_t size), (fd, data, size), ::read(fd, data, size), \
      (TCallInfo{TCall::Read, fd, nullptr, nullptr, static_cast<long long>(size)}))                            \
    X(Lseek, "lseek", off_t, (int fd, off_t offset, int whence), (fd, offset, whence),                        \
      ::lseek(fd, offset, whence), (TCallInfo{TCall::Lseek, fd, nullptr, nullptr, static_cast<long long>(offset)})) \
    X(Writev, "writev", ssize_t, (int fd, const iovec* pieces, int count), (fd, pieces, count),               \
      ::writev(fd, pieces, count), (TCallInfo{TCall::Writev, fd, nullptr, nullptr, TotalLength(pieces, count)})) \
    X(Fsync, "fsync", int, (int fd), (fd), ::fsync(fd), (TCallInfo{TCall::Fsync, fd}))                       \
    X(Ftruncate, "ftruncate", int, (int fd, off_t length), (fd, length), ::ftruncate(fd, length),             \
      (TCallInfo{TCall::Ftruncate, fd, nullptr, nullptr, static_cast<long long>(length)}))                     \
    X(Fchown, "fchown", int, (int fd, uid_t owner, gid_t group), (fd, owner, group), ::fchown(fd, owner, group), \
      (TCallInfo{TCall::Fchown, fd}))                                                                          \
    X(Fchmod, "fchmod", int, (int fd, mode_t mode), (fd, mode), ::fchmod(fd, mode),                           \
      (TCallInfo{TCall::Fchmod, fd, nullptr, nullptr, static_cast<long long>(mode)}))                          \
    X(Close, "close", int, (int fd), (fd), ::close(fd), (TCallInfo{TCall::Close, fd}))                       \
    X(Rename, "rename", int, (const char* from, const char* to), (from, to), ::rename(from, to),              \
      (TCallInfo{TCall::Rename, -1, from, to}))                                                                \
    X(RenameNoReplace, "renameat2", int, (const char* from, const char* to), (from, to),                      \
      ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE), (TCallInfo{TCall::RenameNoReplace, -1, from, to})) \
    X(LinkAt, "linkat", int, (int fromDir, const char* from, int toDir, const char* to, int flags),          \
      (fromDir, from, toDir, to, flags), ::linkat(fromDir, from, toDir, to, flags),                            \
      (TCallInfo{TCall::LinkAt, fromDir, from, to, flags}))                                                     \
    X(Unlink, "unlink", int, (const char* path), (path), ::unlink(path), (TCallInfo{TCall::Unlink, -1, path})) \
    X(Flistxattr, "flistxattr", ssize_t, (int fd, char* names, std::size_t size), (fd, names, size),          \
      ::flistxattr(fd, names, size), (TCallInfo{TCall::Flistxattr, fd, nullptr, nullptr, static_cast<long long>(size)})) \
    X(Fgetxattr, "fgetxattr", ssize_t, (int fd, const char* name, void* value, std::size_t size),            \
      (fd, name, value, size), ::fgetxattr(fd, name, value, size),                                             \
      (TCallInfo{TCall::Fgetxattr, fd, name, nullptr, static_cast<long long>(size)}))                          \
    X(Fsetxattr, "fsetxattr", int, (int fd, const char* name, const void* value, std::size_t size, int flags), \
      (fd, name, value, size, flags), ::fsetxattr(fd, name, value, size, flags),                               \
      (TCallInfo{TCall::Fsetxattr, fd, name, nullptr, static_cast<long long>(size)}))                          \
    X(Fremovexattr, "fremovexattr", int, (int fd, const char* name), (fd, name), ::fremovexattr(fd, name),    \
      (TCallInfo{TCall::Fremovexattr, fd, name}))                                                             \
    X(Sysconf, "sysconf", long, (int name), (name), ::sysconf(name),                                          \
      (TCallInfo{TCall::Sysconf, -1, nullptr, nullptr, name}))

enum class TCall {
#define REDAKTOR_SYS_CALL_ENUM(Name, text, Result, Parameters, Arguments, Real, Info) Name,
    REDAKTOR_SYS_CALLS(REDAKTOR_SYS_CALL_ENUM)
#undef REDAKTOR_SYS_CALL_ENUM
};

// The call's name as a test prints it ("fsync", "rename", ...).
const char* CallName(TCall call);

// What a call is about: the descriptor, the names, and its one number (the open
// flags, the fcntl command, the length asked for, the flock operation, the
// sysconf name).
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
    // Called for a sysconf the hook did not fail: answering true makes result its
    // value without asking the system. Only sysconf is answered so, as it has no
    // effect beyond its value; every other call is always made or failed.
    virtual bool Answer(const TCallInfo& info, long long& result)
    {
        (void)info;
        (void)result;
        return false;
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

// The calls through the hook, out of line: only tests come here.
namespace hooked {
#define REDAKTOR_SYS_CALL_HOOKED(Name, text, Result, Parameters, Arguments, Real, Info) Result Name Parameters;
REDAKTOR_SYS_CALLS(REDAKTOR_SYS_CALL_HOOKED)
#undef REDAKTOR_SYS_CALL_HOOKED
} // namespace hooked

// The calls the file layer makes: straight to the system unless a hook is in use.
#define REDAKTOR_SYS_CALL_WRAPPER(Name, text, Result, Parameters, Arguments, Real, Info)                      \
    inline Result Name Parameters { return GHook ? hooked::Name Arguments : Real; }
REDAKTOR_SYS_CALLS(REDAKTOR_SYS_CALL_WRAPPER)
#undef REDAKTOR_SYS_CALL_WRAPPER

// The optional last arguments of open and fcntl.
inline int Open(const char* path, int flags) { return Open(path, flags, 0); }
inline int Fcntl(int fd, int command) { return Fcntl(fd, command, 0); }

} // namespace core::sys
