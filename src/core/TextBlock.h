// A block of bytes that owns its memory and can be handed on without a copy: a
// file is read into one, its line breaks are turned into CR LF inside it, and the
// text buffer finally adopts it as the storage its blocks are slices of.
//
// The block has a size (the bytes in use) and a capacity (the bytes allocated). A
// small block lives on malloc and grows with realloc. A big one is a mapping of its
// own, advised for huge pages as a whole: it grows and shrinks with mremap, which
// moves page tables and never copies a byte, and only the pages written count
// towards the memory the program uses. (A big block from malloc would not do:
// advising the huge pages on its inside splits the allocator's mapping in parts,
// and realloc, unable to remap those, allocates anew and copies the whole text,
// which then lies in memory twice.)
//
// Whoever fills a block may leave an outline of it beside the bytes: what it
// learnt of them on the way (the text holds no zero byte and only CR LF breaks,
// and the line breaks of consecutive pieces), so that the text buffer need not
// read the whole text once more to learn it. Any change of the bytes, or handing
// out the writable data, drops the outline: it can only describe the bytes as
// they were when it was left.
#pragma once

#include "core/SysCalls.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace core {

// The size of a page of memory, asked once through the seam of system calls like
// the loader's other questions about the machine; never taken below 4 KiB.
inline std::size_t MemoryPageSize()
{
    static const std::size_t size = [] {
        const long answer = sys::Sysconf(_SC_PAGESIZE);
        return answer >= 4096 ? static_cast<std::size_t>(answer) : std::size_t{4096};
    }();
    return size;
}

class TTextBlock {
public:
    // The first TextSize bytes are the text: no zero byte among them, every CR
    // followed by LF and every LF preceded by CR. They are cut into pieces that
    // follow each other; piece k ends at Ends[k] (the last at TextSize), no piece
    // ends between CR and LF, and piece k holds Pairs[k] CR LF pairs.
    struct TOutline {
        std::size_t TextSize = 0;
        std::vector<std::size_t> Ends;
        std::vector<std::size_t> Pairs;
    };

    TTextBlock() = default;

    // An empty block with room for capacity bytes. Throws std::bad_alloc.
    // A big block is a mapping of its own, so it starts on a page boundary: the
    // kernel copies a file into a page-aligned buffer about three times as fast as
    // into one that starts a few bytes into a page. It also asks for huge pages.
    explicit TTextBlock(std::size_t capacity)
    {
        if (capacity < MapFrom) {
            Reserve(capacity);
            return;
        }
        FData = Map(capacity);
        FCapacity = capacity;
        FMapped = true;
    }

    // A block that holds a copy of bytes, with extra bytes of room after them.
    static TTextBlock Copy(std::string_view bytes, std::size_t extra = 0)
    {
        TTextBlock block(bytes.size() + extra);
        if (!bytes.empty())
            std::memcpy(block.FData, bytes.data(), bytes.size());
        block.FSize = bytes.size();
        return block;
    }

    TTextBlock(const TTextBlock&) = delete;
    TTextBlock& operator=(const TTextBlock&) = delete;
    TTextBlock(TTextBlock&& other) noexcept
        : FData(std::exchange(other.FData, nullptr)),
          FSize(std::exchange(other.FSize, 0)),
          FCapacity(std::exchange(other.FCapacity, 0)),
          FMapped(std::exchange(other.FMapped, false)),
          FOutline(std::move(other.FOutline))
    {
    }
    TTextBlock& operator=(TTextBlock&& other) noexcept
    {
        if (this != &other) {
            Free();
            FData = std::exchange(other.FData, nullptr);
            FSize = std::exchange(other.FSize, 0);
            FCapacity = std::exchange(other.FCapacity, 0);
            FMapped = std::exchange(other.FMapped, false);
            FOutline = std::move(other.FOutline);
        }
        return *this;
    }
    ~TTextBlock() { Free(); }

    // Null while nothing is allocated. The writable data drops the outline.
    char* Data()
    {
        FOutline.reset();
        return FData;
    }
    const char* Data() const { return FData; }
    std::size_t Size() const { return FSize; }
    std::size_t Capacity() const { return FCapacity; }
    bool Empty() const { return FSize == 0; }
    std::string_view View() const { return FSize == 0 ? std::string_view() : std::string_view(FData, FSize); }

    // Sets how many of the allocated bytes are in use; size <= Capacity(). The bytes
    // that become part of the text are whatever the caller has written there.
    void SetSize(std::size_t size)
    {
        FOutline.reset();
        FSize = size < FCapacity ? size : FCapacity;
    }

    // Leaves an outline of the bytes as they are now; the writer answers for it
    // being true. An outline whose pieces do not end at its TextSize, in order,
    // within the bytes in use, is not kept.
    void SetOutline(TOutline outline)
    {
        FOutline.reset();
        std::size_t last = 0;
        for (const std::size_t end : outline.Ends) {
            if (end <= last)
                return;
            last = end;
        }
        if (last != outline.TextSize || outline.TextSize > FSize || outline.Pairs.size() != outline.Ends.size())
            return;
        FOutline = std::make_unique<TOutline>(std::move(outline));
    }
    // The outline left by the writer, or null; the block keeps none afterwards.
    std::unique_ptr<TOutline> TakeOutline() { return std::move(FOutline); }


    // Makes room for at least capacity bytes, keeping the bytes in use. Never
    // shrinks. A big block keeps its pages where they are and gets more after
    // them, or is moved whole by the page tables; its bytes are never copied.
    // Throws std::bad_alloc and leaves the block as it was on failure.
    void Reserve(std::size_t capacity)
    {
        FOutline.reset();
        if (capacity <= FCapacity)
            return;
        if (FMapped) {
            FData = Remap(FData, FCapacity, capacity);
            FCapacity = capacity;
            return;
        }
        char* grown = static_cast<char*>(std::realloc(FData, capacity));
        if (grown == nullptr)
            throw std::bad_alloc();
        FData = grown;
        FCapacity = capacity;
    }

    // Gives back the room beyond capacity (never below Size()). Where the system
    // cannot shrink the block it simply stays as big as it was.
    void Shrink(std::size_t capacity)
    {
        FOutline.reset();
        if (capacity < FSize)
            capacity = FSize;
        if (capacity >= FCapacity || capacity == 0)
            return;
        if (FMapped) {
            // The pages past the new end go back to the system; the rest stay.
            const std::size_t keep = PagesOf(capacity);
            if (keep < PagesOf(FCapacity) && ::munmap(FData + keep, PagesOf(FCapacity) - keep) != 0)
                return;
            FCapacity = capacity;
            return;
        }
        if (char* shrunk = static_cast<char*>(std::realloc(FData, capacity))) {
            FData = shrunk;
            FCapacity = capacity;
        }
    }

    // Frees the memory now rather than when the block goes.
    void Clear()
    {
        FOutline.reset();
        Free();
        FData = nullptr;
        FSize = 0;
        FCapacity = 0;
        FMapped = false;
    }

private:
    static std::size_t PageSize() { return MemoryPageSize(); }
    static std::size_t PagesOf(std::size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

    // A fresh mapping for capacity bytes. It is put on a huge page boundary and
    // advised for huge pages as a whole, before it is first touched: a large block
    // is filled page by page, and with the ordinary 4 KiB pages the page faults
    // cost more than reading a file into it; with huge pages they are a few
    // hundred instead of tens of thousands. Advising the whole mapping, and not a
    // part of it, keeps it one mapping that mremap can grow.
    static char* Map(std::size_t capacity)
    {
        if (capacity > MaxMapped)
            throw std::bad_alloc();
        const std::size_t length = PagesOf(capacity);
        if (length < 4 * HugePage) {
            void* data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (data == MAP_FAILED)
                throw std::bad_alloc();
            return static_cast<char*>(data);
        }
        void* area = ::mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            throw std::bad_alloc();
        const auto begin = reinterpret_cast<std::uintptr_t>(area);
        const std::uintptr_t aligned = (begin + HugePage - 1) & ~(HugePage - 1);
        if (aligned > begin)
            ::munmap(area, aligned - begin);
        ::munmap(reinterpret_cast<void*>(aligned + length), begin + HugePage - aligned);
        ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        return reinterpret_cast<char*>(aligned);
    }

    // The mapping at data, grown from capacity to more bytes.
    static char* Remap(char* data, std::size_t capacity, std::size_t more)
    {
        if (more > MaxMapped)
            throw std::bad_alloc();
        const std::size_t length = PagesOf(capacity);
        const std::size_t longer = PagesOf(more);
        if (longer == length)
            return data;
        void* grown = ::mremap(data, length, longer, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<char*>(grown);
    }

    void Free() noexcept
    {
        if (FMapped)
            ::munmap(FData, PagesOf(FCapacity));
        else
            std::free(FData);
    }

    static constexpr std::size_t MapFrom = std::size_t{1} << 20;
    static constexpr std::size_t HugePage = std::size_t{2} << 20;
    // Far beyond any memory, and far enough from the top that rounding up cannot wrap.
    static constexpr std::size_t MaxMapped = static_cast<std::size_t>(-1) / 4;

    char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    bool FMapped = false;  // a mapping of its own, not memory from malloc
    std::unique_ptr<TOutline> FOutline;
};

} // namespace core
