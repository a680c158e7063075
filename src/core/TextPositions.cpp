// Stepping over the characters, grapheme clusters and words of the editing
// area's text, over its store (see TextPositions.h).
#include "core/TextPositions.h"

#include "core/Graphemes.h"
#include "core/WordClasses.h"

#include <algorithm>
#include <string>
#include <vector>

namespace core {

std::size_t NextPos(const TTextStore& store, std::size_t pos)
{
    pos = store.Snap(pos);
    return pos + store.CharLenAt(pos);
}

std::size_t PrevPos(const TTextStore& store, std::size_t pos) { return store.PrevStart(store.Snap(pos)); }

// --- Grapheme clusters ------------------------------------------------------------

namespace {

// How far around a position clusters are looked for.
constexpr std::size_t ClusterWindow = 1024;

// pos moved back / on to the nearest cluster stop.
std::size_t ClusterStopAtOrBefore(const TTextStore& store, std::size_t pos)
{
    pos = store.Snap(pos);
    return PlainStop(store, pos) ? pos : ClusterAt(store, pos).first;
}

std::size_t ClusterStopAtOrAfter(const TTextStore& store, std::size_t pos)
{
    pos = store.Snap(pos);
    if (PlainStop(store, pos))
        return pos;
    const auto cluster = ClusterAt(store, pos);
    return cluster.first == pos ? pos : cluster.second;
}

} // namespace

bool PlainStop(const TTextStore& store, std::size_t pos)
{
    if (pos == 0 || pos >= store.Length())
        return true;
    if (store.Kind() == TCodePage::Kind::DoubleByte)
        return false;
    const auto before = static_cast<unsigned char>(store.At(pos - 1));
    const auto after = static_cast<unsigned char>(store.At(pos));
    // Two ASCII characters never join, apart from CR LF.
    return before < 0x80 && after < 0x80 && !(before == '\r' && after == '\n');
}

std::pair<std::size_t, std::size_t> ClusterAt(const TTextStore& store, std::size_t pos)
{
    pos = store.Snap(pos);
    const std::size_t length = store.Length();
    if (pos >= length)
        return {length, length};
    std::size_t from = store.Snap(pos > ClusterWindow ? pos - ClusterWindow : 0);
    // Regional indicators pair off from the first of their run, which may lie far
    // before the window: a window that starts inside a run starts at a pair.
    if (from > 0 && store.RegionalAt(from) && store.OddRegionalBefore(from))
        from += 4;
    const std::size_t to = pos + ClusterWindow < length ? store.Snap(pos + ClusterWindow) : length;
    const std::string window = store.Substr(from, to - from);
    const TClusterSpan span = core::ClusterAround(window, store.GetCodePage(), pos - from);
    return {from + span.Start, std::max(from + span.End, NextPos(store, pos))};
}

std::size_t NextClusterStop(const TTextStore& store, std::size_t pos)
{
    pos = store.Snap(pos);
    const std::size_t next = NextPos(store, pos);
    if (PlainStop(store, next))
        return next;
    return ClusterAt(store, pos).second;
}

std::size_t PrevClusterStop(const TTextStore& store, std::size_t pos)
{
    pos = store.Snap(pos);
    const std::size_t prev = store.PrevStart(pos);
    if (PlainStop(store, prev))
        return prev;
    return ClusterAt(store, prev).first;
}

// --- Words ------------------------------------------------------------------------

namespace {

TWordClass Classify(const TTextStore& store, std::size_t start, std::size_t len)
{
    return WordClassOf(static_cast<unsigned char>(store.At(start)), len);
}

std::size_t SkipForward(const TTextStore& store, std::size_t pos, TWordClass cls)
{
    const std::size_t length = store.Length();
    while (pos < length) {
        const std::size_t len = store.CharLenAt(pos);
        if (Classify(store, pos, len) != cls)
            break;
        pos += len;
    }
    return pos;
}

// Moves back over characters of one class. In a double-byte code page the start of
// a character is only known by counting forward from a byte that is no lead byte,
// so the starts of such a stretch are found once and then walked backwards; that
// keeps a long run of double-byte text linear instead of quadratic.
std::size_t SkipBack(const TTextStore& store, std::size_t pos, TWordClass cls)
{
    std::vector<std::size_t> pending;
    while (pos > 0) {
        std::size_t start;
        if (!pending.empty()) {
            start = pending.back();
            pending.pop_back();
        } else if (store.BreakBefore(pos) || store.Kind() != TCodePage::Kind::DoubleByte) {
            start = store.PrevStart(pos);
        } else {
            std::size_t q = pos - 1;
            while (q > 0 && store.IsLeadByte(static_cast<unsigned char>(store.At(q - 1))))
                --q;
            while (q < pos) {
                pending.push_back(q);
                q += store.CharLenAt(q);
            }
            start = pending.back();
            pending.pop_back();
        }
        if (Classify(store, start, pos - start) != cls)
            break;
        pos = start;
    }
    return pos;
}

// The word rules over characters, before their ends are moved to cluster stops.

std::size_t NextWordStartOfChars(const TTextStore& store, std::size_t pos)
{
    pos = store.Snap(pos);
    const std::size_t length = store.Length();
    if (pos >= length)
        return length;
    const std::size_t len = store.CharLenAt(pos);
    const TWordClass cls = Classify(store, pos, len);
    // A line break is a stop of its own: from the end of a line to the start of the next.
    if (cls == TWordClass::Break)
        return pos + len;
    if (cls != TWordClass::Space)
        pos = SkipForward(store, pos, cls);
    return SkipForward(store, pos, TWordClass::Space);
}

std::size_t PrevWordStartOfChars(const TTextStore& store, std::size_t pos)
{
    pos = store.Snap(pos);
    if (pos == 0)
        return 0;
    // The mirror of the forward rule: from the start of a line to the end of the previous.
    if (store.BreakBefore(pos))
        return pos - 2;
    pos = SkipBack(store, pos, TWordClass::Space);
    if (pos == 0 || store.BreakBefore(pos))
        return pos;
    const std::size_t start = store.PrevStart(pos);
    return SkipBack(store, pos, Classify(store, start, pos - start));
}

std::pair<std::size_t, std::size_t> WordAtOfChars(const TTextStore& store, std::size_t pos)
{
    pos = store.Snap(pos);
    if (pos < store.Length()) {
        const TWordClass cls = Classify(store, pos, store.CharLenAt(pos));
        if (cls != TWordClass::Break)
            return {SkipBack(store, pos, cls), SkipForward(store, pos, cls)};
    }
    // At the end of a line (or of the text) the run that ends here is meant.
    if (pos > 0 && !store.BreakBefore(pos)) {
        const std::size_t start = store.PrevStart(pos);
        return {SkipBack(store, pos, Classify(store, start, pos - start)), pos};
    }
    return {pos, pos};
}

} // namespace

std::size_t NextWordStart(const TTextStore& store, std::size_t pos)
{
    return ClusterStopAtOrAfter(store, NextWordStartOfChars(store, pos));
}

std::size_t PrevWordStart(const TTextStore& store, std::size_t pos)
{
    // A word that ends inside a cluster (punctuation with a mark, a keycap) is
    // taken with the whole cluster.
    return ClusterStopAtOrBefore(store, PrevWordStartOfChars(store, pos));
}

std::pair<std::size_t, std::size_t> WordAt(const TTextStore& store, std::size_t pos)
{
    const auto word = WordAtOfChars(store, pos);
    return {ClusterStopAtOrBefore(store, word.first), ClusterStopAtOrAfter(store, word.second)};
}

} // namespace core
