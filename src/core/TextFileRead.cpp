// Loading a text file into one block for the text buffer: open, refuse what is not
// a regular file or is being written by another program, and read piece by piece while each piece is still in the cache,
// finding the first zero byte (where the text ends), turning its line breaks into
// CR LF and checking the capacity as it comes. No pass over the whole text follows.
#include "core/TextFile.h"

#include "core/Exceptions.h"
#include "core/FileSupport.h"
#include "core/LineBreaks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace core {

using namespace file;

namespace {

// How much is read at once: small enough to be still in the cache when it is
// looked at, large enough that the calls cost nothing beside the copying.
constexpr std::size_t DefaultPieceSize = std::size_t{128} << 10;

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

// One read, retried when interrupted. Returns 0 at the end of the file.
std::size_t ReadSome(int fd, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = sys::Read(fd, data, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            ThrowReadError();
        }
    }
}

// The offset of the first zero byte among the first limit bytes, or limit when
// there is none (or the file ends first), read through a small buffer that is
// then given back. Used where the file is larger than what may be kept, so that
// the memory a load takes follows the text and not the file's size.
unsigned long long FindFirstZero(int fd, unsigned long long limit)
{
    std::vector<char> buffer(std::size_t{1} << 20);
    unsigned long long offset = 0;
    while (offset < limit) {
        const std::size_t n = ReadSome(fd, buffer.data(),
                                       static_cast<std::size_t>(std::min<unsigned long long>(buffer.size(), limit - offset)));
        if (n == 0) {
            return offset;
        }
        if (const void* zero = std::memchr(buffer.data(), '\0', n)) {
            return offset + static_cast<std::size_t>(static_cast<const char*>(zero) - buffer.data());
        }
        offset += n;
    }
    return limit;
}

// Whether another program has the file open for writing, as far as Linux can
// tell: a read lease cannot be had then (EAGAIN). The lease is let go at once. A
// program that opens the file for writing meanwhile makes the system send SIGIO,
// whose default action would end this program, so SIGIO is ignored for as long as
// the lease is held. Where no lease can be taken (not the file's owner and without
// CAP_LEASE, a file system without leases) nothing can be learnt: false.
bool OpenForWritingElsewhere(int fd)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    const bool swapped = ::sigaction(SIGIO, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL &&
                         !(previous.sa_flags & SA_SIGINFO) && ::sigaction(SIGIO, &ignore, nullptr) == 0;
    bool writer = false;
    if (sys::Fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        sys::Fcntl(fd, F_SETLEASE, F_UNLCK);
    } else {
        writer = errno == EAGAIN;
    }
    if (swapped) {
        ::sigaction(SIGIO, &previous, nullptr);
    }
    return writer;
}

TTextBlock Allocate(std::size_t size)
{
    try {
        return TTextBlock(size);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

} // namespace

TTextBlock LoadTextFile(const std::string& fileName, const TCodePage& codePage, std::size_t capacity)
{
    return LoadTextFileInPieces(fileName, codePage, capacity, DefaultPieceSize);
}

TTextBlock file::LoadTextFileInPieces(const std::string& fileName, const TCodePage& codePage, std::size_t capacity,
                                     std::size_t pieceSize)
{
    // O_NONBLOCK: a FIFO with no writer would otherwise block the open forever.
    TFileHandle fd(OpenRetrying(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsOpen()) {
        const int error = errno;
        // A socket, or a device without its driver, cannot even be opened; the
        // system's text for that ("No such device or address") would mislead.
        struct stat what;
        if (error == ENXIO && sys::Stat(fileName.c_str(), &what) == 0 && !S_ISREG(what.st_mode)) {
            ThrowOpenError(fileName, "Not a regular file");
        }
        ThrowOpenError(fileName, error);
    }
    struct stat info;
    if (sys::Fstat(fd.Get(), &info) != 0) {
        ThrowOpenError(fileName, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        ThrowOpenError(fileName, EISDIR);
    }
    // A FIFO, a device or a socket has no end that a text could be read to.
    if (!S_ISREG(info.st_mode)) {
        ThrowOpenError(fileName, "Not a regular file");
    }
    if (!TryLock(fd.Get(), LOCK_SH) || OpenForWritingElsewhere(fd.Get())) {
        ThrowOpenError(fileName, InUseText);
    }

    // The size is taken once. A file that says 0 (procfs, sysfs) is read to its
    // end. More than capacity bytes never fit, as normalising only adds bytes; one
    // more than that is read to tell that the text does not fit.
    const unsigned long long keepLimit =
        capacity >= std::numeric_limits<std::size_t>::max() / 2 ? std::numeric_limits<std::size_t>::max() / 2
                                                                  : capacity + 1ULL;
    const bool sized = info.st_size > 0;
    unsigned long long want = sized ? std::min<unsigned long long>(static_cast<unsigned long long>(info.st_size), keepLimit)
                                    : std::min<unsigned long long>(pieceSize, keepLimit);
    // Asking for more than the system can give would not fail cleanly: the pages
    // are handed out lazily and the out-of-memory killer ends the program later.
    // Where the file is larger than what may be kept or than the free memory, the
    // first zero byte is looked for first: a sparse file or a binary one keeps only
    // the text before it.
    const unsigned long long available = AvailableMemory();
    bool cutAtZero = false;
    if (sized && (static_cast<unsigned long long>(info.st_size) > keepLimit ||
                  (available != 0 && want > available / 2))) {
        const unsigned long long zero = FindFirstZero(fd.Get(), want);
        if (zero >= keepLimit) {
            throw EMemoCapacity();
        }
        if (::lseek(fd.Get(), 0, SEEK_SET) != 0) {
            ThrowReadError();
        }
        cutAtZero = zero < want;
        want = zero;
    }
    if (available != 0 && want > available) {
        throw EOutOfMemory();
    }

    // Room for the first line breaks that grow and for the gap of the text buffer
    // that adopts the block, so that neither usually needs the block to grow.
    const auto wantBytes = static_cast<std::size_t>(want);
    TTextBlock block = Allocate(wantBytes + wantBytes / 64 + (std::size_t{64} << 10));

    std::vector<TLineBreakInsert> inserts;
    // The pieces as the scan saw them, with their CR LF pairs, for the outline; in
    // a single-byte code page every LF of the normalised text ends a pair.
    const bool outlined = codePage.GetKind() != TCodePage::Kind::DoubleByte;
    TTextBlock::TOutline outline;
    std::size_t done = 0;             // the text in place, breaks turned into CR LF
    std::size_t end = 0;              // ... followed by the bytes read but not yet looked at
    unsigned long long readSoFar = 0; // bytes of the file read
    bool atEnd = want == 0 && sized;
    while (!atEnd) {
        const std::size_t room = block.Capacity() - end;
        std::size_t ask = sized ? static_cast<std::size_t>(std::min<unsigned long long>(pieceSize, want - readSoFar))
                                : pieceSize;
        if (room < ask) {
            // A file of unknown size, or breaks that grew beyond the room kept.
            if (!sized && readSoFar >= keepLimit) {
                throw EMemoCapacity();
            }
            try {
                block.Reserve(std::max(end + ask, block.Capacity() + block.Capacity() / 2));
            } catch (const std::bad_alloc&) {
                throw EOutOfMemory();
            }
        }
        const std::size_t got = ReadSome(fd.Get(), block.Data() + end, ask);
        readSoFar += got;
        end += got;
        atEnd = got == 0 || (sized && readSoFar >= want);
        block.SetSize(end);

        // A CR in the last byte may yet be followed by an LF: it waits for the next
        // piece, unless this was the last.
        std::size_t limit = end;
        if (!atEnd && limit > done && block.Data()[limit - 1] == '\r') {
            --limit;
        }
        const std::string_view text(block.Data(), limit);
        std::size_t lineFeeds = 0;
        const std::size_t zero = ScanLoadedText(text, done, codePage, inserts, outlined ? &lineFeeds : nullptr);
        if (zero < limit) {
            limit = end = zero;
            atEnd = true;
            cutAtZero = true;
        }
        const std::size_t kept = limit + inserts.size();
        if (kept > capacity) {
            throw EMemoCapacity();
        }
        if (!inserts.empty()) {
            if (block.Capacity() < end + inserts.size()) {
                try {
                    block.Reserve(std::max(end + inserts.size(), block.Capacity() + block.Capacity() / 8));
                } catch (const std::bad_alloc&) {
                    throw EOutOfMemory();
                }
            }
            ApplyInserts(block.Data(), end, inserts);
            end += inserts.size();
        }
        if (outlined && kept > done) {
            for (const TLineBreakInsert& insert : inserts)
                lineFeeds += insert.Byte == '\n';
            outline.Ends.push_back(kept);
            outline.Pairs.push_back(lineFeeds);
        }
        done = kept;
        block.SetSize(end);
    }
    outline.TextSize = done;
    // A text cut short keeps its zero byte: the file is not the text, even where
    // the text before the zero byte equals the one in the editing area.
    if (cutAtZero) {
        if (block.Capacity() <= done) {
            try {
                block.Reserve(done + 1);
            } catch (const std::bad_alloc&) {
                throw EOutOfMemory();
            }
        }
        block.Data()[done++] = '\0';
    }
    block.SetSize(done);
    if (outlined)
        block.SetOutline(std::move(outline));
    return block;
}

} // namespace core
