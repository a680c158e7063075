// The identity a replacing copy takes over from the old file (see FileIdentity.h):
// the extended attributes read and given, the owner and group, the permission bits.
#include "core/FileIdentity.h"

#include "core/FileWriting.h"
#include "core/SysCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <sys/stat.h>

namespace core::file {

// Lists what the process may list: trusted.* only as the superuser. Returns false
// when an attribute cannot be read, so the copy could not reproduce it.
bool ReadAttributes(int fd, std::vector<TAttribute>& attributes)
{
    attributes.clear();
    std::string names;
    for (int attempt = 0;; ++attempt) {
        const ssize_t size = sys::Flistxattr(fd, nullptr, 0);
        if (size < 0) {
            // A file system without attributes, or that does not implement
            // listing them (FUSE), has none to keep.
            return errno == ENOTSUP || errno == ENOSYS;
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : sys::Flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE || attempt == 3) {
            return false;
        }
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.empty()) {
            continue;
        }
        std::string value;
        ssize_t got = -1;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ssize_t size = sys::Fgetxattr(fd, name.c_str(), nullptr, 0);
            if (size < 0) {
                break;
            }
            value.resize(static_cast<std::size_t>(size));
            got = size == 0 ? 0 : sys::Fgetxattr(fd, name.c_str(), value.data(), value.size());
            if (got >= 0 || errno != ERANGE) {
                break;
            }
        }
        if (got < 0) {
            if (errno == ENODATA) {
                continue; // removed meanwhile
            }
            return false;
        }
        value.resize(static_cast<std::size_t>(got));
        attributes.push_back({name, value});
    }
    return true;
}

// Gives the new file the old file's owner, group and extended attributes, and
// takes away any it got that the old file had not (a folder's default ACL, say).
// What the copy has already is left alone, so that a file system which can change
// none of it but gives the copy what the old file has (FAT through FUSE) needs no
// call. Returns false where anything differs and cannot be given: the copy would
// change who owns the file or who may read it.
bool CopyIdentity(int fd, const struct stat& old, const std::vector<TAttribute>& attributes)
{
    struct stat made;
    if (sys::Fstat(fd, &made) != 0) {
        return false;
    }
    // Owner first: changing it clears attributes (security.capability) and bits
    // that are put back afterwards.
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && sys::Fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    std::vector<TAttribute> present;
    if (!ReadAttributes(fd, present)) {
        return false;
    }
    for (const TAttribute& attribute : present) {
        const bool kept = std::any_of(attributes.begin(), attributes.end(),
                                      [&](const TAttribute& a) { return a.Name == attribute.Name; });
        if (!kept && sys::Fremovexattr(fd, attribute.Name.c_str()) != 0) {
            return false;
        }
    }
    for (const TAttribute& attribute : attributes) {
        const bool same = std::any_of(present.begin(), present.end(), [&](const TAttribute& a) {
            return a.Name == attribute.Name && a.Value == attribute.Value;
        });
        if (!same &&
            sys::Fsetxattr(fd, attribute.Name.c_str(), attribute.Value.data(), attribute.Value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

// Gives the copy the old file's permission bits. A file system that cannot change
// them may have given the copy those bits all along (FAT through FUSE shows every
// file with the same ones): then the copy needs nothing. Failed leaves errno set.
TGiven GiveMode(int fd, mode_t mode)
{
    if (sys::Fchmod(fd, mode) == 0) {
        return TGiven::Yes;
    }
    const int error = errno;
    if (!MeansNotSupported(error)) {
        errno = error;
        return TGiven::Failed;
    }
    struct stat made;
    if (sys::Fstat(fd, &made) == 0 && (made.st_mode & 07777) == mode) {
        return TGiven::Yes;
    }
    return TGiven::Differs;
}

} // namespace core::file
