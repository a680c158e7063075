// A block of bytes from malloc that owns its memory and can be handed on without a
// copy: a file is read into one, its line breaks are turned into CR LF inside it, and
// the text buffer finally adopts it as its own storage.
//
// The block has a size (the bytes in use) and a capacity (the bytes allocated). It
// grows with realloc, which for a big block remaps the pages instead of copying them,
// and it is freed with free(), so the text buffer, whose blocks also live on malloc,
// can take the memory over as it is.
//
// Whoever fills a block may leave an outline of it beside the bytes: what it
// learnt of them on the way (the text holds no zero byte and only CR LF breaks,
// and the line breaks of consecutive pieces), so that the text buffer need not
// read the whole text once more to learn it. Any change of the bytes, or handing
// out the writable data, drops the outline: it can only describe the bytes as
// they were when it was left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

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
    // A big block starts on a page boundary: the kernel copies a file into a
    // page-aligned buffer about three times as fast as into one that starts a few
    // bytes into a page, which is where malloc puts a big block. It also asks for
    // huge pages (see AdviseHugePages).
    explicit TTextBlock(std::size_t capacity)
    {
        if (capacity < AlignFrom) {
            Reserve(capacity);
            return;
        }
        void* data = nullptr;
        if (::posix_memalign(&data, PageAlignment, capacity) != 0)
            throw std::bad_alloc();
        FData = static_cast<char*>(data);
        FCapacity = capacity;
        AdviseHugePages();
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
          FOutline(std::move(other.FOutline))
    {
    }
    TTextBlock& operator=(TTextBlock&& other) noexcept
    {
        if (this != &other) {
            std::free(FData);
            FData = std::exchange(other.FData, nullptr);
            FSize = std::exchange(other.FSize, 0);
            FCapacity = std::exchange(other.FCapacity, 0);
            FOutline = std::move(other.FOutline);
        }
        return *this;
    }
    ~TTextBlock() { std::free(FData); }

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
    // shrinks. Throws std::bad_alloc and leaves the block as it was on failure.
    void Reserve(std::size_t capacity)
    {
        FOutline.reset();
        if (capacity <= FCapacity)
            return;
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
        if (char* shrunk = static_cast<char*>(std::realloc(FData, capacity))) {
            FData = shrunk;
            FCapacity = capacity;
        }
    }

    // Gives the memory to the caller, who frees it with free(); the block is empty
    // afterwards.
    char* Release()
    {
        FOutline.reset();
        FSize = 0;
        FCapacity = 0;
        return std::exchange(FData, nullptr);
    }

    // Frees the memory now rather than when the block goes.
    void Clear() { std::free(Release()); }

private:
    // A large block is filled page by page; with the ordinary 4 KiB pages the page
    // faults cost more than reading a file into it. Asking for huge pages before
    // the block is first touched makes them a few hundred instead of tens of
    // thousands. Only the aligned inside is advised, so no memory beyond the block
    // is taken.
    void AdviseHugePages()
    {
        constexpr std::uintptr_t HugePage = std::uintptr_t{2} << 20;
        if (FCapacity < 4 * HugePage)
            return;
        const auto begin = reinterpret_cast<std::uintptr_t>(FData);
        const std::uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
        const std::uintptr_t last = (begin + FCapacity) & ~(HugePage - 1);
        if (last > first)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }

    static constexpr std::size_t AlignFrom = std::size_t{1} << 20;
    static constexpr std::size_t PageAlignment = 4096;

    char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    std::unique_ptr<TOutline> FOutline;
};

} // namespace core
