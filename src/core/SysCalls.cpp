// The hooked side of the system-call seam: only tests ever come here.
#include "core/SysCalls.h"

#include <cerrno>

namespace core::sys {

TSysCallHook* GHook = nullptr;

const char* CallName(TCall call)
{
    switch (call) {
    case TCall::Open: return "open";
    case TCall::Stat: return "stat";
    case TCall::Lstat: return "lstat";
    case TCall::Fstat: return "fstat";
    case TCall::Flock: return "flock";
    case TCall::Fcntl: return "fcntl";
    case TCall::Read: return "read";
    case TCall::Writev: return "writev";
    case TCall::Fsync: return "fsync";
    case TCall::Ftruncate: return "ftruncate";
    case TCall::Fchown: return "fchown";
    case TCall::Fchmod: return "fchmod";
    case TCall::Close: return "close";
    case TCall::Rename: return "rename";
    case TCall::RenameNoReplace: return "renameat2";
    case TCall::LinkAt: return "linkat";
    case TCall::Unlink: return "unlink";
    case TCall::Flistxattr: return "flistxattr";
    case TCall::Fgetxattr: return "fgetxattr";
    case TCall::Fsetxattr: return "fsetxattr";
    case TCall::Fremovexattr: return "fremovexattr";
    }
    return "?";
}

namespace {

// Asks the hook first; makes the call unless told to fail, then reports it.
template <typename TReal>
auto Through(const TCallInfo& info, TReal real) -> decltype(real())
{
    if (TSysCallHook* hook = GHook) {
        if (const int error = hook->Before(info)) {
            errno = error;
            return -1;
        }
        const auto result = real();
        const int error = errno;
        hook->After(info, static_cast<long long>(result), result < 0 ? error : 0);
        errno = error;
        return result;
    }
    return real();
}

} // namespace

namespace hooked {

int Open(const char* path, int flags, mode_t mode)
{
    return Through({TCall::Open, -1, path, nullptr, flags}, [&] { return ::open(path, flags, mode); });
}
int Stat(const char* path, struct stat* info)
{
    return Through({TCall::Stat, -1, path}, [&] { return ::stat(path, info); });
}
int Lstat(const char* path, struct stat* info)
{
    return Through({TCall::Lstat, -1, path}, [&] { return ::lstat(path, info); });
}
int Fstat(int fd, struct stat* info)
{
    return Through({TCall::Fstat, fd}, [&] { return ::fstat(fd, info); });
}
int Flock(int fd, int operation)
{
    return Through({TCall::Flock, fd, nullptr, nullptr, operation}, [&] { return ::flock(fd, operation); });
}
int Fcntl(int fd, int command, long argument)
{
    return Through({TCall::Fcntl, fd, nullptr, nullptr, command}, [&] { return ::fcntl(fd, command, argument); });
}
ssize_t Read(int fd, void* data, std::size_t size)
{
    return Through({TCall::Read, fd, nullptr, nullptr, static_cast<long long>(size)},
                   [&] { return ::read(fd, data, size); });
}
ssize_t Writev(int fd, const iovec* pieces, int count)
{
    long long size = 0;
    for (int i = 0; i < count; ++i)
        size += static_cast<long long>(pieces[i].iov_len);
    return Through({TCall::Writev, fd, nullptr, nullptr, size}, [&] { return ::writev(fd, pieces, count); });
}
int Fsync(int fd)
{
    return Through({TCall::Fsync, fd}, [&] { return ::fsync(fd); });
}
int Ftruncate(int fd, off_t length)
{
    return Through({TCall::Ftruncate, fd, nullptr, nullptr, static_cast<long long>(length)},
                   [&] { return ::ftruncate(fd, length); });
}
int Fchown(int fd, uid_t owner, gid_t group)
{
    return Through({TCall::Fchown, fd}, [&] { return ::fchown(fd, owner, group); });
}
int Fchmod(int fd, mode_t mode)
{
    return Through({TCall::Fchmod, fd, nullptr, nullptr, static_cast<long long>(mode)},
                   [&] { return ::fchmod(fd, mode); });
}
int Close(int fd)
{
    const TCallInfo info{TCall::Close, fd};
    if (TSysCallHook* hook = GHook) {
        // A failed close has closed the descriptor all the same on Linux, so the
        // descriptor is closed here too and only the result is the hook's.
        const int error = hook->Before(info);
        const int result = ::close(fd);
        if (error) {
            errno = error;
            return -1;
        }
        const int closeError = errno;
        hook->After(info, result, result < 0 ? closeError : 0);
        errno = closeError;
        return result;
    }
    return ::close(fd);
}
int Rename(const char* from, const char* to)
{
    return Through({TCall::Rename, -1, from, to}, [&] { return ::rename(from, to); });
}
int RenameNoReplace(const char* from, const char* to)
{
    return Through({TCall::RenameNoReplace, -1, from, to},
                   [&] { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); });
}
int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    return Through({TCall::LinkAt, fromDir, from, to, flags},
                   [&] { return ::linkat(fromDir, from, toDir, to, flags); });
}
int Unlink(const char* path)
{
    return Through({TCall::Unlink, -1, path}, [&] { return ::unlink(path); });
}
ssize_t Flistxattr(int fd, char* names, std::size_t size)
{
    return Through({TCall::Flistxattr, fd, nullptr, nullptr, static_cast<long long>(size)},
                   [&] { return ::flistxattr(fd, names, size); });
}
ssize_t Fgetxattr(int fd, const char* name, void* value, std::size_t size)
{
    return Through({TCall::Fgetxattr, fd, name, nullptr, static_cast<long long>(size)},
                   [&] { return ::fgetxattr(fd, name, value, size); });
}
int Fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags)
{
    return Through({TCall::Fsetxattr, fd, name, nullptr, static_cast<long long>(size)},
                   [&] { return ::fsetxattr(fd, name, value, size, flags); });
}
int Fremovexattr(int fd, const char* name)
{
    return Through({TCall::Fremovexattr, fd, name}, [&] { return ::fremovexattr(fd, name); });
}

} // namespace hooked

} // namespace core::sys
