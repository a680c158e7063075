// The editing area's text as a gap buffer of bytes with a line index kept in a gap
// of its own, the caret and selection, the capacity and the single-level undo record.
#include "core/TextBuffer.h"

#include "core/Exceptions.h"
#include "core/LineBreaks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace core {

namespace {

constexpr std::size_t MinGap = 4096;
// The gap left after replacing the whole text, as a share of its size: enough for a
// good deal of typing before the first growth, small enough for the memory target.
constexpr std::size_t SetTextGapShare = 64;
// Growth adds this share of the text to the gap, so growing stays amortised while
// the spare room never exceeds a few percent.
constexpr std::size_t GrowShare = 32;
// Below this size the transient second copy during SetText does not matter.
constexpr std::size_t ReleaseThreshold = 16u << 20;

const char* FindByte(const char* from, const char* end, char byte)
{
    return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

// Counts line feeds, CR LF pairs and carriage returns in one text: the text holds
// only CR LF line breaks when all three agree. memchr keeps the scan at memory speed.
struct TBreakCounts {
    std::size_t LineFeeds = 0;
    std::size_t Pairs = 0;
    std::size_t CarriageReturns = 0;
    bool Normalised() const { return LineFeeds == Pairs && CarriageReturns == Pairs; }
};

TBreakCounts CountBreaks(std::string_view text)
{
    TBreakCounts counts;
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (const char* p = begin; p < end && (p = FindByte(p, end, '\n')) != nullptr; ++p) {
        ++counts.LineFeeds;
        if (p > begin && p[-1] == '\r')
            ++counts.Pairs;
    }
    for (const char* p = begin; p < end && (p = FindByte(p, end, '\r')) != nullptr; ++p)
        ++counts.CarriageReturns;
    return counts;
}

// Fills a fresh index with every line start of text, all before the gap, and leaves
// a small gap at the end for the lines that editing will add.
template <class T>
void BuildStarts(std::string_view text, std::size_t pairs, std::vector<T>& starts,
                 std::size_t& gap0, std::size_t& gap1)
{
    const std::size_t gap = std::max<std::size_t>(64, pairs / 64);
    std::vector<T> fresh;
    fresh.reserve(pairs + gap);
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (const char* p = begin; p < end && (p = FindByte(p, end, '\n')) != nullptr; ++p) {
        if (p > begin && p[-1] == '\r')
            fresh.push_back(static_cast<T>(p + 1 - begin));
    }
    gap0 = fresh.size();
    fresh.resize(fresh.size() + gap);
    gap1 = fresh.size();
    starts.swap(fresh);
}

template <class T>
std::size_t CountOf(const std::vector<T>& starts, std::size_t gap0, std::size_t gap1)
{
    return starts.size() - (gap1 - gap0);
}

template <class T>
std::size_t EntryAt(const std::vector<T>& starts, std::size_t gap0, std::size_t gap1,
                    std::size_t length, std::size_t k)
{
    return k < gap0 ? static_cast<std::size_t>(starts[k])
                    : length - static_cast<std::size_t>(starts[k + (gap1 - gap0)]);
}

// Makes room for extra more entries in the gap of the index.
template <class T>
void ReserveStarts(std::vector<T>& starts, std::size_t& gap0, std::size_t& gap1, std::size_t extra)
{
    if (gap1 - gap0 >= extra)
        return;
    const std::size_t count = CountOf(starts, gap0, gap1);
    const std::size_t gap = extra + std::max<std::size_t>(64, count / 8);
    std::vector<T> grown(count + gap);
    std::copy(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(gap0), grown.begin());
    const std::size_t suffix = starts.size() - gap1;
    std::copy(starts.begin() + static_cast<std::ptrdiff_t>(gap1), starts.end(),
              grown.end() - static_cast<std::ptrdiff_t>(suffix));
    starts.swap(grown);
    gap1 = starts.size() - suffix;
}

// Moves the gap of the index so that exactly the starts at or before pos lie before
// it. Only the entries between the old and the new place are touched.
template <class T>
void MoveStartsGap(std::vector<T>& starts, std::size_t& gap0, std::size_t& gap1,
                   std::size_t length, std::size_t pos)
{
    while (gap0 > 0 && static_cast<std::size_t>(starts[gap0 - 1]) > pos) {
        starts[gap1 - 1] = static_cast<T>(length - starts[gap0 - 1]);
        --gap0;
        --gap1;
    }
    while (gap1 < starts.size() && length - static_cast<std::size_t>(starts[gap1]) <= pos) {
        starts[gap0] = static_cast<T>(length - starts[gap1]);
        ++gap0;
        ++gap1;
    }
}

// Drops the entries right after the gap whose start is at or before limit.
template <class T>
void DropStartsUpTo(const std::vector<T>& starts, std::size_t gap1Limit, std::size_t& gap1,
                    std::size_t length, std::size_t limit)
{
    while (gap1 < gap1Limit && length - static_cast<std::size_t>(starts[gap1]) <= limit)
        ++gap1;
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
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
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

bool IsWordByte(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' ||
           b >= 0x80;
}

} // namespace

// ---------------------------------------------------------------------------------

TextBuffer::TextBuffer(const CodePage& codePage, std::size_t capacity)
    : FCodePage(codePage),
      FCapacity(capacity),
      FKind(codePage.GetKind()),
      FWideStarts(capacity > std::numeric_limits<std::uint32_t>::max())
{
    for (int b = 0; b < 256; ++b)
        FLead[b] = FKind == CodePage::Kind::DoubleByte && codePage.IsLeadByte(static_cast<unsigned char>(b));
}

template <class F> decltype(auto) TextBuffer::VisitStarts(F&& f)
{
    return FWideStarts ? f(FStarts64) : f(FStarts32);
}

template <class F> decltype(auto) TextBuffer::VisitStarts(F&& f) const
{
    return FWideStarts ? f(FStarts64) : f(FStarts32);
}

// --- Reading -------------------------------------------------------------------

std::size_t TextBuffer::Length() const { return FBufSize - GapLength(); }

char TextBuffer::At(std::size_t pos) const
{
    return pos < FGapStart ? FBuf.get()[pos] : FBuf.get()[pos + GapLength()];
}

TextBuffer::Pieces TextBuffer::Range(std::size_t pos, std::size_t len) const
{
    const std::size_t length = Length();
    pos = std::min(pos, length);
    len = std::min(len, length - pos);
    const char* data = FBuf.get();
    Pieces pieces;
    if (len == 0)
        return pieces;
    if (pos + len <= FGapStart) {
        pieces.First = std::string_view(data + pos, len);
    } else if (pos >= FGapStart) {
        pieces.First = std::string_view(data + pos + GapLength(), len);
    } else {
        pieces.First = std::string_view(data + pos, FGapStart - pos);
        pieces.Second = std::string_view(data + FGapEnd, len - (FGapStart - pos));
    }
    return pieces;
}

std::string TextBuffer::Substr(std::size_t pos, std::size_t len) const
{
    const Pieces pieces = Range(pos, len);
    std::string out;
    out.reserve(pieces.First.size() + pieces.Second.size());
    out.append(pieces.First);
    out.append(pieces.Second);
    return out;
}

std::string TextBuffer::Text() const { return Substr(0, Length()); }

std::string_view TextBuffer::Contiguous(std::size_t pos, std::size_t len)
{
    const std::size_t length = Length();
    pos = std::min(pos, length);
    len = std::min(len, length - pos);
    if (pos < FGapStart && pos + len > FGapStart) {
        // Move the gap out of the range by the shorter way.
        if (FGapStart - pos <= pos + len - FGapStart)
            MoveGap(pos);
        else
            MoveGap(pos + len);
    }
    return Range(pos, len).First;
}

std::string TextBuffer::SelText() const { return Substr(SelStart(), SelLength()); }

// --- Gap ----------------------------------------------------------------------

void TextBuffer::MoveGap(std::size_t pos)
{
    char* data = FBuf.get();
    if (pos < FGapStart) {
        const std::size_t n = FGapStart - pos;
        std::memmove(data + FGapEnd - n, data + pos, n);
        FGapStart -= n;
        FGapEnd -= n;
    } else if (pos > FGapStart) {
        const std::size_t n = pos - FGapStart;
        std::memmove(data + FGapStart, data + FGapEnd, n);
        FGapStart += n;
        FGapEnd += n;
    }
}

void TextBuffer::EnsureGap(std::size_t bytes)
{
    if (GapLength() >= bytes)
        return;
    const std::size_t length = Length();
    const std::size_t gap = bytes + std::max(MinGap, (length + bytes) / GrowShare);
    const std::size_t size = length + gap;
    // realloc lets the allocator remap a big block instead of copying it.
    char* grown = static_cast<char*>(std::realloc(FBuf.get(), size));
    if (grown == nullptr)
        throw std::bad_alloc();
    (void)FBuf.release();
    FBuf.reset(grown);
    const std::size_t suffix = FBufSize - FGapEnd;
    if (suffix > 0)
        std::memmove(grown + size - suffix, grown + FGapEnd, suffix);
    FBufSize = size;
    FGapEnd = size - suffix;
}

// Gives back memory after a big deletion, so a buffer that once held a huge text
// does not keep that much room for good.
void TextBuffer::ShrinkGap()
{
    const std::size_t length = Length();
    const std::size_t keep = std::max(MinGap, length / GrowShare);
    if (GapLength() <= 4 * keep || GapLength() < (1u << 20))
        return;
    char* data = FBuf.get();
    const std::size_t suffix = FBufSize - FGapEnd;
    std::memmove(data + FGapStart + keep, data + FGapEnd, suffix);
    const std::size_t size = length + keep;
    FGapEnd = FGapStart + keep;
    FBufSize = size;
    // Shrinking in place cannot fail in practice; if it does, the block stays big.
    if (char* shrunk = static_cast<char*>(std::realloc(data, size))) {
        (void)FBuf.release();
        FBuf.reset(shrunk);
    }
}

void TextBuffer::ReplaceRaw(std::size_t pos, std::size_t removed, std::string_view inserted)
{
    if (OnChanging && removed > 0)
        OnChanging(pos, removed);
    const std::size_t oldLength = Length();
    const std::size_t n = inserted.size();

    // The bytes on both sides of the edit decide whether a CR LF pair forms across
    // its edges, so the new line starts are found before anything changes.
    const char before = pos > 0 ? At(pos - 1) : '\0';
    const char after = pos + removed < oldLength ? At(pos + removed) : '\0';
    auto newByte = [&](std::size_t q) -> char {
        if (q < pos)
            return before;
        if (q < pos + n)
            return inserted[q - pos];
        return after;
    };
    // New starts are q + 1 for every q in [pos, pos + n] with a CR at q - 1 and
    // an LF at q.
    std::size_t newStarts = 0;
    auto forEachNewStart = [&](auto&& emit) {
        if (pos > 0 && before == '\r' && newByte(pos) == '\n')
            emit(pos + 1);
        if (n > 0) {
            const char* begin = inserted.data();
            const char* end = begin + n;
            for (const char* p = begin + 1; p < end && (p = FindByte(p, end, '\n')) != nullptr; ++p)
                if (p[-1] == '\r')
                    emit(pos + static_cast<std::size_t>(p - begin) + 1);
            if (inserted.back() == '\r' && after == '\n')
                emit(pos + n + 1);
        }
    };
    forEachNewStart([&](std::size_t) { ++newStarts; });

    // Allocate first, change afterwards: a failed allocation leaves all as it was.
    EnsureGap(n);
    VisitStarts([&](auto& starts) { ReserveStarts(starts, FStartsGap0, FStartsGap1, newStarts); });

    VisitStarts([&](auto& starts) {
        using T = typename std::decay_t<decltype(starts)>::value_type;
        MoveStartsGap(starts, FStartsGap0, FStartsGap1, oldLength, pos);
        // Starts whose CR or LF was removed, or whose pair the edit splits.
        DropStartsUpTo(starts, starts.size(), FStartsGap1, oldLength, pos + removed + 1);
        forEachNewStart([&](std::size_t s) { starts[FStartsGap0++] = static_cast<T>(s); });
    });

    if (FGapStart >= pos + removed) {
        MoveGap(pos + removed);
        FGapStart = pos;
    } else {
        MoveGap(pos);
        FGapEnd += removed;
    }
    if (n > 0)
        std::memcpy(FBuf.get() + FGapStart, inserted.data(), n);
    FGapStart += n;
    if (removed > n)
        ShrinkGap();
}

void TextBuffer::Notify(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    ++FRevision;
    if (OnChange)
        OnChange(pos, removed, inserted);
}

// --- Lines ---------------------------------------------------------------------

std::size_t TextBuffer::StartCount() const
{
    return VisitStarts([&](const auto& starts) { return CountOf(starts, FStartsGap0, FStartsGap1); });
}

std::size_t TextBuffer::StartAt(std::size_t k) const
{
    const std::size_t length = Length();
    return VisitStarts([&](const auto& starts) {
        return EntryAt(starts, FStartsGap0, FStartsGap1, length, k);
    });
}

std::size_t TextBuffer::LineCount() const { return StartCount() + 1; }

std::size_t TextBuffer::LineStart(std::size_t line) const
{
    if (line == 0)
        return 0;
    if (line > StartCount())
        return Length();
    return StartAt(line - 1);
}

std::size_t TextBuffer::LineEnd(std::size_t line) const
{
    if (line + 1 < LineCount())
        return LineStart(line + 1) - 2;
    return Length();
}

std::size_t TextBuffer::LineOfPos(std::size_t pos) const
{
    pos = std::min(pos, Length());
    // The line of pos is the number of line starts at or before it.
    std::size_t lo = 0;
    std::size_t hi = StartCount();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (StartAt(mid) <= pos)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// --- Characters and positions ---------------------------------------------------------

// The length of the character that starts at pos. A CR LF pair is one character;
// a multi-byte character never swallows a CR or LF, so line breaks stay whole
// whatever bytes precede them.
std::size_t TextBuffer::CharLenAt(std::size_t pos) const
{
    const std::size_t length = Length();
    if (pos >= length)
        return 0;
    const auto b = static_cast<unsigned char>(At(pos));
    if (b == '\r')
        return pos + 1 < length && At(pos + 1) == '\n' ? 2 : 1;
    if (FKind == CodePage::Kind::SingleByte || (FKind == CodePage::Kind::Utf8 && b < 0x80) ||
        (FKind == CodePage::Kind::DoubleByte && !FLead[b]))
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

bool TextBuffer::BreakBefore(std::size_t pos) const
{
    return pos >= 2 && At(pos - 1) == '\n' && At(pos - 2) == '\r';
}

std::size_t TextBuffer::Snap(std::size_t pos) const
{
    const std::size_t length = Length();
    pos = std::min(pos, length);
    if (pos == 0 || pos == length)
        return pos;
    if (At(pos - 1) == '\r' && At(pos) == '\n')
        return pos - 1;
    switch (FKind) {
    case CodePage::Kind::SingleByte:
        return pos;
    case CodePage::Kind::Utf8: {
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
    case CodePage::Kind::DoubleByte: {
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

std::size_t TextBuffer::PrevStart(std::size_t pos) const
{
    if (pos == 0)
        return 0;
    if (BreakBefore(pos))
        return pos - 2;
    return Snap(pos - 1);
}

std::size_t TextBuffer::NextPos(std::size_t pos) const
{
    pos = Snap(pos);
    return pos + CharLenAt(pos);
}

std::size_t TextBuffer::PrevPos(std::size_t pos) const { return PrevStart(Snap(pos)); }

TextBuffer::TCharClass TextBuffer::Classify(std::size_t start, std::size_t len) const
{
    const auto b = static_cast<unsigned char>(At(start));
    if (len >= 2)
        return b == '\r' ? TCharClass::Break : TCharClass::Word;
    if (b == ' ' || b == '\t')
        return TCharClass::Space;
    if (b == '\r' || b == '\n')
        return TCharClass::Break;
    return IsWordByte(b) ? TCharClass::Word : TCharClass::Punct;
}

std::size_t TextBuffer::SkipForward(std::size_t pos, TCharClass cls) const
{
    const std::size_t length = Length();
    while (pos < length) {
        const std::size_t len = CharLenAt(pos);
        if (Classify(pos, len) != cls)
            break;
        pos += len;
    }
    return pos;
}

// Moves back over characters of one class. In a double-byte code page the start of
// a character is only known by counting forward from a byte that is no lead byte,
// so the starts of such a stretch are found once and then walked backwards; that
// keeps a long run of double-byte text linear instead of quadratic.
std::size_t TextBuffer::SkipBack(std::size_t pos, TCharClass cls) const
{
    std::vector<std::size_t> pending;
    while (pos > 0) {
        std::size_t start;
        if (!pending.empty()) {
            start = pending.back();
            pending.pop_back();
        } else if (BreakBefore(pos) || FKind != CodePage::Kind::DoubleByte) {
            start = PrevStart(pos);
        } else {
            std::size_t q = pos - 1;
            while (q > 0 && FLead[static_cast<unsigned char>(At(q - 1))])
                --q;
            while (q < pos) {
                pending.push_back(q);
                q += CharLenAt(q);
            }
            start = pending.back();
            pending.pop_back();
        }
        if (Classify(start, pos - start) != cls)
            break;
        pos = start;
    }
    return pos;
}

std::size_t TextBuffer::NextWordStart(std::size_t pos) const
{
    pos = Snap(pos);
    const std::size_t length = Length();
    if (pos >= length)
        return length;
    const std::size_t len = CharLenAt(pos);
    const TCharClass cls = Classify(pos, len);
    // A line break is a stop of its own: from the end of a line to the start of the next.
    if (cls == TCharClass::Break)
        return pos + len;
    if (cls != TCharClass::Space)
        pos = SkipForward(pos, cls);
    return SkipForward(pos, TCharClass::Space);
}

std::size_t TextBuffer::PrevWordStart(std::size_t pos) const
{
    pos = Snap(pos);
    if (pos == 0)
        return 0;
    // The mirror of the forward rule: from the start of a line to the end of the previous.
    if (BreakBefore(pos))
        return pos - 2;
    pos = SkipBack(pos, TCharClass::Space);
    if (pos == 0 || BreakBefore(pos))
        return pos;
    const std::size_t start = PrevStart(pos);
    return SkipBack(pos, Classify(start, pos - start));
}

std::pair<std::size_t, std::size_t> TextBuffer::WordAt(std::size_t pos) const
{
    pos = Snap(pos);
    if (pos < Length()) {
        const TCharClass cls = Classify(pos, CharLenAt(pos));
        if (cls != TCharClass::Break)
            return {SkipBack(pos, cls), SkipForward(pos, cls)};
    }
    // At the end of a line (or of the text) the run that ends here is meant.
    if (pos > 0 && !BreakBefore(pos)) {
        const std::size_t start = PrevStart(pos);
        return {SkipBack(pos, Classify(start, pos - start)), pos};
    }
    return {pos, pos};
}

// --- Caret and selection ------------------------------------------------------

void TextBuffer::SetSelection(std::size_t anchor, std::size_t caret)
{
    FAnchor = Snap(anchor);
    FCaret = Snap(caret);
    FRun = TRun::None;
}

void TextBuffer::SetCaret(std::size_t pos, bool extend)
{
    FCaret = Snap(pos);
    if (!extend)
        FAnchor = FCaret;
    FRun = TRun::None;
}

void TextBuffer::SelectAll() { SetSelection(0, Length()); }

// --- Editing --------------------------------------------------------------------

std::string TextBuffer::PrepareInsert(std::string_view bytes) const
{
    if (const void* zero = std::memchr(bytes.data(), '\0', bytes.size()))
        bytes = bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()));
    if (bytes.find_first_of("\r\n") == std::string_view::npos)
        return std::string(bytes);
    return NormalizeLineBreaks(bytes, FCodePage);
}

bool TextBuffer::Fits(std::size_t removed, std::size_t inserted) const
{
    const std::size_t rest = Length() - removed;
    return inserted <= FCapacity && rest <= FCapacity - inserted;
}

bool TextBuffer::Type(std::string_view bytes)
{
    const std::string text = PrepareInsert(bytes);
    const std::size_t pos = SelStart();
    const std::size_t removedLen = SelLength();
    if (text.empty() || !Fits(removedLen, text.size()))
        return false;
    const bool extend = FRun == TRun::Typing && removedLen == 0 && FUndo.Valid &&
                        FUndo.Pos + FUndo.Inserted.size() == pos;
    TUndoRecord fresh;
    if (extend) {
        FUndo.Inserted.reserve(FUndo.Inserted.size() + text.size());
    } else {
        fresh = TUndoRecord{true, pos, Substr(pos, removedLen), text};
    }
    ReplaceRaw(pos, removedLen, text);
    if (extend)
        FUndo.Inserted.append(text);
    else
        FUndo = std::move(fresh);
    FRun = TRun::Typing;
    // The bytes around an edit may join into one character (a lead byte typed in
    // front of a byte that can trail it, or the halves of a broken character
    // brought together), so the caret is snapped like every other position.
    FCaret = FAnchor = Snap(pos + text.size());
    Notify(pos, removedLen, text.size());
    return true;
}

bool TextBuffer::ReplaceAsAction(std::string_view text)
{
    const std::size_t pos = SelStart();
    const std::size_t removedLen = SelLength();
    if ((text.empty() && removedLen == 0) || !Fits(removedLen, text.size()))
        return false;
    TUndoRecord fresh{true, pos, Substr(pos, removedLen), std::string(text)};
    ReplaceRaw(pos, removedLen, text);
    FUndo = std::move(fresh);
    FRun = TRun::None;
    FCaret = FAnchor = Snap(pos + text.size());
    Notify(pos, removedLen, text.size());
    return true;
}

bool TextBuffer::Paste(std::string_view bytes)
{
    const std::string text = PrepareInsert(bytes);
    // Pasting nothing is no action, even over a selection.
    if (text.empty())
        return false;
    return ReplaceAsAction(text);
}

bool TextBuffer::ReplaceSelection(std::string_view bytes) { return ReplaceAsAction(PrepareInsert(bytes)); }

bool TextBuffer::DeleteSelection()
{
    if (SelLength() == 0)
        return false;
    return ReplaceAsAction({});
}

bool TextBuffer::Backspace(std::size_t from)
{
    if (SelLength() > 0)
        return DeleteSelection();
    const std::size_t caret = FCaret;
    if (caret == 0)
        return false;
    const std::size_t start = from < caret ? Snap(from) : PrevStart(caret);
    const std::size_t len = caret - start;
    const bool extend = FRun == TRun::Backspace && FUndo.Valid && FUndo.Inserted.empty() &&
                        FUndo.Pos == caret;
    std::string removed = Substr(start, len);
    TUndoRecord fresh;
    if (extend) {
        removed.append(FUndo.Removed);
    } else {
        fresh = TUndoRecord{true, start, removed, {}};
    }
    ReplaceRaw(start, len, {});
    if (extend) {
        FUndo.Removed.swap(removed);
        FUndo.Pos = start;
    } else {
        FUndo = std::move(fresh);
    }
    FRun = TRun::Backspace;
    FCaret = FAnchor = Snap(start);
    Notify(start, len, 0);
    return true;
}

bool TextBuffer::Delete(std::size_t to)
{
    if (SelLength() > 0)
        return DeleteSelection();
    const std::size_t caret = FCaret;
    const std::size_t len = to > caret && to != SIZE_MAX ? Snap(to) - caret : CharLenAt(caret);
    if (len == 0)
        return false;
    const bool extend = FRun == TRun::Delete && FUndo.Valid && FUndo.Inserted.empty() &&
                        FUndo.Pos == caret;
    TUndoRecord fresh;
    if (extend)
        FUndo.Removed.reserve(FUndo.Removed.size() + len);
    else
        fresh = TUndoRecord{true, caret, Substr(caret, len), {}};
    const std::string removed = extend ? Substr(caret, len) : std::string();
    ReplaceRaw(caret, len, {});
    if (extend)
        FUndo.Removed.append(removed);
    else
        FUndo = std::move(fresh);
    FRun = TRun::Delete;
    FAnchor = FCaret = Snap(caret);
    Notify(caret, len, 0);
    return true;
}

// --- Replacing the whole text -------------------------------------------------

// Puts text in place of the whole text. When source is given, text is its content:
// the string is taken over and its memory given back while copying.
bool TextBuffer::InstallText(std::string_view text, std::string* source)
{
    const std::size_t length = Length();
    if (text.size() == length) {
        const Pieces all = All();
        if (text.substr(0, all.First.size()) == all.First && text.substr(all.First.size()) == all.Second)
            return false;
    }
    if (text.size() > FCapacity)
        throw EMemoCapacity();

    const TBreakCounts counts = CountBreaks(text);
    if (!counts.Normalised()) {
        // Callers normalise; a text that still holds a lone CR or LF is normalised
        // here so that the buffer's rules hold. A double-byte text may keep a lone
        // CR or LF that belongs to a character; then it is taken as it is.
        std::string normalised = NormalizeLineBreaks(text, FCodePage);
        if (normalised != text)
            return InstallText(normalised, &normalised);
    }

    std::vector<std::uint32_t> starts32;
    std::vector<std::uint64_t> starts64;
    std::size_t gap0 = 0;
    std::size_t gap1 = 0;
    if (FWideStarts)
        BuildStarts(text, counts.Pairs, starts64, gap0, gap1);
    else
        BuildStarts(text, counts.Pairs, starts32, gap0, gap1);

    const std::size_t gap = std::clamp(text.size() / SetTextGapShare, MinGap, std::size_t{4} << 20);
    const std::size_t size = text.size() + gap;
    std::unique_ptr<char, TFree> buffer(static_cast<char*>(std::malloc(size)));
    if (!buffer)
        throw std::bad_alloc();
    const std::size_t newLength = text.size();
    if (source != nullptr) {
        std::string owned = std::move(*source);
        CopyReleasing(buffer.get(), owned);
    } else if (newLength > 0) {
        std::memcpy(buffer.get(), text.data(), newLength);
    }

    FBuf = std::move(buffer);
    FBufSize = size;
    FGapStart = newLength;
    FGapEnd = size;
    FStarts32.swap(starts32);
    FStarts64.swap(starts64);
    FStartsGap0 = gap0;
    FStartsGap1 = gap1;
    FUndo = TUndoRecord{};
    FRun = TRun::None;
    FCaret = FAnchor = 0;
    Notify(0, length, newLength);
    return true;
}

bool TextBuffer::SetText(std::string_view text)
{
    if (const void* zero = std::memchr(text.data(), '\0', text.size()))
        text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
    return InstallText(text, nullptr);
}

bool TextBuffer::SetText(std::string&& text)
{
    if (const void* zero = std::memchr(text.data(), '\0', text.size()))
        text.resize(static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
    return InstallText(text, &text);
}

bool TextBuffer::HoldsText(std::string_view text) const
{
    if (text.size() != Length())
        return false;
    const Pieces all = All();
    return text.substr(0, all.First.size()) == all.First && text.substr(all.First.size()) == all.Second;
}

// Puts the block's bytes in place of the whole text by making the block the gap
// buffer's storage. Everything that can fail happens before the first member
// changes, so a failure leaves the buffer as it was.
bool TextBuffer::AdoptText(TextBlock& block)
{
    if (HoldsText(block.View()))
        return false;
    if (block.Size() > FCapacity)
        throw EMemoCapacity();

    TBreakCounts counts = CountBreaks(block.View());
    if (!counts.Normalised()) {
        // As for any other text: a lone CR or LF left by the caller is turned into
        // CR LF here, and the result is judged again. A double-byte text may keep
        // a lone CR or LF that belongs to a character.
        const std::size_t given = block.Size();
        NormalizeLineBreaksInPlace(block, FCodePage);
        if (block.Size() != given) {
            if (HoldsText(block.View()))
                return false;
            if (block.Size() > FCapacity)
                throw EMemoCapacity();
            counts = CountBreaks(block.View());
        }
    }

    std::vector<std::uint32_t> starts32;
    std::vector<std::uint64_t> starts64;
    std::size_t gap0 = 0;
    std::size_t gap1 = 0;
    if (FWideStarts)
        BuildStarts(block.View(), counts.Pairs, starts64, gap0, gap1);
    else
        BuildStarts(block.View(), counts.Pairs, starts32, gap0, gap1);

    // The room after the bytes is the gap. Too little of it would make the first
    // keystroke grow the block; far too much would keep memory nobody asked for.
    const std::size_t newLength = block.Size();
    const std::size_t gap = std::clamp(newLength / SetTextGapShare, MinGap, std::size_t{4} << 20);
    const std::size_t spare = block.Capacity() - newLength;
    if (spare < MinGap)
        block.Reserve(newLength + gap);
    else if (spare > 4 * gap && spare >= (std::size_t{1} << 20))
        block.Shrink(newLength + gap);

    const std::size_t length = Length();
    FBufSize = block.Capacity();
    FBuf.reset(block.Release());
    FGapStart = newLength;
    FGapEnd = FBufSize;
    FStarts32.swap(starts32);
    FStarts64.swap(starts64);
    FStartsGap0 = gap0;
    FStartsGap1 = gap1;
    FUndo = TUndoRecord{};
    FRun = TRun::None;
    FCaret = FAnchor = 0;
    Notify(0, length, newLength);
    return true;
}

bool TextBuffer::SetText(TextBlock&& text)
{
    // Taken over at once, so that every way out of here frees what is not adopted.
    TextBlock block = std::move(text);
    if (!block.Empty()) {
        if (const void* zero = std::memchr(block.Data(), '\0', block.Size()))
            block.SetSize(static_cast<std::size_t>(static_cast<const char*>(zero) - block.Data()));
    }
    return AdoptText(block);
}

// --- Undo ----------------------------------------------------------------------

bool TextBuffer::CanUndo() const { return FUndo.Valid; }

void TextBuffer::ClearUndo()
{
    FUndo = TUndoRecord{};
    FRun = TRun::None;
}

bool TextBuffer::Undo()
{
    if (!FUndo.Valid)
        return false;
    const std::size_t pos = FUndo.Pos;
    const std::size_t take = FUndo.Inserted.size();
    const std::size_t put = FUndo.Removed.size();
    if (pos + take > Length() || !Fits(take, put))
        return false;
    ReplaceRaw(pos, take, FUndo.Removed);
    FUndo.Removed.swap(FUndo.Inserted);
    FRun = TRun::None;
    FAnchor = Snap(pos);
    FCaret = Snap(pos + put);
    Notify(pos, take, put);
    return true;
}

} // namespace core
