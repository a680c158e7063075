// The marked temporary copy of a save (see FileTemporaries.h): its name, its
// creation under a lock, the name given to an unnamed copy, and the sweep of the
// copies that killed saves left behind.
#include "core/FileTemporaries.h"

#include "core/FileSupport.h"
#include "core/FileWriting.h"
#include "core/SysCalls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace core::file {

namespace {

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

} // namespace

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

} // namespace core::file
