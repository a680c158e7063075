// Text files on POSIX: reading a whole file into memory and writing a whole text
// so that a failed save never destroys what the file held before.
#include "core/TextFile.h"

#include "core/Exceptions.h"
#include "core/LineBreaks.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace core {

namespace {

// The system text of a lock conflict: flock has no errno of its own that reads
// well, so the conflict gets the sentence that the error box shows.
const char* const InUseText = "The file is in use by another program";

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
            ::close(FFd);
        }
        FFd = fd;
    }

private:
    int FFd = -1;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Takes a non-blocking flock. Returns false when another program holds a
// conflicting lock. A file system that cannot lock at all does not stop the file
// from being used: the lock is only an agreement between cooperating programs.
bool TryLock(int fd, int operation)
{
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return errno != EWOULDBLOCK;
        }
    }
}

// A file's name is the bytes that Qt's dialogs mean by it (UTF-8); a message is
// text in the system code page. So a name is converted only where a message
// shows it.
std::string NameForMessage(const std::string& fileName)
{
    const CodePage& system = CodePage::System();
    if (system.GetKind() == CodePage::Kind::Utf8)
        return fileName;
    std::u16string units;
    CodePage::Utf8().Decode(fileName, units);
    return system.Encode(units);
}

[[noreturn]] void ThrowOpenError(const std::string& fileName, const std::string& text)
{
    throw EFOpenError("Cannot open file \"" + NameForMessage(ExpandFileName(fileName)) + "\". " + text);
}

[[noreturn]] void ThrowOpenError(const std::string& fileName, int error)
{
    ThrowOpenError(fileName, SysErrorMessage(error));
}

[[noreturn]] void ThrowCreateError(const std::string& fileName, const std::string& text)
{
    throw EFCreateError("Cannot create file \"" + NameForMessage(ExpandFileName(fileName)) + "\". " + text);
}

[[noreturn]] void ThrowCreateError(const std::string& fileName, int error)
{
    ThrowCreateError(fileName, SysErrorMessage(error));
}

[[noreturn]] void ThrowReadError() { throw EReadError("Stream read error"); }

[[noreturn]] void ThrowWriteError() { throw EWriteError("Stream write error"); }

// Memory that a new allocation can still get without pushing the system into the
// out-of-memory killer; 0 when nothing can be learnt, which means "do not judge".
unsigned long long AvailableMemory()
{
    if (std::FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, meminfo)) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(meminfo);
        if (found) {
            return kib * 1024ULL;
        }
    }
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
    }
    return 0;
}

// A large buffer is filled page by page; with the ordinary 4 KiB pages the page
// faults cost more than the read itself. Asking for huge pages before the buffer
// is first touched makes them a few hundred instead of tens of thousands. Only the
// aligned inside of the buffer is advised, so no memory beyond it is taken.
void AdviseHugePages(char* data, std::size_t length)
{
    constexpr std::uintptr_t HugePage = 2u << 20;
    if (length < 4 * HugePage) {
        return;
    }
    auto begin = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
    std::uintptr_t last = (begin + length) & ~(HugePage - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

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

// The file that a save really writes: symbolic links are followed, so that saving
// through a link changes the file it points to and keeps the link. A link that
// points nowhere names the file to create, relative to the link's own folder.
std::string ResolveTarget(const std::string& fileName)
{
    struct stat linkInfo;
    if (::lstat(fileName.c_str(), &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode)) {
        return fileName;
    }
    if (char* real = ::realpath(fileName.c_str(), nullptr)) {
        std::string resolved(real);
        std::free(real);
        return resolved;
    }
    if (errno != ENOENT) {
        ThrowCreateError(fileName, errno);
    }
    std::vector<char> text(static_cast<std::size_t>(linkInfo.st_size > 0 ? linkInfo.st_size : 0) + 256);
    ssize_t length = ::readlink(fileName.c_str(), text.data(), text.size());
    if (length < 0) {
        ThrowCreateError(fileName, errno);
    }
    std::string linkText(text.data(), static_cast<std::size_t>(length));
    if (!linkText.empty() && linkText.front() == '/') {
        return linkText;
    }
    return FolderOf(fileName) + "/" + linkText;
}

// Writes both pieces in one logical write, going on after short writes. Returns
// false when the system refused to write or wrote nothing.
bool WriteAll(int fd, std::string_view first, std::string_view second)
{
    iovec pieces[2];
    int count = 0;
    if (!first.empty()) {
        pieces[count].iov_base = const_cast<char*>(first.data());
        pieces[count].iov_len = first.size();
        ++count;
    }
    if (!second.empty()) {
        pieces[count].iov_base = const_cast<char*>(second.data());
        pieces[count].iov_len = second.size();
        ++count;
    }
    iovec* next = pieces;
    while (count > 0) {
        ssize_t written = ::writev(fd, next, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        auto done = static_cast<std::size_t>(written);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

// fsync of something that is not a regular file (a device, a FIFO) is refused
// with EINVAL or EROFS; that is no failure of the save.
bool SyncIfApplicable(int fd)
{
    if (::fsync(fd) == 0) {
        return true;
    }
    return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

// Makes the folder entry of a renamed or created file durable. Once the new name
// is in place nothing can be undone, so a failure here changes nothing.
void SyncFolder(const std::string& folder)
{
    TFileHandle dir(OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen()) {
        ::fsync(dir.Get());
    }
}

// A writer to a FIFO or socket whose reader has gone receives SIGPIPE, whose
// default action would end the program with the user's text unsaved. While this
// guard lives SIGPIPE is blocked; one that arrived meanwhile is taken away so the
// failure shows as a write error instead.
class TSigPipeGuard {
public:
    TSigPipeGuard()
    {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        FWasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &FOldMask);
    }
    ~TSigPipeGuard()
    {
        if (!FWasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipeOnly;
                sigemptyset(&pipeOnly);
                sigaddset(&pipeOnly, SIGPIPE);
                timespec zero{0, 0};
                sigtimedwait(&pipeOnly, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
    }
    TSigPipeGuard(const TSigPipeGuard&) = delete;
    TSigPipeGuard& operator=(const TSigPipeGuard&) = delete;

private:
    sigset_t FOldMask;
    bool FWasPending = false;
};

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

// Creates "TARGET.XXXXXX" beside the target for the safe replacement. Returns an
// unopened handle with errno set when the folder does not allow it.
TFileHandle CreateSibling(const std::string& target, std::string& siblingName)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        siblingName = target + "." + RandomSuffix();
        int fd = OpenRetrying(siblingName.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            return TFileHandle(fd);
        }
        if (errno != EEXIST) {
            return TFileHandle();
        }
    }
    errno = EEXIST;
    return TFileHandle();
}

// Why a safe replacement could not even start and the file must be written in
// place: the folder refuses a new entry, or the longer name does not fit.
bool MeansWriteInPlace(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
}

enum class TReplaceResult { Done, WriteInPlace };

// The safe replacement of an existing regular file: the new text goes into a new
// file beside it, which takes the old file's place only once it is complete.
TReplaceResult ReplaceSafely(const std::string& fileName, const std::string& target,
                             const struct stat& old, std::string_view first,
                             std::string_view second)
{
    std::string siblingName;
    TFileHandle sibling = CreateSibling(target, siblingName);
    if (!sibling.IsOpen()) {
        int error = errno;
        if (MeansWriteInPlace(error)) {
            return TReplaceResult::WriteInPlace;
        }
        ThrowCreateError(fileName, error);
    }
    // Until the rename, any way out of here removes the new file again.
    struct TRemoveUnlessKept {
        TFileHandle& Handle;
        const std::string& Name;
        bool Kept = false;
        ~TRemoveUnlessKept()
        {
            if (!Kept) {
                Handle.Reset();
                ::unlink(Name.c_str());
            }
        }
    } removal{sibling, siblingName};

    if (!WriteAll(sibling.Get(), first, second)) {
        ThrowWriteError();
    }
    // Owner first, as changing it clears the set-user-ID bits that fchmod then
    // puts back. Only the superuser may give a file away; anyone else can at most
    // keep the group, and failing that the new file simply stays ours.
    if (::fchown(sibling.Get(), old.st_uid, old.st_gid) != 0 &&
        ::fchown(sibling.Get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Nothing more can be done about it.
    }
    // A copy that cannot get the old permission bits must not take the old
    // file's place: it would change who may read the text.
    if (::fchmod(sibling.Get(), old.st_mode & 07777) != 0) {
        ThrowCreateError(fileName, errno);
    }
    if (::fsync(sibling.Get()) != 0) {
        ThrowWriteError();
    }
    // On Linux a close interrupted by a signal has closed the file all the same.
    if (::close(sibling.Release()) != 0 && errno != EINTR) {
        ThrowWriteError();
    }
    if (::rename(siblingName.c_str(), target.c_str()) != 0) {
        int error = errno;
        // A sticky folder keeps others from replacing our entry, and a file that is
        // itself a mount point cannot be renamed over: both can still be written.
        if (error == EPERM || error == EACCES || error == EBUSY) {
            return TReplaceResult::WriteInPlace;
        }
        ThrowCreateError(fileName, error);
    }
    removal.Kept = true;
    SyncFolder(FolderOf(target));
    return TReplaceResult::Done;
}

// Writes into the existing file itself, for the targets a replacement cannot serve.
// The descriptor is already open for writing and locked; nothing has been emptied.
void WriteInPlace(int fd, const struct stat& info, std::string_view first,
                  std::string_view second)
{
    if (S_ISREG(info.st_mode)) {
        int rc;
        do {
            rc = ::ftruncate(fd, 0);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ThrowWriteError();
        }
    }
    if (!WriteAll(fd, first, second)) {
        ThrowWriteError();
    }
    if (!SyncIfApplicable(fd)) {
        ThrowWriteError();
    }
}

// Writes a file that did not exist. It held nothing before, so a failed write
// removes it again rather than leaving a half-written file behind.
void WriteNewFile(const std::string& fileName, const std::string& target, std::string_view first,
                  std::string_view second)
{
    TFileHandle fd(OpenRetrying(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.IsOpen()) {
        ThrowCreateError(fileName, errno);
    }
    if (!TryLock(fd.Get(), LOCK_EX)) {
        fd.Reset();
        ::unlink(target.c_str());
        ThrowCreateError(fileName, InUseText);
    }
    if (!WriteAll(fd.Get(), first, second) || ::fsync(fd.Get()) != 0) {
        fd.Reset();
        ::unlink(target.c_str());
        ThrowWriteError();
    }
    fd.Reset();
    SyncFolder(FolderOf(target));
}

} // namespace

namespace {

// A file opened for reading, locked for sharing, with the number of bytes to read.
struct TReadableFile {
    TFileHandle Fd;
    unsigned long long Size = 0;
};

TReadableFile OpenForReading(const std::string& fileName)
{
    // O_NONBLOCK: a FIFO with no writer would otherwise block the open forever.
    TReadableFile file{TFileHandle(OpenRetrying(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))};
    if (!file.Fd.IsOpen()) {
        ThrowOpenError(fileName, errno);
    }
    struct stat info;
    if (::fstat(file.Fd.Get(), &info) != 0) {
        ThrowOpenError(fileName, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        ThrowOpenError(fileName, EISDIR);
    }
    if (!TryLock(file.Fd.Get(), LOCK_SH)) {
        ThrowOpenError(fileName, InUseText);
    }

    // Only a regular file says how long it is. Devices and FIFOs report 0, and
    // that size, taken once, is what is read: a device such as /dev/zero would
    // otherwise be read until memory runs out.
    file.Size =
        S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<unsigned long long>(info.st_size) : 0;
    return file;
}

// Asking for more than the system can give would not fail cleanly: the pages are
// handed out lazily and the out-of-memory killer ends the program later.
void CheckCanHold(unsigned long long size, unsigned long long limit)
{
    unsigned long long available = AvailableMemory();
    if (size > limit || size > std::numeric_limits<std::size_t>::max() ||
        (available != 0 && size > available)) {
        throw EOutOfMemory();
    }
}

// Reads up to size bytes into data and returns how many came: fewer when the file
// became shorter since its size was taken.
std::size_t ReadInto(int fd, char* data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                break;
            }
            ThrowReadError();
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace

std::string ReadFileBytes(const std::string& fileName)
{
    TReadableFile file = OpenForReading(fileName);
    std::string bytes;
    if (file.Size == 0) {
        return bytes;
    }
    CheckCanHold(file.Size, bytes.max_size());
    try {
        bytes.reserve(static_cast<std::size_t>(file.Size));
        AdviseHugePages(bytes.data(), bytes.capacity());
        bytes.resize(static_cast<std::size_t>(file.Size));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
    bytes.resize(ReadInto(file.Fd.Get(), bytes.data(), bytes.size()));
    return bytes;
}

TextBlock ReadFileBlock(const std::string& fileName, std::size_t slackShare, std::size_t slackBytes)
{
    TReadableFile file = OpenForReading(fileName);
    TextBlock block;
    if (file.Size == 0) {
        return block;
    }
    // The room after the bytes is only address space until it is written, so the
    // judgement of what the system can give is about the bytes alone.
    CheckCanHold(file.Size, std::numeric_limits<std::size_t>::max() / 2);
    const auto size = static_cast<std::size_t>(file.Size);
    const std::size_t shareBytes = slackShare > 0 ? size / slackShare : 0;
    if (slackBytes > std::numeric_limits<std::size_t>::max() - size - shareBytes) {
        throw EOutOfMemory();
    }
    const std::size_t slack = shareBytes + slackBytes;
    try {
        block = TextBlock(size + slack);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    AdviseHugePages(block.Data(), block.Capacity());
    block.SetSize(ReadInto(file.Fd.Get(), block.Data(), size));
    return block;
}

TextBlock LoadTextFile(const std::string& fileName, const CodePage& codePage)
{
    TextBlock block = ReadFileBlock(fileName);
    try {
        NormalizeLineBreaksInPlace(block, codePage);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    return block;
}

void WriteFileBytes(const std::string& fileName, std::string_view first, std::string_view second)
{
    const std::string target = ResolveTarget(fileName);

    struct stat info;
    if (::stat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            ThrowCreateError(fileName, errno);
        }
        WriteNewFile(fileName, target, first, second);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        ThrowCreateError(fileName, EISDIR);
    }

    // Opening for writing, without emptying, is the real test of whether we may
    // write the file (it sees access lists and read-only mounts too). For a FIFO,
    // O_NONBLOCK makes a missing reader an error (ENXIO) instead of a hang.
    TFileHandle fd(OpenRetrying(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsOpen()) {
        ThrowCreateError(fileName, errno);
    }
    if (!TryLock(fd.Get(), LOCK_EX)) {
        ThrowCreateError(fileName, InUseText);
    }
    if (::fstat(fd.Get(), &info) != 0) {
        ThrowCreateError(fileName, errno);
    }

    if (S_ISREG(info.st_mode) && info.st_nlink == 1) {
        // The lock on the old file is held until the new one has taken its place.
        if (ReplaceSafely(fileName, target, info, first, second) == TReplaceResult::Done) {
            return;
        }
    }

    // Written in place from here. A reader is there (the open succeeded), so the
    // writes may wait for it as any writer to a pipe does.
    int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) {
        ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    if (S_ISREG(info.st_mode)) {
        WriteInPlace(fd.Get(), info, first, second);
    } else {
        TSigPipeGuard guard;
        WriteInPlace(fd.Get(), info, first, second);
    }
}

std::string ExpandFileName(const std::string& fileName)
{
    std::string path;
    if (fileName.empty() || fileName.front() != '/') {
        if (char* cwd = ::getcwd(nullptr, 0)) {
            path = cwd;
            std::free(cwd);
        }
        path += '/';
    }
    path += fileName;

    // The parts are folded as text: a ".." after a symbolic link goes back to the
    // folder that holds the link, as the name reads.
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        std::string_view::size_type slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) {
        return "/";
    }
    std::string result;
    for (std::string_view part : parts) {
        result += '/';
        result += part;
    }
    return result;
}

namespace {

// strerror_r comes in two shapes: the GNU one returns the text, the XSI one
// fills the buffer and returns a status. Overloading picks whichever we got.
[[maybe_unused]] const char* StrErrorText(const char* result, const char*) { return result; }
[[maybe_unused]] const char* StrErrorText(int result, const char* buffer)
{
    return result == 0 ? buffer : nullptr;
}

} // namespace

std::string SysErrorMessage(int error)
{
    char buffer[256] = {};
    const char* text = StrErrorText(::strerror_r(error, buffer, sizeof buffer), buffer);
    std::string message = text && *text ? text : "Unknown error " + std::to_string(error);
    while (!message.empty()) {
        auto last = static_cast<unsigned char>(message.back());
        if (last == ' ' || last == '.' || last < 0x20 || last == 0x7f) {
            message.pop_back();
        } else {
            break;
        }
    }
    return message;
}

} // namespace core
