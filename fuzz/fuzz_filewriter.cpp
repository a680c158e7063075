// Fuzz target: saving a random text in random pieces over an existing file, a new
// name or a hard-linked file, with one system call of the save made to fail with a
// random errno through the file layer's seam. Whatever fails, the bytes on disk
// must be the complete old text or the complete new one (a file written in place
// may also hold the new text up to the failure over the rest of the old), the
// failure must be one of the file layer's own, and no temporary file may be left.
//
// Input: byte 0 picks the situation (and, in its next bit, a file system without
// unnamed files, where the marked temporary is used), byte 1 the call that fails (0: none), byte 2
// the errno, byte 3 how many pieces; the rest is the old text and the new one,
// split at the first byte 0xFF.
#include "core/Exceptions.h"
#include "core/TextFile.h"
#include "../tests/support/SysCallRecorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string& Folder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/redaktor-fuzz-filewriter-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        // The folder goes when the run ends normally. The handler runs after the
        // string is gone, so it works from a copy of the name of its own.
        static char name[sizeof pattern];
        std::memcpy(name, pattern, sizeof pattern);
        std::atexit([] {
            if (DIR* dir = ::opendir(name)) {
                while (dirent* entry = ::readdir(dir))
                    ::unlinkat(::dirfd(dir), entry->d_name, 0);
                ::closedir(dir);
            }
            ::rmdir(name);
        });
        return std::string(pattern);
    }();
    return folder;
}

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(Folder().c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

void Empty()
{
    for (const std::string& name : Names())
        ::unlink((Folder() + "/" + name).c_str());
}

void Put(const std::string& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::close(fd);
}

bool Get(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bytes.clear();
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return true;
}

const int Errors[] = {EIO,    ENOSPC, EDQUOT, EINTR, EOPNOTSUPP, EISDIR, EPERM, EACCES,
                      EINVAL, ENOENT, EROFS,  EFBIG, ENOSYS,     EBUSY,  EEXIST};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const unsigned situation = data[0] % 3; // 0 existing, 1 new, 2 hard-linked
    const bool noUnnamedFiles = (data[0] / 3) % 2 == 1;
    const unsigned failing = data[1];
    const int error = Errors[data[2] % (sizeof Errors / sizeof Errors[0])];
    const unsigned pieceCount = 1 + data[3] % 5;
    const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    const std::size_t split = rest.find('\xff');
    const std::string_view oldText = split == std::string_view::npos ? std::string_view() : rest.substr(0, split);
    const std::string_view newText = split == std::string_view::npos ? rest : rest.substr(split + 1);

    Empty();
    const std::string target = Folder() + "/file.txt";
    if (situation != 1)
        Put(target, oldText);
    if (situation == 2 && ::link(target.c_str(), (Folder() + "/other.txt").c_str()) != 0)
        std::abort();

    std::vector<std::string_view> pieces;
    for (unsigned i = 0; i < pieceCount; ++i) {
        const std::size_t from = newText.size() * i / pieceCount;
        const std::size_t to = newText.size() * (i + 1) / pieceCount;
        pieces.push_back(newText.substr(from, to - from));
    }

    testref::TSysCallRecorder recorder(Folder());
    if (failing != 0)
        recorder.FailAt(failing - 1, error);
    if (noUnnamedFiles)
        recorder.RefuseUnnamedFiles();
    bool failed = false;
    {
        core::sys::TScopedHook hook(recorder);
        try {
            core::WriteFileBytes(target, core::TPieces(pieces));
        } catch (const EFCreateError&) {
            failed = true;
        } catch (const EWriteError&) {
            failed = true;
        }
    }

    std::string onDisk;
    const bool exists = Get(target, onDisk);
    if (!failed) {
        if (!exists || onDisk != newText)
            std::abort();
    } else if (situation == 1) {
        if (exists && onDisk != newText)
            std::abort();
    } else {
        if (!exists)
            std::abort();
        bool whole = onDisk == oldText || onDisk == newText;
        if (!whole && situation == 2) {
            // Written in place up to the failure: a prefix of the new text over the
            // old one, or the whole new text over a longer old one not yet cut.
            std::size_t same = 0;
            while (same < onDisk.size() && same < newText.size() && onDisk[same] == newText[same])
                ++same;
            for (std::size_t k = same + 1; k-- > 0 && !whole;)
                whole = onDisk.size() == std::max(oldText.size(), k) && onDisk.compare(0, k, newText, 0, k) == 0 &&
                        onDisk.compare(k, std::string::npos, oldText.substr(std::min(k, oldText.size()))) == 0;
        }
        if (!whole)
            std::abort();
    }
    // Nothing but the file (and its second name) is left in the folder.
    for (const std::string& name : Names())
        if (name != "file.txt" && name != "other.txt")
            std::abort();
    if (situation == 2) {
        std::string other;
        if (!Get(Folder() + "/other.txt", other) || other != onDisk)
            std::abort();
    }
    return 0;
}
