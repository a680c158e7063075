// Stepping over the characters, grapheme clusters and words of the editing
// area's text: one character on or back (CR LF is one step), one cluster on or
// back by the rule of Graphemes.h, and the word rules of Ctrl+Left, Ctrl+Right and
// the double click, whose ends always fall on cluster stops, over the text's store.
#include "core/TextBuffer.h"

#include "core/Graphemes.h"

#include <algorithm>
#include <string>

#include <vector>

namespace core {

std::size_t TTextBuffer::NextPos(std::size_t pos) const
{
    pos = Snap(pos);
    return pos + CharLenAt(pos);
}

std::size_t TTextBuffer::PrevPos(std::size_t pos) const { return PrevStart(Snap(pos)); }

// --- Grapheme clusters ------------------------------------------------------------

namespace {

// How far around a position clusters are looked for.
constexpr std::size_t ClusterWindow = 1024;

} // namespace

bool TTextBuffer::PlainStop(std::size_t pos) const
{
    if (pos == 0 || pos >= Length())
        return true;
    if (FStore.Kind() == TCodePage::Kind::DoubleByte)
        return false;
    const auto before = static_cast<unsigned char>(At(pos - 1));
    const auto after = static_cast<unsigned char>(At(pos));
    // Two ASCII characters never join, apart from CR LF.
    return before < 0x80 && after < 0x80 && !(before == '\r' && after == '\n');
}

std::pair<std::size_t, std::size_t> TTextBuffer::ClusterAt(std::size_t pos) const
{
    pos = Snap(pos);
    const std::size_t length = Length();
    if (pos >= length)
        return {length, length};
    std::size_t from = Snap(pos > ClusterWindow ? pos - ClusterWindow : 0);
    // Regional indicators pair off from the first of their run, which may lie far
    // before the window: a window that starts inside a run starts at a pair.
    if (from > 0 && FStore.RegionalAt(from) && FStore.OddRegionalBefore(from))
        from += 4;
    const std::size_t to = pos + ClusterWindow < length ? Snap(pos + ClusterWindow) : length;
    const std::string window = Substr(from, to - from);
    const TClusterSpan span = core::ClusterAround(window, GetCodePage(), pos - from);
    return {from + span.Start, std::max(from + span.End, NextPos(pos))};
}

std::size_t TTextBuffer::NextClusterStop(std::size_t pos) const
{
    pos = Snap(pos);
    const std::size_t next = NextPos(pos);
    if (PlainStop(next))
        return next;
    return ClusterAt(pos).second;
}

std::size_t TTextBuffer::PrevClusterStop(std::size_t pos) const
{
    pos = Snap(pos);
    const std::size_t prev = PrevStart(pos);
    if (PlainStop(prev))
        return prev;
    return ClusterAt(prev).first;
}

std::size_t TTextBuffer::ClusterStopAtOrBefore(std::size_t pos) const
{
    pos = Snap(pos);
    return PlainStop(pos) ? pos : ClusterAt(pos).first;
}

std::size_t TTextBuffer::ClusterStopAtOrAfter(std::size_t pos) const
{
    pos = Snap(pos);
    if (PlainStop(pos))
        return pos;
    const auto cluster = ClusterAt(pos);
    return cluster.first == pos ? pos : cluster.second;
}

TTextBuffer::TCharClass TTextBuffer::Classify(std::size_t start, std::size_t len) const
{
    return WordClassOf(static_cast<unsigned char>(At(start)), len);
}

std::size_t TTextBuffer::SkipForward(std::size_t pos, TCharClass cls) const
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
std::size_t TTextBuffer::SkipBack(std::size_t pos, TCharClass cls) const
{
    std::vector<std::size_t> pending;
    while (pos > 0) {
        std::size_t start;
        if (!pending.empty()) {
            start = pending.back();
            pending.pop_back();
        } else if (BreakBefore(pos) || FStore.Kind() != TCodePage::Kind::DoubleByte) {
            start = PrevStart(pos);
        } else {
            std::size_t q = pos - 1;
            while (q > 0 && FStore.IsLeadByte(static_cast<unsigned char>(At(q - 1))))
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

std::size_t TTextBuffer::NextWordStart(std::size_t pos) const
{
    return ClusterStopAtOrAfter(NextWordStartOfChars(pos));
}

std::size_t TTextBuffer::PrevWordStart(std::size_t pos) const
{
    // A word that ends inside a cluster (punctuation with a mark, a keycap) is
    // taken with the whole cluster.
    return ClusterStopAtOrBefore(PrevWordStartOfChars(pos));
}

std::pair<std::size_t, std::size_t> TTextBuffer::WordAt(std::size_t pos) const
{
    const auto word = WordAtOfChars(pos);
    return {ClusterStopAtOrBefore(word.first), ClusterStopAtOrAfter(word.second)};
}

std::size_t TTextBuffer::NextWordStartOfChars(std::size_t pos) const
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

std::size_t TTextBuffer::PrevWordStartOfChars(std::size_t pos) const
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

std::pair<std::size_t, std::size_t> TTextBuffer::WordAtOfChars(std::size_t pos) const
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

} // namespace core
