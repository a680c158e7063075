// The storage of the editing area's text: blocks, the index over them, reading,
// lines, characters, and the take-over of a whole text (see TextStore.h).
#include "core/TextStore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace {

// Below this size the transient second copy during SetText does not matter, and an
// adopted block's pages are not given back one by one.
constexpr std::size_t ReleaseThreshold = 16u << 20;

// The set bits of a sixteen-bit mask, without the library call that a popcount
// becomes where the processor's instruction may not be assumed.
std::size_t Bits16(unsigned mask)
{
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return (mask + (mask >> 8)) & 0x1Fu;
}

// Copies text into dst. A big source is released page by page behind the copy, so
// replacing the whole text needs about one copy of it in memory instead of two.
void CopyReleasing(char* dst, std::string& source)
{
    const std::size_t size = source.size();
    const char* src = source.data();
    if (size < ReleaseThreshold) {
        std::memcpy(dst, src, size);
        return;
    }
    const auto page = static_cast<std::uintptr_t>(MemoryPageSize());
    const auto base = reinterpret_cast<std::uintptr_t>(src);
    std::uintptr_t released = (base + page - 1) / page * page;
    constexpr std::size_t chunk = 4u << 20;
    for (std::size_t off = 0; off < size; off += chunk) {
        const std::size_t n = std::min(chunk, size - off);
        std::memcpy(dst + off, src + off, n);
        // Only whole pages inside the string's own bytes are given back; the
        // allocator's bookkeeping around them is never touched. The pages read as
        // zeros afterwards, which no one looks at: the string is freed right after.
        const std::uintptr_t upTo = (base + off + n) / page * page;
        if (upTo > released) {
            madvise(reinterpret_cast<void*>(released), upTo - released, MADV_DONTNEED);
            released = upTo;
        }
    }
}

// Gives back the whole pages inside [from, from + size) of a big adopted block whose
// bytes nobody reads any more (the block they belong to is freed later as a whole).
void ReleasePages(const char* from, std::size_t size, std::size_t blockSize)
{
    if (blockSize < ReleaseThreshold || size == 0)
        return;
    const auto page = static_cast<std::uintptr_t>(MemoryPageSize());
    const auto begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(from) + size) / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// The room a block of its own gets beyond its bytes, so that typing into it does
// not reallocate at every key.
std::size_t RoomFor(std::size_t size) { return size + std::max<std::size_t>(64, size / 8); }

} // namespace

TTextStore::TBreakCounts TTextStore::CountBreaks(std::string_view text)
{
    TBreakCounts counts;
    const char* begin = text.data();
    const std::size_t size = text.size();
    std::size_t pos = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the line feeds, the carriage returns, and the
    // carriage returns with a line feed right after them.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; pos + 17 <= size; pos += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + pos));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + pos + 1));
        const __m128i crs = _mm_cmpeq_epi8(here, cr);
        const auto lfMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, lf)));
        const auto crMask = static_cast<unsigned>(_mm_movemask_epi8(crs));
        if ((lfMask | crMask) == 0)
            continue;
        const auto pairMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(crs, _mm_cmpeq_epi8(next, lf))));
        counts.LineFeeds += Bits16(lfMask);
        counts.CarriageReturns += Bits16(crMask);
        counts.Pairs += Bits16(pairMask);
    }
#endif
    for (; pos < size; ++pos) {
        if (begin[pos] == '\n')
            ++counts.LineFeeds;
        if (begin[pos] == '\r') {
            ++counts.CarriageReturns;
            if (pos + 1 < size && begin[pos + 1] == '\n')
                ++counts.Pairs;
        }
    }
    return counts;
}

TTextStore::TTextStore(const TCodePage& codePage, std::size_t blockBytes)
    : FCodePage(codePage),
      FKind(codePage.GetKind()),
      FBlockBytes(std::max<std::size_t>(blockBytes, 4)),
      FMinChunk(FBlockBytes * 9 / 16),
      FMaxChunk(FBlockBytes * 2)
{
    for (int b = 0; b < 256; ++b)
        FLead[b] = FKind == TCodePage::Kind::DoubleByte && codePage.IsLeadByte(static_cast<unsigned char>(b));
    FChunks.emplace_back();
    FChunks.back().CharsKnown = true;
    FIndex.Assign({TBlockCounts{}});
    FCharsStale = false;
}

TTextStore::~TTextStore() = default;

// Slices made of whole pieces of an outline, so that nothing is counted again:
// pieces are joined until a slice holds at least blockBytes, and a short rest
// joins the slice before it. False, leaving slices as they were, when the pieces
// cannot make slices within the block sizes (a piece bigger than the biggest
// block, with the tiny blocks that tests choose).
bool TTextStore::SlicesOfOutline(const TTextBlock::TOutline& outline, TSlices& slices) const
{
    TSlices made;
    made.Count = 0;
    std::size_t start = 0;
    std::size_t pairs = 0;
    for (std::size_t k = 0; k < outline.Ends.size(); ++k) {
        pairs += outline.Pairs[k];
        const std::size_t end = outline.Ends[k];
        if (end - start < FBlockBytes && end != outline.TextSize)
            continue;
        if (end - start > FMaxChunk)
            return false;
        if (made.Count > 0 && end - start < FMinChunk) {
            const std::size_t lastStart = made.Count > 1 ? made.Ends[made.Count - 2] : 0;
            if (end - lastStart > FMaxChunk)
                return false;
            made.Ends.back() = end;
            made.Breaks.back().Pairs += pairs;
        } else {
            made.Ends.push_back(end);
            made.Breaks.push_back(TBreakCounts{0, pairs, 0});
            ++made.Count;
        }
        made.Total.Pairs += pairs;
        start = end;
        pairs = 0;
    }
    if (made.Count == 0)
        return false;
    for (TBreakCounts& breaks : made.Breaks)
        breaks.LineFeeds = breaks.CarriageReturns = breaks.Pairs;
    made.Total.LineFeeds = made.Total.CarriageReturns = made.Total.Pairs;
    slices = std::move(made);
    return true;
}

TTextStore::TSlices TTextStore::CutEvenly(std::string_view text) const
{
    const std::size_t maxChunk = FMaxChunk, blockBytes = FBlockBytes;
    TSlices slices;
    const std::size_t size = text.size();
    slices.Count = size <= maxChunk ? 1 : size / blockBytes;
    slices.Breaks.resize(slices.Count);
    for (std::size_t k = 0; k < slices.Count; ++k) {
        const std::size_t from = size * k / slices.Count;
        const std::size_t to = size * (k + 1) / slices.Count;
        const TBreakCounts counts = CountBreaks(text.substr(from, to - from));
        slices.Breaks[k] = counts;
        slices.Total.LineFeeds += counts.LineFeeds;
        slices.Total.Pairs += counts.Pairs;
        slices.Total.CarriageReturns += counts.CarriageReturns;
        if (from > 0 && from < size && text[from] == '\n' && text[from - 1] == '\r')
            ++slices.Total.Pairs;
    }
    return slices;
}

// An adopted block that slices of the text point into; freed with the last slice.
struct TTextStore::TShared {
    TTextBlock Block;
    const char* Data = nullptr;
    std::size_t Size = 0;
};

TTextStore::TSlices TTextStore::Cut(const TTextBlock& block, const TTextBlock::TOutline* outline) const
{
    TSlices slices;
    if (outline == nullptr || outline->TextSize != block.Size() || !SlicesOfOutline(*outline, slices))
        slices = CutEvenly(block.View());
    return slices;
}

TTextBlock TTextStore::BlockOf(std::string_view text, std::string* source)
{
    TTextBlock block(text.size());
    if (source != nullptr) {
        std::string owned = std::move(*source);
        if (!owned.empty())
            CopyReleasing(block.Data(), owned);
    } else if (!text.empty()) {
        std::memcpy(block.Data(), text.data(), text.size());
    }
    block.SetSize(text.size());
    return block;
}

// --- Reading -------------------------------------------------------------------

TTextStore::TLocation TTextStore::Locate(std::size_t pos) const
{
    if (pos - FHintStart < FHintSize)
        return TLocation{FHintChunk, FHintStart};
    const TLineIndex::TPlace place = FIndex.BlockOfByte(pos);
    const TChunk& chunk = FChunks[place.Block];
    FHintChunk = place.Block;
    FHintStart = place.Before.Bytes;
    FHintData = chunk.Data;
    FHintSize = chunk.Size;
    return TLocation{place.Block, place.Before.Bytes};
}

char TTextStore::AtSlow(std::size_t pos) const
{
    const TLocation at = Locate(pos);
    return FChunks[at.Chunk].Data[pos - at.Start];
}

TTextStore::TRangePieces TTextStore::Range(std::size_t pos, std::size_t len) const
{
    const std::size_t length = Length();
    pos = std::min(pos, length);
    len = std::min(len, length - pos);
    TRangePieces pieces;
    if (len == 0)
        return pieces;
    const TLocation at = Locate(pos);
    const TChunk& first = FChunks[at.Chunk];
    const std::size_t off = pos - at.Start;
    const std::size_t n = std::min(len, first.Size - off);
    pieces.First = std::string_view(first.Data + off, n);
    std::size_t rest = len - n;
    if (rest == 0)
        return pieces;
    if (rest <= FChunks[at.Chunk + 1].Size) {
        pieces.Second = std::string_view(FChunks[at.Chunk + 1].Data, rest);
        return pieces;
    }
    FScratch.clear();
    FScratch.reserve(rest);
    for (std::size_t k = at.Chunk + 1; rest > 0; ++k) {
        const std::size_t take = std::min(rest, FChunks[k].Size);
        FScratch.append(FChunks[k].Data, take);
        rest -= take;
    }
    pieces.Second = FScratch;
    return pieces;
}

std::vector<std::string_view> TTextStore::PieceList(std::size_t pos, std::size_t len) const
{
    const std::size_t length = Length();
    pos = std::min(pos, length);
    len = std::min(len, length - pos);
    std::vector<std::string_view> pieces;
    if (len == 0)
        return pieces;
    const TLocation at = Locate(pos);
    std::size_t off = pos - at.Start;
    for (std::size_t k = at.Chunk; len > 0; ++k) {
        const std::size_t take = std::min(len, FChunks[k].Size - off);
        if (take > 0)
            pieces.emplace_back(FChunks[k].Data + off, take);
        len -= take;
        off = 0;
    }
    return pieces;
}

std::pair<std::size_t, std::string_view> TTextStore::BlockAt(std::size_t pos) const
{
    const TLocation at = Locate(std::min(pos, Length()));
    return {at.Start, FChunks[at.Chunk].View()};
}

std::string TTextStore::Substr(std::size_t pos, std::size_t len) const
{
    std::string out;
    const std::vector<std::string_view> pieces = PieceList(pos, len);
    std::size_t total = 0;
    for (const std::string_view piece : pieces)
        total += piece.size();
    out.reserve(total);
    for (const std::string_view piece : pieces)
        out.append(piece);
    return out;
}

std::string_view TTextStore::Contiguous(std::size_t pos, std::size_t len)
{
    const TRangePieces pieces = Range(pos, len);
    if (pieces.Second.empty())
        return pieces.First;
    std::string joined;
    joined.reserve(pieces.First.size() + pieces.Second.size());
    joined.append(pieces.First);
    joined.append(pieces.Second);
    FScratch.swap(joined);
    return FScratch;
}

bool TTextStore::Equals(std::string_view text) const
{
    if (text.size() != Length())
        return false;
    std::size_t pos = 0;
    for (const TChunk& chunk : FChunks) {
        if (text.compare(pos, chunk.Size, chunk.View()) != 0)
            return false;
        pos += chunk.Size;
    }
    return true;
}

// --- Blocks -------------------------------------------------------------------

// CR LF pairs that lie wholly inside [from, to) of data. A text of short lines
// has a break every few bytes, so the LFs are not sought one by one: sixteen
// bytes at a time are compared with LF, and the bytes one before them with CR.
std::size_t TTextStore::PairsIn(const char* data, std::size_t size, std::size_t from, std::size_t to) const
{
    to = std::min(to, size);
    std::size_t pairs = 0;
    if (from + 1 >= to)
        return 0;
    // q runs over the places an LF of a pair may stand: [from + 1, to).
    std::size_t q = from + 1;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    // Each step adds one to a byte lane for each pair there (a compare gives
    // minus one); the lanes are summed before 255 steps can overflow them.
    const __m128i zero = _mm_setzero_si128();
    while (q + 16 <= to) {
        __m128i lanes = zero;
        for (int step = 0; step < 255 && q + 16 <= to; ++step, q += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q - 1));
            lanes = _mm_sub_epi8(lanes, _mm_and_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(before, cr)));
        }
        alignas(16) std::uint64_t sums[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(lanes, zero));
        pairs += static_cast<std::size_t>(sums[0] + sums[1]);
    }
#endif
    for (; q < to; ++q)
        if (data[q] == '\n' && data[q - 1] == '\r')
            ++pairs;
    return pairs;
}

TBlockCounts TTextStore::CountChunk(const TChunk& chunk) const
{
    return TBlockCounts{chunk.Size, PairsIn(chunk.Data, chunk.Size, 0, chunk.Size), 0};
}

const std::vector<std::uint32_t>& TTextStore::StartsOf(std::size_t index) const
{
    const TChunk& chunk = FChunks[index];
    if (!chunk.StartsKnown) {
        chunk.Starts.clear();
        chunk.Starts.reserve(FIndex.Block(index).Breaks);
        // An empty block may have no storage at all, and a line start needs a
        // CR before its LF, so only blocks of two bytes or more are searched.
        // The pairs are found sixteen bytes at a time, as PairsIn counts them.
        if (chunk.Size >= 2) {
            const char* data = chunk.Data;
            const std::size_t size = chunk.Size;
            std::vector<std::uint32_t>& starts = chunk.Starts;
            std::size_t q = 1;
#if defined(__SSE2__)
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i cr = _mm_set1_epi8('\r');
            for (; q + 16 <= size; q += 16) {
                const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q));
                const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q - 1));
                auto mask = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(before, cr))));
                for (; mask != 0; mask &= mask - 1)
                    starts.push_back(static_cast<std::uint32_t>(q + static_cast<std::size_t>(__builtin_ctz(mask)) + 1));
            }
#endif
            for (; q < size; ++q)
                if (data[q] == '\n' && data[q - 1] == '\r')
                    starts.push_back(static_cast<std::uint32_t>(q + 1));
        }
        chunk.StartsKnown = true;
    }
    return chunk.Starts;
}

void TTextStore::EditChunk(std::size_t index, std::size_t off, std::size_t removed, std::string_view inserted)
{
    TChunk& chunk = FChunks[index];
    const std::size_t n = inserted.size();
    const std::size_t size = chunk.Size - removed + n;
    const std::size_t oldPairs = PairsIn(chunk.Data, chunk.Size, off > 0 ? off - 1 : 0, off + removed + 1);
    if (chunk.Shared && n == 0 && (off == 0 || off + removed == chunk.Size)) {
        // Cutting an end off a slice moves only its edge.
        if (off == 0)
            chunk.Data += removed;
        chunk.Size = size;
    } else if (chunk.Own && chunk.Room >= size) {
        char* data = chunk.Own.get();
        std::memmove(data + off + n, data + off + removed, chunk.Size - off - removed);
        if (n > 0)
            std::memcpy(data + off, inserted.data(), n);
        chunk.Size = size;
    } else {
        // A slice is copied on its first change, and a full block grows, by one copy.
        const std::size_t room = RoomFor(size);
        std::unique_ptr<char, TFree> fresh(static_cast<char*>(std::malloc(room)));
        if (!fresh)
            throw std::bad_alloc();
        if (off > 0)
            std::memcpy(fresh.get(), chunk.Data, off);
        if (n > 0)
            std::memcpy(fresh.get() + off, inserted.data(), n);
        if (chunk.Size > off + removed)
            std::memcpy(fresh.get() + off + n, chunk.Data + off + removed, chunk.Size - off - removed);
        if (chunk.Shared) {
            ReleasePages(chunk.Data, chunk.Size, chunk.Shared->Size);
            chunk.Shared.reset();
        }
        chunk.Own = std::move(fresh);
        chunk.Room = room;
        chunk.Data = chunk.Own.get();
        chunk.Size = size;
    }
    // Pairs can only appear or vanish where the edit touches, one byte either side.
    const std::size_t newPairs = PairsIn(chunk.Data, size, off > 0 ? off - 1 : 0, off + n + 1);
    if (chunk.StartsKnown) {
        std::vector<std::uint32_t>& starts = chunk.Starts;
        const auto lo = std::lower_bound(starts.begin(), starts.end(), static_cast<std::uint32_t>(off + 1));
        const auto hi = std::upper_bound(lo, starts.end(), static_cast<std::uint32_t>(off + removed + 1));
        for (auto it = hi; it != starts.end(); ++it)
            *it = static_cast<std::uint32_t>(*it + n - removed);
        std::vector<std::uint32_t> fresh;
        const char* data = chunk.Data;
        for (std::size_t q = std::max<std::size_t>(off, 1); q <= off + n && q < size; ++q)
            if (data[q] == '\n' && data[q - 1] == '\r')
                fresh.push_back(static_cast<std::uint32_t>(q + 1));
        const auto at = starts.erase(lo, hi);
        starts.insert(at, fresh.begin(), fresh.end());
    }
    chunk.CharsKnown = false;
    FCharsStale = true;
    TBlockCounts counts = FIndex.Block(index);
    counts.Bytes = size;
    counts.Breaks = counts.Breaks - oldPairs + newPairs;
    FIndex.Set(index, counts);
    ForgetHint();
}

std::size_t TTextStore::ReplaceChunks(std::size_t first, std::size_t count,
                                      std::initializer_list<std::string_view> parts)
{
    std::size_t total = 0;
    for (const std::string_view part : parts)
        total += part.size();
    // Cut into blocks of the usual size, each between the minimum and the maximum.
    const std::size_t blocks = total == 0 ? 0 : total <= FMaxChunk ? 1 : total / FBlockBytes;
    std::vector<TChunk> fresh(blocks);
    std::vector<TBlockCounts> counts(blocks);
    auto part = parts.begin();
    std::size_t partOff = 0;
    std::shared_ptr<TShared> shared;
    if (total >= ReleaseThreshold) {
        // A big text (a whole text put back by Undo, a big paste) goes into one
        // block of huge pages that the blocks are slices of, as a file read is:
        // a block of its own for every few hundred kilobytes would have each of
        // its pages fault in one by one, which costs more than the copy.
        shared = std::make_shared<TShared>();
        shared->Block = TTextBlock(total);
        char* data = shared->Block.Data();
        for (const std::string_view piece : parts)
            if (!piece.empty()) {
                std::memcpy(data, piece.data(), piece.size());
                data += piece.size();
            }
        shared->Block.SetSize(total);
        shared->Data = std::as_const(shared->Block).Data();
        shared->Size = total;
    }
    for (std::size_t k = 0; shared && k < blocks; ++k) {
        TChunk& chunk = fresh[k];
        chunk.Data = shared->Data + total * k / blocks;
        chunk.Size = total * (k + 1) / blocks - total * k / blocks;
        chunk.Shared = shared;
        counts[k] = CountChunk(chunk);
    }
    for (std::size_t k = 0; !shared && k < blocks; ++k) {
        const std::size_t size = total * (k + 1) / blocks - total * k / blocks;
        TChunk& chunk = fresh[k];
        chunk.Room = RoomFor(size);
        chunk.Own.reset(static_cast<char*>(std::malloc(chunk.Room)));
        if (!chunk.Own)
            throw std::bad_alloc();
        chunk.Data = chunk.Own.get();
        for (std::size_t filled = 0; filled < size;) {
            while (partOff == part->size()) {
                ++part;
                partOff = 0;
            }
            const std::size_t take = std::min(size - filled, part->size() - partOff);
            std::memcpy(chunk.Own.get() + filled, part->data() + partOff, take);
            filled += take;
            partOff += take;
        }
        chunk.Size = size;
        counts[k] = CountChunk(chunk);
    }
    if (blocks == 0 && count == FChunks.size()) {
        // The empty text is one empty block.
        fresh.emplace_back();
        fresh.back().CharsKnown = true;
        counts.emplace_back();
    }
    // Slices that go give their pages back while other slices keep the block.
    for (std::size_t k = first; k < first + count; ++k)
        if (FChunks[k].Shared)
            ReleasePages(FChunks[k].Data, FChunks[k].Size, FChunks[k].Shared->Size);
    const auto at = FChunks.begin() + static_cast<std::ptrdiff_t>(first);
    FChunks.erase(at, at + static_cast<std::ptrdiff_t>(count));
    FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
    FIndex.Replace(first, count, counts);
    FCharsStale = true;
    ForgetHint();
    return counts.size();
}

// Moves the start of block index + 1 into block index when the boundary between them
// falls between CR and LF or inside a character. True when something moved.
bool TTextStore::FixBoundary(std::size_t index)
{
    if (index + 1 >= FChunks.size())
        return false;
    const std::size_t boundary = FIndex.Before(index + 1).Bytes;
    if (boundary == 0 || boundary >= Length())
        return false;
    const std::size_t start = Snap(boundary);
    if (start == boundary)
        return false;
    TChunk& left = FChunks[index];
    TChunk& right = FChunks[index + 1];
    const std::size_t move = std::min(start + CharLenAt(start) - boundary, right.Size);
    if (left.Shared && left.Shared == right.Shared && left.Data + left.Size == right.Data) {
        // Neighbouring slices of one block: only the edge between them moves.
        TBlockCounts leftCounts = FIndex.Block(index);
        TBlockCounts rightCounts = FIndex.Block(index + 1);
        leftCounts.Breaks -= PairsIn(left.Data, left.Size, left.Size > 0 ? left.Size - 1 : 0, left.Size);
        rightCounts.Breaks -= PairsIn(right.Data, right.Size, 0, move + 1);
        left.Size += move;
        right.Data += move;
        right.Size -= move;
        leftCounts.Breaks += PairsIn(left.Data, left.Size, left.Size - move > 0 ? left.Size - move - 1 : 0, left.Size);
        rightCounts.Breaks += PairsIn(right.Data, right.Size, 0, 1);
        leftCounts.Bytes = left.Size;
        rightCounts.Bytes = right.Size;
        left.StartsKnown = right.StartsKnown = false;
        left.CharsKnown = right.CharsKnown = false;
        FCharsStale = true;
        FIndex.Set(index, leftCounts);
        FIndex.Set(index + 1, rightCounts);
        ForgetHint();
    } else {
        char bytes[8];
        std::memcpy(bytes, right.Data, move);
        EditChunk(index, left.Size, 0, std::string_view(bytes, move));
        EditChunk(index + 1, 0, move, {});
    }
    if (FChunks[index + 1].Size == 0)
        ReplaceChunks(index + 1, 1, {});
    return true;
}

void TTextStore::Tidy(std::size_t first, std::size_t last)
{
    // A block below the minimum is merged with its smaller neighbour; the merged
    // bytes are cut again when they exceed the maximum.
    for (std::size_t i = first; i <= last && i < FChunks.size() && FChunks.size() > 1;) {
        if (FChunks[i].Size >= FMinChunk) {
            ++i;
            continue;
        }
        std::size_t left = i;
        if (i + 1 == FChunks.size() || (i > 0 && FChunks[i - 1].Size <= FChunks[i + 1].Size))
            left = i - 1;
        const std::size_t made =
            ReplaceChunks(left, 2, {FChunks[left].View(), FChunks[left + 1].View()});
        i = left;
        if (made == 2)
            i += 2;
        last = last + made >= 2 ? last + made - 2 : 0;
        first = std::min(first, left);
    }
    // Then every boundary around the edit is checked; a moved character may shift
    // the reading of the next block in a double-byte code page, so the check goes on
    // while boundaries move.
    std::size_t j = first >= 2 ? first - 2 : 0;
    std::size_t until = last + 2;
    while (j < until && j + 1 < FChunks.size()) {
        if (FixBoundary(j))
            until = std::max(until, j + 2);
        else
            ++j;
    }
}

void TTextStore::Replace(std::size_t pos, std::size_t removed, std::string_view inserted)
{
    RegionalRunEdited(pos, removed, inserted.size());
    TLocation a = Locate(pos);
    // Typing at a boundary goes to the end of the block before it.
    if (removed == 0 && pos == a.Start && a.Chunk > 0) {
        --a.Chunk;
        a.Start -= FChunks[a.Chunk].Size;
    }
    TLocation b = a;
    if (removed > 0 && pos + removed > a.Start + FChunks[a.Chunk].Size)
        b = Locate(pos + removed - 1);
    const std::size_t off = pos - a.Start;
    const std::size_t keepFrom = pos + removed - b.Start;
    std::size_t last = a.Chunk;
    if (a.Chunk == b.Chunk && FChunks[a.Chunk].Size - removed + inserted.size() <= FMaxChunk) {
        EditChunk(a.Chunk, off, removed, inserted);
    } else {
        const std::size_t made =
            ReplaceChunks(a.Chunk, b.Chunk - a.Chunk + 1,
                          {FChunks[a.Chunk].View().substr(0, off), inserted, FChunks[b.Chunk].View().substr(keepFrom)});
        last = a.Chunk + (made > 0 ? made - 1 : 0);
    }
    Tidy(a.Chunk, last);
}

// --- Lines ---------------------------------------------------------------------

std::size_t TTextStore::LineStart(std::size_t line) const
{
    if (line == 0)
        return 0;
    const std::size_t k = line - 1;
    if (k >= FIndex.Total().Breaks)
        return Length();
    const TLineIndex::TPlace place = FIndex.BlockOfBreak(k);
    return place.Before.Bytes + StartsOf(place.Block)[k - place.Before.Breaks];
}

std::size_t TTextStore::LineEnd(std::size_t line) const
{
    if (line + 1 < LineCount())
        return LineStart(line + 1) - 2;
    return Length();
}

std::size_t TTextStore::LineOfPos(std::size_t pos) const
{
    pos = std::min(pos, Length());
    // The line of pos is the number of line starts at or before it.
    const TLineIndex::TPlace place = FIndex.BlockOfByte(pos);
    const std::vector<std::uint32_t>& starts = StartsOf(place.Block);
    const auto off = static_cast<std::uint32_t>(pos - place.Before.Bytes);
    return place.Before.Breaks +
           static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), off) - starts.begin());
}

// --- Characters as accessibility counts them ---------------------------------------

// The length of the character at pos of one block, as CharLenAt finds it, except
// that CR and LF are a character each.
std::size_t TTextStore::NextCharIn(std::string_view bytes, std::size_t pos) const
{
    const auto b = static_cast<unsigned char>(bytes[pos]);
    if (b == '\r' || FKind == TCodePage::Kind::SingleByte || (FKind == TCodePage::Kind::Utf8 && b < 0x80) ||
        (FKind == TCodePage::Kind::DoubleByte && !FLead[b]))
        return 1;
    std::size_t k = 1;
    while (k < 4 && pos + k < bytes.size() && bytes[pos + k] != '\r' && bytes[pos + k] != '\n')
        ++k;
    return std::clamp<std::size_t>(FCodePage.CharLength(bytes.substr(pos, k)), 1, k);
}

std::size_t TTextStore::CharCount(std::string_view bytes, std::size_t from, std::size_t to) const
{
    std::size_t total = 0;
    std::size_t pos = from;
    if (FKind == TCodePage::Kind::SingleByte)
        return to - from;
    while (pos < to) {
        if (FKind == TCodePage::Kind::Utf8 && static_cast<unsigned char>(bytes[pos]) < 0x80) {
            // ASCII eight bytes at a time: each byte is a character of its own.
            std::uint64_t word;
            while (pos + 8 <= to && (std::memcpy(&word, bytes.data() + pos, 8), (word & 0x8080808080808080u) == 0)) {
                total += 8;
                pos += 8;
            }
            if (pos < to && static_cast<unsigned char>(bytes[pos]) < 0x80) {
                ++total;
                ++pos;
            }
            continue;
        }
        pos += NextCharIn(bytes, pos);
        ++total;
    }
    return total;
}

void TTextStore::EnsureChars() const
{
    if (!FCharsStale)
        return;
    for (std::size_t i = 0; i < FChunks.size(); ++i) {
        const TChunk& chunk = FChunks[i];
        if (chunk.CharsKnown)
            continue;
        TBlockCounts counts = FIndex.Block(i);
        counts.Chars = CharCount(chunk.View(), 0, chunk.Size);
        FIndex.Set(i, counts);
        chunk.CharsKnown = true;
    }
    FCharsStale = false;
}

std::size_t TTextStore::ByteToChar(std::size_t pos) const
{
    EnsureChars();
    pos = std::min(pos, Length());
    const TLineIndex::TPlace place = FIndex.BlockOfByte(pos);
    return place.Before.Chars + CharCount(FChunks[place.Block].View(), 0, pos - place.Before.Bytes);
}

std::size_t TTextStore::CharToByte(std::size_t chars) const
{
    EnsureChars();
    if (chars >= FIndex.Total().Chars)
        return Length();
    const TLineIndex::TPlace place = FIndex.BlockOfChar(chars);
    const std::string_view bytes = FChunks[place.Block].View();
    std::size_t counted = place.Before.Chars;
    std::size_t pos = 0;
    while (counted < chars && pos < bytes.size()) {
        pos += NextCharIn(bytes, pos);
        ++counted;
    }
    return place.Before.Bytes + pos;
}

// --- Characters of the code page ---------------------------------------------------------

// The length of the character that starts at pos. A CR LF pair is one character;
// a multi-byte character never swallows a CR or LF, so line breaks stay whole
// whatever bytes precede them.
std::size_t TTextStore::CharLenAt(std::size_t pos) const
{
    const std::size_t length = Length();
    if (pos >= length)
        return 0;
    const auto b = static_cast<unsigned char>(At(pos));
    if (b == '\r')
        return pos + 1 < length && At(pos + 1) == '\n' ? 2 : 1;
    if (FKind == TCodePage::Kind::SingleByte || (FKind == TCodePage::Kind::Utf8 && b < 0x80) ||
        (FKind == TCodePage::Kind::DoubleByte && !FLead[b]))
        return 1;
    char bytes[4];
    std::size_t k = 0;
    while (k < sizeof bytes && pos + k < length) {
        const char c = At(pos + k);
        if (k > 0 && (c == '\r' || c == '\n'))
            break;
        bytes[k++] = c;
    }
    return std::clamp<std::size_t>(FCodePage.CharLength(std::string_view(bytes, k)), 1, k);
}

bool TTextStore::BreakBefore(std::size_t pos) const
{
    return pos >= 2 && At(pos - 1) == '\n' && At(pos - 2) == '\r';
}

// Regional indicators, U+1F1E6 to U+1F1FF, exist in UTF-8 alone of the code pages
// the program reads: F0 9F 87 A6 to F0 9F 87 BF.
bool TTextStore::RegionalAt(std::size_t pos) const
{
    if (FKind != TCodePage::Kind::Utf8 || pos + 4 > Length())
        return false;
    const auto last = static_cast<unsigned char>(At(pos + 3));
    return static_cast<unsigned char>(At(pos)) == 0xF0 && static_cast<unsigned char>(At(pos + 1)) == 0x9F &&
           static_cast<unsigned char>(At(pos + 2)) == 0x87 && last >= 0xA6 && last <= 0xBF;
}

bool TTextStore::OddRegionalBefore(std::size_t pos) const
{
    if (FKind != TCodePage::Kind::Utf8)
        return false;
    TRegionalRun& run = FRegionalRun;
    // Back over the indicators before pos, until the run starts or the run kept
    // from before is met.
    std::size_t count = 0;
    std::size_t at = pos;
    std::size_t start = 0;
    bool met = false;
    for (;;) {
        if (run.Known && at >= run.Start && at <= run.End && (at - run.Start) % 4 == 0) {
            count += (at - run.Start) / 4;
            start = run.Start;
            met = true;
            break;
        }
        if (at < 4 || !RegionalAt(at - 4)) {
            start = at;
            break;
        }
        at -= 4;
        ++count;
    }
    if (met)
        run.End = std::max(run.End, pos);
    else
        run = TRegionalRun{true, start, pos};
    return count % 2 == 1;
}

void TTextStore::RegionalRunEdited(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    TRegionalRun& run = FRegionalRun;
    if (!run.Known || pos >= run.End)
        return;   // nothing before the run's known end changes
    if (pos >= run.Start) {
        run.End = run.Start + (pos - run.Start) / 4 * 4;
        return;
    }
    // An edit before the run that leaves the four bytes before its start alone
    // (no indicator ends there, so none can after) only moves it.
    if (pos + removed + 4 <= run.Start) {
        run.Start = run.Start - removed + inserted;
        run.End = run.End - removed + inserted;
        return;
    }
    run = TRegionalRun{};
}

std::size_t TTextStore::Snap(std::size_t pos) const
{
    const std::size_t length = Length();
    pos = std::min(pos, length);
    if (pos == 0 || pos == length)
        return pos;
    if (At(pos - 1) == '\r' && At(pos) == '\n')
        return pos - 1;
    switch (FKind) {
    case TCodePage::Kind::SingleByte:
        return pos;
    case TCodePage::Kind::Utf8: {
        if ((static_cast<unsigned char>(At(pos)) & 0xC0) != 0x80)
            return pos;
        // A continuation byte: the character it may belong to starts at most three
        // bytes back, at the nearest byte that is not a continuation.
        for (std::size_t k = 1; k <= 3 && k <= pos; ++k) {
            const std::size_t q = pos - k;
            if ((static_cast<unsigned char>(At(q)) & 0xC0) != 0x80)
                return q + CharLenAt(q) > pos ? q : pos;
        }
        return pos;
    }
    case TCodePage::Kind::DoubleByte: {
        // A byte that is no lead byte always ends a character, so the characters
        // can be counted from just after the last such byte before pos.
        std::size_t q = pos;
        while (q > 0 && FLead[static_cast<unsigned char>(At(q - 1))])
            --q;
        while (q < pos) {
            const std::size_t len = CharLenAt(q);
            if (q + len > pos)
                return q;
            q += len;
        }
        return pos;
    }
    }
    return pos;
}

std::size_t TTextStore::PrevStart(std::size_t pos) const
{
    if (pos == 0)
        return 0;
    if (BreakBefore(pos))
        return pos - 2;
    return Snap(pos - 1);
}

// --- Taking over a whole text ---------------------------------------------------

// The block is cut into slices of the usual block size (nothing is copied), and
// the index is built from the breaks counted for the cut (by the loader's outline,
// or in one pass over the text). Everything that can fail happens before the first
// member changes.
void TTextStore::TakeOver(TTextBlock&& text, const TSlices* cut)
{
    TTextBlock block = std::move(text);
    const std::size_t size = block.Size();
    // The room a file read leaves after the text is of no use to slices; a big
    // room is given back (for a big block realloc remaps its pages, it does not
    // copy them), a small one is not worth the call.
    if (block.Capacity() - size >= (std::size_t{1} << 20))
        block.Shrink(size);
    const TSlices counted = cut != nullptr ? TSlices() : CutEvenly(block.View());
    const TSlices& sliced = cut != nullptr ? *cut : counted;
    const std::size_t slices = sliced.Count;
    std::vector<TChunk> chunks(slices);
    std::vector<TBlockCounts> counts(slices);
    auto shared = std::make_shared<TShared>();
    TLineIndex index;
    shared->Size = size;
    shared->Block = std::move(block);
    shared->Data = std::as_const(shared->Block).Data();
    const bool outlined = !sliced.Ends.empty();
    for (std::size_t k = 0; k < slices; ++k) {
        const std::size_t from = outlined ? (k == 0 ? 0 : sliced.Ends[k - 1]) : size * k / slices;
        const std::size_t to = outlined ? sliced.Ends[k] : size * (k + 1) / slices;
        TChunk& chunk = chunks[k];
        chunk.Data = shared->Data + from;
        chunk.Size = to - from;
        if (size > 0)
            chunk.Shared = shared;
        chunk.CharsKnown = size == 0;
        counts[k] = TBlockCounts{chunk.Size, sliced.Breaks[k].Pairs, 0};
    }
    index.Assign(std::move(counts));

    FChunks.swap(chunks);
    std::swap(FIndex, index);
    FCharsStale = size > 0;
    ForgetHint();
    FRegionalRun = TRegionalRun{};
    FScratch = std::string();
    // The cuts were made blindly; moving them past a character or CR LF they split
    // only moves the edges of neighbouring slices.
    for (std::size_t k = 0; k + 1 < FChunks.size();)
        if (!FixBoundary(k))
            ++k;
}

} // namespace core
