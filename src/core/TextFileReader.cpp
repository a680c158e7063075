// Loading a text file into one block for the text buffer: open, refuse what is not
// a regular file or is being written by another program, and read piece by piece,
// each piece looked at while it is still in the cache: the first zero byte (where
// the text ends) found, its line breaks turned into CR LF and the capacity checked
// as it comes. No pass over the whole text follows. A large file is looked at on a
// second thread, a piece behind the reading, so that the reading hardly waits;
// where its breaks grow much, a third faults in the pages of the room they take.
#include "core/TextFile.h"

#include "core/Exceptions.h"
#include "core/FileErrors.h"
#include "core/FileSupport.h"
#include "core/LineBreaks.h"
#include "core/TextFileReaderTuning.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace core {

using namespace file;

namespace {

// The MemAvailable figure of /proc/meminfo in bytes, or 0 when the file cannot be
// read or does not have it (kernels before 3.14). Read through the system-call
// seam, so that a test sees it and can make it fail. The figure is in the first
// lines; what does not fit the buffer is not looked at.
unsigned long long MemAvailableFromProc()
{
    const int fd = sys::Open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[4096];
    std::size_t size = 0;
    while (size < sizeof text - 1) {
        const ssize_t n = sys::Read(fd, text + size, sizeof text - 1 - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    sys::Close(fd);
    text[size] = '\0';
    for (const char* line = text; *line != '\0';) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            return kib * 1024ULL;
        }
        const char* next = std::strchr(line, '\n');
        if (!next) {
            break;
        }
        line = next + 1;
    }
    return 0;
}

// Memory that a new allocation can still get without pushing the system into the
// out-of-memory killer; 0 when nothing can be learnt, which means "do not judge".
// Where /proc/meminfo tells nothing, the free physical pages stand in for it.
unsigned long long AvailableMemory()
{
    if (const unsigned long long available = MemAvailableFromProc(); available != 0) {
        return available;
    }
    const long pages = sys::Sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sys::Sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
    }
    return 0;
}

// Thrown inside the loader when the search for a zero byte finds the file ending
// before the size it had when the load began: it has shrunk meanwhile, and the
// load starts again.
struct TEndedEarly {};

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
// there is none, read through a small buffer that is then given back. Used where
// the file is larger than what may be kept, so that the memory a load takes
// follows the text and not the file's size. limit is never beyond the file's size,
// so a file that ends first has shrunk: that is not a zero byte.
unsigned long long FindFirstZero(int fd, unsigned long long limit)
{
    std::vector<char> buffer(std::size_t{1} << 20);
    unsigned long long offset = 0;
    while (offset < limit) {
        const std::size_t n = ReadSome(fd, buffer.data(),
                                       static_cast<std::size_t>(std::min<unsigned long long>(buffer.size(), limit - offset)));
        if (n == 0) {
            throw TEndedEarly{};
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

void Grow(TTextBlock& block, std::size_t capacity)
{
    try {
        block.Reserve(capacity);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

// Why the scan behind the reading stopped.
enum class TScanStop {
    Read,       // it has looked at all that was read
    ZeroByte,   // the text ends at a zero byte
    Capacity,   // the text does not fit
    Grows,      // a break grows, and there is no room between the text and what is read
    NoRoom,     // the breaks that grew have used up the room between the two
    Failed,     // it could not go on (out of memory)
};

// The handshake between the reading and the scan behind it, on two threads.
// The reading publishes how far it has read and whether it has stopped; the scan,
// having caught up, waits for the next read to be in. The scan says how far it
// has got, so that the reading keeps within a few reads of it, and waits for it
// when it has gone too far. Each side that waits says so before its last look at
// what the other has made ready, so that either it sees what the other publishes
// after that look, or the other sees that it waits and wakes it: neither misses a
// wake-up.
class TScanHandshake {
public:
    // What the reading has made ready, as the scan sees it.
    struct TReady {
        std::size_t End;  // the bytes read
        bool Stopped;     // the reading will publish no more
        bool AtTheEnd;    // ... because it read all that it wants
    };

    TScanHandshake(std::size_t read, std::size_t scanned) : FReady(read), FScannedSoFar(scanned) {}

    // The reading: it has read up to end. A scan that waits for that is woken.
    void Publish(std::size_t end, bool atTheEnd)
    {
        FReady.store(end | (atTheEnd ? Stopped | AtTheEnd : 0), std::memory_order_seq_cst);
        const std::size_t until = FWakeAt.load(std::memory_order_seq_cst);
        if (until != 0 && (end >= until || atTheEnd))
            FReady.notify_one();
    }

    // The reading: it has stopped, at end, having read all it wants or not.
    void Stop(std::size_t end, bool atTheEnd)
    {
        FReady.store(end | Stopped | (atTheEnd ? AtTheEnd : 0), std::memory_order_seq_cst);
        FReady.notify_one();
    }

    // The reading, having read up to end: where the scan is more than ahead bytes
    // behind it, waits until it is within them or has ended, and says so; the
    // reading then looks again at whether it has anything left to do.
    bool WaitForScan(std::size_t end, std::size_t ahead)
    {
        std::size_t behind = FScannedSoFar.load(std::memory_order_seq_cst);
        if (behind == ScanEnded || end - behind <= ahead)
            return false;
        FReadingWaits.store(true, std::memory_order_seq_cst);
        behind = FScannedSoFar.load(std::memory_order_seq_cst);
        while (behind != ScanEnded && end - behind > ahead) {
            FScannedSoFar.wait(behind, std::memory_order_seq_cst);
            behind = FScannedSoFar.load(std::memory_order_seq_cst);
        }
        FReadingWaits.store(false, std::memory_order_relaxed);
        return true;
    }

    // The reading: whether the scan has ended.
    bool HasScanEnded() const { return FScanEnded.load(std::memory_order_acquire); }

    // The scan: what the reading has made ready.
    TReady Ready() const
    {
        const std::uint64_t now = FReady.load(std::memory_order_acquire);
        return {static_cast<std::size_t>(now & ~(Stopped | AtTheEnd)), (now & Stopped) != 0, (now & AtTheEnd) != 0};
    }

    // The scan: waits until the reading has read up to until, or has stopped.
    void WaitFor(std::size_t until)
    {
        FWakeAt.store(until, std::memory_order_seq_cst);
        std::uint64_t seen = FReady.load(std::memory_order_seq_cst);
        while (!(seen & Stopped) && (seen & ~(Stopped | AtTheEnd)) < until) {
            FReady.wait(seen, std::memory_order_acquire);
            seen = FReady.load(std::memory_order_seq_cst);
        }
        FWakeAt.store(0, std::memory_order_relaxed);
    }

    // The scan: it has looked at the bytes read up to scanned.
    void ScannedSoFar(std::size_t scanned)
    {
        FScannedSoFar.store(scanned, std::memory_order_seq_cst);
        if (FReadingWaits.load(std::memory_order_seq_cst))
            FScannedSoFar.notify_one();
    }

    // The scan: it has ended, and looks at nothing more.
    void ScanEnds()
    {
        FScanEnded.store(true, std::memory_order_seq_cst);
        FScannedSoFar.store(ScanEnded, std::memory_order_seq_cst);
        FScannedSoFar.notify_one();
    }

private:
    static constexpr std::uint64_t Stopped = std::uint64_t{1} << 63;
    static constexpr std::uint64_t AtTheEnd = std::uint64_t{1} << 62;
    static constexpr std::size_t ScanEnded = static_cast<std::size_t>(-1);

    std::atomic<std::uint64_t> FReady;          // the bytes read, with Stopped and AtTheEnd
    std::atomic<std::size_t> FWakeAt{0};        // what the scan sleeps until; 0 while it does not
    std::atomic<std::size_t> FScannedSoFar;     // how far the scan has got; ScanEnded once it has
    std::atomic<bool> FReadingWaits{false};     // the reading sleeps until the scan gets closer
    std::atomic<bool> FScanEnded{false};
};

// Faults the pages of a room in on a thread of its own, from the top down, while
// the scan fills the room from the bottom up: where the breaks grow, the scan has
// to write more than the reading, and the pages it writes first are fresh ones
// that the kernel clears, so the reading would wait for it; the two meet on the
// way. Only whole pages inside the room are faulted in, in steps of a huge page,
// and a page that is already there is left as it is (the fault writes nothing).
// The room's memory is counted as the load's from the start of its round, so
// this holds none that the load does not. Where no thread can be had, or the
// system cannot fault pages in ahead (before Linux 5.14), the scan does it all.
// The filling stops, and its thread is joined, when this goes: always before
// the block can be remapped.
class TRoomFiller {
public:
    TRoomFiller(char* begin, std::size_t size)
    {
#if defined(MADV_POPULATE_WRITE)
        const std::size_t page = MemoryPageSize();
        const auto low = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
        const auto high = (reinterpret_cast<std::uintptr_t>(begin) + size) / page * page;
        if (high <= low)
            return;
        try {
            FThread = std::thread([this, low, high] { Fill(low, high); });
        } catch (const std::system_error&) {
            // No thread: the scan faults its pages in itself.
        }
#else
        (void)begin;
        (void)size;
#endif
    }
    TRoomFiller(const TRoomFiller&) = delete;
    TRoomFiller& operator=(const TRoomFiller&) = delete;
    ~TRoomFiller()
    {
        FStop.store(true, std::memory_order_relaxed);
        if (FThread.joinable())
            FThread.join();
    }

private:
#if defined(MADV_POPULATE_WRITE)
    void Fill(std::uintptr_t low, std::uintptr_t high)
    {
        constexpr std::uintptr_t Step = std::uintptr_t{2} << 20;
        for (std::uintptr_t top = high; top > low && !FStop.load(std::memory_order_relaxed);) {
            const std::uintptr_t bottom = std::max(low, (top - 1) & ~(Step - 1));
            if (::madvise(reinterpret_cast<void*>(bottom), top - bottom, MADV_POPULATE_WRITE) != 0)
                return;
            top = bottom;
        }
    }
#endif

    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// What the scan behind the reading has done, for the scan in turn to go on from.
struct TScanBehind {
    explicit TScanBehind(std::size_t done) : Scanned(done), Placed(done) {}
    std::size_t Scanned;          // the bytes of the reading looked at ...
    std::size_t Placed;           // ... and the text in place they have become
    TScanStop Why = TScanStop::Read;
    std::exception_ptr Error;     // why it Failed, where it was an exception
    TTextBlock::TOutline Found;   // the pieces it looked at
};

// What one load read: the text, and whether the file ended before the size it
// said, after how many bytes.
struct TLoaded {
    TTextBlock Block;
    bool EndedEarly;
    unsigned long long BytesRead;
};

// One load of an opened regular file (or of one whose size reads 0), in one
// block: the text in place from its start, its line breaks turned into CR LF,
// followed by the bytes read but not yet looked at.
class TLoad {
public:
    TLoad(int fd, const TCodePage& codePage, std::size_t capacity, unsigned long long keepLimit, bool sized,
          unsigned long long want, const TLoadTuning& tuning)
        : FFd(fd), FCodePage(codePage), FCapacity(capacity), FKeepLimit(keepLimit), FSized(sized), FWant(want),
          FTuning(tuning), FOutlined(codePage.GetKind() != TCodePage::Kind::DoubleByte), FAtEnd(want == 0 && sized)
    {
        // Room for the line breaks that grow, so that turning lone breaks into
        // CR LF usually needs no larger block. The text buffer that adopts the
        // block gives back what is left of the room where that is much.
        const auto wantBytes = static_cast<std::size_t>(want);
        const std::size_t room =
            tuning.Room != TLoadTuning::Never ? tuning.Room : wantBytes / 64 + (std::size_t{64} << 10);
        FBlock = Allocate(wantBytes + room);
    }

    // Reads the text to its end, a zero byte or what is wanted of the file.
    TLoaded Run(bool cutAtZero)
    {
        FCutAtZero = cutAtZero;
        // A text whose breaks grow is scanned behind the reading from a quarter
        // of the size that others are: in turn, the bytes of its breaks are put
        // in one by one, which for short lines costs more than the thread.
        const std::size_t from = FTuning.ScanBehindFrom;
        const std::size_t growingFrom = from == TLoadTuning::Never ? from : from / 4;
        if (FOutlined && FSized && FWant >= growingFrom) {
            // The first piece in turn: a binary file mostly ends in it, at a zero
            // byte, and it tells what the breaks are like. It is kept small, as
            // what it learns of the breaks it holds in a list of its own.
            ReadPiece(FirstPiece);
            ScanInTurn();
        }
        if (FOutlined && FSized && (FWant >= from || (FWant >= growingFrom && !FInserts.empty()))) {
            // Most texts have CR LF breaks throughout, or LF ones throughout: the
            // first are scanned where they are read, the second are moved down
            // into their place behind the reading, with their CRs put in.
            // The room between the two is what the breaks will add, judged from
            // what has been seen; where that runs out, the block grows (its pages
            // are remapped, not copied) and the scan goes on with more.
            TRound round{0, 0, 0};
            TScanStop stop = FInserts.empty() ? ScanBehindReading(0) : TScanStop::Grows;
            while (stop == TScanStop::Grows || stop == TScanStop::NoRoom) {
                std::size_t room = RoomToLeave(round);
                if (room <= 1)
                    break;
                // The reading goes on at the room's end: the kernel copies into
                // a page boundary much faster than into a few bytes past one.
                room += (ReadAlignment - (room + FEnd) % ReadAlignment) % ReadAlignment;
                if (RoomAfterTheText() < room)
                    Grow(FBlock, static_cast<std::size_t>(FEnd + (FWant - FReadSoFar)) + room);
                round = TRound{Looked(), Grown(), room};
                stop = ScanBehindReading(room);
            }
            if (stop == TScanStop::Capacity)
                throw EMemoCapacity();
        }
        while (!(FAtEnd && FEnd == FDone)) {
            if (!FAtEnd)
                ReadPiece();
            ScanInTurn();
        }
        return {Finish(), FEndedEarly, FReadSoFar};
    }

private:
    // Where one round of the scan behind the reading began: the bytes of the file
    // looked at and what their breaks had added by then, and the room it was given.
    struct TRound {
        unsigned long long Looked;
        std::size_t Grown;
        std::size_t Room;
    };

    // The block has been written up to end (of its bytes, not of the text).
    void Touch(std::size_t end) const
    {
        if (FTuning.Touched != nullptr && end > *FTuning.Touched)
            *FTuning.Touched = end;
    }

    // Where the reads behind which the scan runs begin, within the block's pages.
    static constexpr std::size_t ReadAlignment = 4096;

    // The most of the first piece of a file scanned behind the reading.
    static constexpr std::size_t FirstPiece = std::size_t{16} << 10;

    // The bytes of the file looked at, and what their breaks have added.
    unsigned long long Looked() const { return FReadSoFar - (FEnd - FDone); }
    std::size_t Grown() const { return FDone - static_cast<std::size_t>(Looked()); }

    // The room to leave for the breaks still to grow: what the rest of the file
    // adds at the rate seen so far, or at the rate of the last round where that
    // is higher, with an eighth and 64 KB more. A room that ran out is at least
    // doubled, so that a text whose lines get shorter as it goes takes few
    // rounds. No byte grows by more than one, so the rest of the file bounds it.
    // The reading fills the room's pages as it goes, so room that the breaks
    // do not use is memory held for nothing until the load ends: it is kept to
    // a quarter of the text at the least (a text of nothing but breaks takes a
    // few rounds), so that the memory a load holds is at most a quarter more
    // than the text, whatever the rate does later in the file.
    std::size_t RoomToLeave(const TRound& last) const
    {
        const unsigned long long looked = Looked();
        const unsigned long long rest = FWant - looked;
        double rate = looked > 0 ? static_cast<double>(Grown()) / static_cast<double>(looked) : 0.0;
        if (looked > last.Looked)
            rate = std::max(rate, static_cast<double>(Grown() - last.Grown) / static_cast<double>(looked - last.Looked));
        const double judged = static_cast<double>(rest) * std::min(rate, 1.0) * 1.125 + 65536.0;
        unsigned long long room = static_cast<unsigned long long>(judged);
        room = std::max<unsigned long long>(room, 2ULL * last.Room);
        room = std::min<unsigned long long>(room, rest + 4096);
        room = std::min<unsigned long long>(room, (FDone + rest) / 4 + 65536);
        return static_cast<std::size_t>(room);
    }

    // The room that can be left between the text in place and the bytes still to
    // be read, in a block that keeps its capacity.
    std::size_t RoomAfterTheText() const
    {
        const unsigned long long last = FEnd + (FWant - FReadSoFar);
        return FBlock.Capacity() > last ? static_cast<std::size_t>(FBlock.Capacity() - last) : 0;
    }

    // One piece read after the bytes in the block, which grows where it must.
    void ReadPiece(std::size_t most = static_cast<std::size_t>(-1))
    {
        const std::size_t piece = std::min(FTuning.PieceSize, most);
        const std::size_t ask = FSized
                                    ? static_cast<std::size_t>(std::min<unsigned long long>(piece, FWant - FReadSoFar))
                                    : piece;
        if (FBlock.Capacity() - FEnd < ask) {
            // A file of unknown size, or breaks that grew beyond the room kept.
            if (!FSized && FReadSoFar >= FKeepLimit)
                throw EMemoCapacity();
            Grow(FBlock, std::max(FEnd + ask, FBlock.Capacity() + FBlock.Capacity() / 2));
        }
        const std::size_t got = ReadSome(FFd, FBlock.Data() + FEnd, ask);
        if (got == 0 && FSized && FReadSoFar < FWant)
            FEndedEarly = true;
        FReadSoFar += got;
        FEnd += got;
        Touch(FEnd);
        FAtEnd = got == 0 || (FSized && FReadSoFar >= FWant);
    }

    // Looks at the bytes read since the last time, while they are still in the
    // cache, and puts in the bytes of the breaks that grow.
    void ScanInTurn()
    {
        char* data = FBlock.Data();
        // A CR in the last byte may yet be followed by an LF: it waits for the
        // next piece, unless this was the last.
        std::size_t limit = FEnd;
        if (!FAtEnd && limit > FDone && data[limit - 1] == '\r')
            --limit;
        std::size_t lineFeeds = 0;
        const std::size_t zero = ScanLoadedText(std::string_view(data, limit), FDone, FCodePage, FInserts,
                                                FOutlined ? &lineFeeds : nullptr);
        if (zero < limit) {
            limit = FEnd = zero;
            FAtEnd = true;
            FCutAtZero = true;
        }
        const std::size_t kept = limit + FInserts.size();
        if (kept > FCapacity)
            throw EMemoCapacity();
        if (!FInserts.empty()) {
            if (FBlock.Capacity() < FEnd + FInserts.size())
                Grow(FBlock, std::max(FEnd + FInserts.size(), FBlock.Capacity() + FBlock.Capacity() / 8));
            ApplyInserts(FBlock.Data(), FEnd, FInserts);
            FEnd += FInserts.size();
            Touch(FEnd);
        }
        if (FOutlined && kept > FDone) {
            lineFeeds += InsertedLineFeeds(FInserts);
            FOutline.Ends.push_back(kept);
            FOutline.Pairs.push_back(lineFeeds);
        }
        FDone = kept;
    }

    // Reads the rest of the file on this thread while a second one looks at what
    // has been read, a piece behind. The bytes read go room bytes above their
    // place in the text; with room, the scan moves them down into it, putting in
    // the bytes of the breaks that grow, for as long as what they add stays within
    // the room. Without room, they are read where they stay, and the scan stops
    // at the first break that grows. Whatever it has not looked at is left, in
    // place after the text, for the scan in turn.
    TScanStop ScanBehindReading(std::size_t room)
    {
        // What is left of a file read to its end is moved down by the scan
        // alone, on this thread, where there is room for its breaks to grow.
        if (FAtEnd && (room == 0 || FEnd == FDone))
            return TScanStop::Read;
        char* const data = FBlock.Data();
        if (room > 0) {
            if (FEnd - FDone > 0)
                std::memmove(data + FDone + room, data + FDone, FEnd - FDone);
            Touch(FEnd + room);
            // The scan looks back one byte, at the text's last.
            if (FDone > 0)
                data[FDone + room - 1] = data[FDone - 1];
        }
        const char* const read = data + room; // byte k of the reading at read[k]

        TScanHandshake handshake(FEnd, FDone);
        TScanBehind scan(FDone);
        std::thread scanner;
        if (FAtEnd) {
            handshake.Stop(FEnd, true);
            ScanLoop(handshake, data, read, room, scan);
        } else {
            try {
                scanner = std::thread([&] { ScanLoop(handshake, data, read, room, scan); });
            } catch (const std::system_error&) {
                scan.Why = TScanStop::Failed; // no thread to be had: all is left to the scan in turn
            }
        }
        std::exception_ptr readError;
        if (scanner.joinable()) {
            std::optional<TRoomFiller> filler;
            if (room > 0 && room >= FTuning.FillRoomFrom)
                filler.emplace(data + FDone, room);
            readError = ReadLoop(handshake, data + room);
            scanner.join();
        }
        if (readError)
            std::rethrow_exception(readError);
        if (scan.Why == TScanStop::Failed && scan.Error)
            std::rethrow_exception(scan.Error);

        FOutline.Ends.insert(FOutline.Ends.end(), scan.Found.Ends.begin(), scan.Found.Ends.end());
        FOutline.Pairs.insert(FOutline.Pairs.end(), scan.Found.Pairs.begin(), scan.Found.Pairs.end());
        if (scan.Why == TScanStop::ZeroByte) {
            FEnd = FDone = scan.Placed;
            FAtEnd = true;
            FCutAtZero = true;
            return scan.Why;
        }
        // What was read and not looked at goes down to follow the text.
        if (room > 0 && FEnd > scan.Scanned)
            std::memmove(data + scan.Placed, read + scan.Scanned, FEnd - scan.Scanned);
        FEnd = scan.Placed + (FEnd - scan.Scanned);
        FDone = scan.Placed;
        return scan.Why;
    }

    // The reading goes several pieces at a time, as the scan need not find them in
    // this core's cache, and keeps within a few reads of the scan: a text that ends
    // at a zero byte is not read much beyond it, nor kept in memory.
    std::size_t ReadSize() const { return FTuning.PieceSize * 8; }
    std::size_t ReadAhead() const { return ReadSize() * 8; }

    // The reading behind which the scan runs: byte k of the file goes to read[k],
    // until all that is wanted is read or the scan has ended. Returns the error
    // that ended it, if any.
    std::exception_ptr ReadLoop(TScanHandshake& handshake, char* read)
    {
        const std::size_t room = static_cast<std::size_t>(read - FBlock.Data());
        std::exception_ptr error;
        try {
            while (!handshake.HasScanEnded() && !FAtEnd) {
                if (handshake.WaitForScan(FEnd, ReadAhead()))
                    continue;
                const std::size_t ask =
                    static_cast<std::size_t>(std::min<unsigned long long>(ReadSize(), FWant - FReadSoFar));
                const std::size_t got = ReadSome(FFd, read + FEnd, ask);
                if (got == 0 && FReadSoFar < FWant)
                    FEndedEarly = true;
                FReadSoFar += got;
                FEnd += got;
                Touch(room + FEnd);
                FAtEnd = got == 0 || FReadSoFar >= FWant;
                handshake.Publish(FEnd, FAtEnd);
            }
        } catch (...) {
            error = std::current_exception();
        }
        handshake.Stop(FEnd, FAtEnd);
        return error;
    }

    // The scan behind the reading, on its own thread: what has been read, a piece
    // at a time, until it has looked at all, or has to stop.
    void ScanLoop(TScanHandshake& handshake, char* const data, const char* const read, const std::size_t room,
                  TScanBehind& scan)
    {
        std::vector<TLineBreakInsert> inserts;
        std::size_t& scanned = scan.Scanned; // read[0, scanned) looked at ...
        std::size_t& placed = scan.Placed;   // ... and the text in place is data[0, placed)
        try {
            for (;;) {
                const TScanHandshake::TReady ready = handshake.Ready();
                // A piece at a time, as the reading makes them, even where the
                // scan has fallen behind: the outline keeps to pieces that the
                // text buffer takes as its blocks. A CR in the last byte may yet be
                // followed by an LF: the LF comes along where it has been read (a
                // CR that is followed by anything else is a lone one, as the scan
                // takes a CR in the last byte), and the CR waits for what follows
                // otherwise, unless the file ends there.
                // Where breaks grow, a piece may grow to twice its bytes: it
                // takes half as many, so that what it becomes is never more than
                // a piece and the outline's pieces still make the buffer's blocks.
                const std::size_t piece = room > 0 ? std::max<std::size_t>(FTuning.PieceSize / 2, 1) : FTuning.PieceSize;
                std::size_t limit = std::min(ready.End, scanned + piece);
                if (limit < ready.End && read[limit - 1] == '\r' && read[limit] == '\n')
                    ++limit;
                if (limit == ready.End && !ready.AtTheEnd && limit > scanned && read[limit - 1] == '\r')
                    --limit;
                if (limit <= scanned) {
                    if (ready.Stopped)
                        break;
                    handshake.WaitFor(ready.End + ReadSize());
                    continue;
                }
                if (room > 0 && scanned > 0) {
                    // The most of it 32 bytes at a time, the rest below.
                    const TExpandedDown down = ExpandDown(read, scanned, limit, data + placed, room + scanned - placed);
                    if (down.Read > 0) {
                        if (placed + down.Written > FCapacity) {
                            scan.Why = TScanStop::Capacity;
                            break;
                        }
                        scanned += down.Read;
                        placed += down.Written;
                        scan.Found.Ends.push_back(placed);
                        scan.Found.Pairs.push_back(down.LineFeeds);
                    }
                }
                // Where the room has run out under the steps above, the rest of
                // the piece is left for a round with more room, rather than
                // listing its breaks only to find that they do not fit.
                if (room > 0 && scanned > 0 && limit - scanned >= 64 && room + scanned - placed < 160) {
                    scan.Why = TScanStop::NoRoom;
                    break;
                }
                std::size_t lineFeeds = 0;
                const std::size_t zero =
                    ScanLoadedText(std::string_view(read, limit), scanned, FCodePage, inserts, &lineFeeds);
                const std::size_t grown = placed - scanned;
                if (!inserts.empty() && (room == 0 || grown + inserts.size() >= room)) {
                    scan.Why = room == 0 ? TScanStop::Grows : TScanStop::NoRoom;
                    break;
                }
                const std::size_t kept = placed + (zero - scanned) + inserts.size();
                if (kept > FCapacity) {
                    scan.Why = TScanStop::Capacity;
                    break;
                }
                if (room > 0)
                    MoveDownWithInserts(data + placed, read, scanned, zero, inserts);
                lineFeeds += InsertedLineFeeds(inserts);
                if (kept > placed) {
                    scan.Found.Ends.push_back(kept);
                    scan.Found.Pairs.push_back(lineFeeds);
                }
                scanned = zero;
                placed = kept;
                if (zero < limit) {
                    scan.Why = TScanStop::ZeroByte;
                    break;
                }
                handshake.ScannedSoFar(scanned);
            }
        } catch (...) {
            scan.Error = std::current_exception();
            scan.Why = TScanStop::Failed;
        }
        handshake.ScanEnds();
    }

    TTextBlock Finish()
    {
        FOutline.TextSize = FDone;
        // A text cut short keeps its zero byte: the file is not the text, even
        // where the text before the zero byte equals the one in the editing area.
        if (FCutAtZero) {
            if (FBlock.Capacity() <= FDone)
                Grow(FBlock, FDone + 1);
            FBlock.Data()[FDone++] = '\0';
            Touch(FDone);
        }
        FBlock.SetSize(FDone);
        if (FOutlined)
            FBlock.SetOutline(std::move(FOutline));
        return std::move(FBlock);
    }

    const int FFd;
    const TCodePage& FCodePage;
    const std::size_t FCapacity;
    const unsigned long long FKeepLimit;
    const bool FSized;
    const unsigned long long FWant;
    const TLoadTuning FTuning;
    // The pieces as the scan saw them, with their CR LF pairs, for the outline;
    // in a single-byte code page every LF of the normalised text ends a pair.
    const bool FOutlined;
    TTextBlock FBlock;
    TTextBlock::TOutline FOutline;
    std::vector<TLineBreakInsert> FInserts;
    std::size_t FDone = 0;              // the text in place, breaks turned into CR LF
    std::size_t FEnd = 0;               // ... followed by the bytes read but not yet looked at
    unsigned long long FReadSoFar = 0;  // bytes of the file read
    bool FAtEnd;                        // nothing more is to be read
    bool FCutAtZero = false;
    bool FEndedEarly = false;           // the file ended before the size it said
};

// Whether the file is as it was: the same size, and neither its content nor its
// inode changed (the times are those of the last write and of the last change).
bool SameState(const struct stat& before, const struct stat& after)
{
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec && before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// One load of an opened file from its start, by the size in info. Throws
// TEndedEarly when the search for a zero byte finds the file ending before that
// size.
TLoaded LoadOpened(int fd, const struct stat& info, const TCodePage& codePage, std::size_t capacity,
                      const TLoadTuning& tuning)
{
    // A file that says 0 (procfs, sysfs) is read to its end. More than capacity
    // bytes never fit, as normalising only adds bytes; one more than that is read
    // to tell that the text does not fit.
    const unsigned long long keepLimit =
        capacity >= std::numeric_limits<std::size_t>::max() / 2 ? std::numeric_limits<std::size_t>::max() / 2
                                                                  : capacity + 1ULL;
    const bool sized = info.st_size > 0;
    unsigned long long want = sized ? std::min<unsigned long long>(static_cast<unsigned long long>(info.st_size), keepLimit)
                                    : std::min<unsigned long long>(tuning.PieceSize, keepLimit);
    // Asking for more than the system can give would not fail cleanly: the pages
    // are handed out lazily and the out-of-memory killer ends the program later.
    // Where the file is larger than what may be kept or than the free memory, the
    // first zero byte is looked for first: a sparse file or a binary one keeps only
    // the text before it.
    const unsigned long long available = AvailableMemory();
    bool cutAtZero = false;
    if (sized && (static_cast<unsigned long long>(info.st_size) > keepLimit ||
                  (available != 0 && want > available / 2))) {
        const unsigned long long zero = FindFirstZero(fd, want);
        if (zero >= keepLimit) {
            throw EMemoCapacity();
        }
        if (sys::Lseek(fd, 0, SEEK_SET) != 0) {
            ThrowReadError();
        }
        cutAtZero = zero < want;
        want = zero;
    }
    if (available != 0 && want > available) {
        throw EOutOfMemory();
    }

    return TLoad(fd, codePage, capacity, keepLimit, sized, want, tuning).Run(cutAtZero);
}

} // namespace

std::size_t file::ScanBehindFromByDefault()
{
    // On a single core the second thread would only take turns with the reading.
    return std::thread::hardware_concurrency() == 1 ? TLoadTuning::Never : std::size_t{4} << 20;
}

std::size_t file::FillRoomFromByDefault()
{
    // The filling needs a core beside those of the reading and the scan.
    return std::thread::hardware_concurrency() < 3 ? TLoadTuning::Never : std::size_t{4} << 20;
}

TTextBlock LoadTextFile(const std::string& fileName, const TCodePage& codePage, std::size_t capacity)
{
    return LoadTextFileTuned(fileName, codePage, capacity, TLoadTuning{});
}

TTextBlock file::LoadTextFileTuned(const std::string& fileName, const TCodePage& codePage, std::size_t capacity,
                                  const TLoadTuning& tuning)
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

    // The load goes by the size taken here. A file that ends before it, or whose
    // size or times differ once it has been read, was changed meanwhile (another
    // program wrote or truncated it): what was read may mix the old text and the
    // new one, so it is read again, and after a few tries the load fails with the
    // area unchanged, rather than showing a text that the file never held. Only a
    // file that ends early twice at the same byte while its size and times stay
    // as they were is taken as it reads: its size is not its length (sysfs says
    // 4096 for each of its files).
    constexpr int Attempts = 3;
    // Where the last try ended early with the file unchanged; NotShort: it did not.
    constexpr unsigned long long NotShort = std::numeric_limits<unsigned long long>::max();
    unsigned long long shortAt = NotShort;
    for (int attempt = 1;; ++attempt) {
        try {
            TLoaded loaded = LoadOpened(fd.Get(), info, codePage, capacity, tuning);
            // A file whose size reads 0 (procfs) has no size or times that tell
            // a change.
            if (info.st_size == 0)
                return std::move(loaded.Block);
            struct stat after;
            if (sys::Fstat(fd.Get(), &after) != 0)
                ThrowReadError();
            if (SameState(info, after)) {
                if (!loaded.EndedEarly || loaded.BytesRead == shortAt)
                    return std::move(loaded.Block);
                shortAt = loaded.BytesRead;
            } else {
                shortAt = NotShort;
            }
        } catch (const TEndedEarly&) {
            shortAt = NotShort;
        }
        if (attempt == Attempts)
            ThrowReadError();
        if (sys::Lseek(fd.Get(), 0, SEEK_SET) != 0 || sys::Fstat(fd.Get(), &info) != 0)
            ThrowReadError();
    }
}

} // namespace core
