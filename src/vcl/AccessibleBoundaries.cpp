// The pieces of the accessible text, found on the few bytes around the place
// asked about: a character or a word in a window of text around it, a line as
// the row of the wrap layout that holds it.
#include "vcl/AccessibleBoundaries.h"

#include "core/Graphemes.h"
#include "core/TextBuffer.h"
#include "core/WordClasses.h"
#include "vcl/Memo.h"

#include <algorithm>
#include <string>

namespace {

// How far either side of a place a word is looked for. A word longer than this
// (a run of letters over a kilobyte) is cut at the window.
constexpr std::size_t WordWindowBytes = 1024;

// What a cluster is to the word pieces: spaces, tabs and line breaks alike are
// the gap between words.
core::TWordClass PieceClass(core::TWordClass cls)
{
    return cls == core::TWordClass::Break ? core::TWordClass::Space : cls;
}

} // namespace

std::optional<TAccessibleSpan> TAccessibleBoundaries::At(std::size_t pos, QAccessible::TextBoundaryType type) const
{
    if (type == QAccessible::CharBoundary && pos >= FMemo.Buffer().Length())
        return std::nullopt;
    return SpanAt(pos, type);
}

std::optional<TAccessibleSpan> TAccessibleBoundaries::Before(std::size_t pos,
                                                             QAccessible::TextBoundaryType type) const
{
    if (type == QAccessible::NoBoundary || pos == 0)
        return std::nullopt;
    const TAccessibleSpan here = SpanAt(pos, type);
    if (here.From == 0)
        return TAccessibleSpan{0, 0};
    return SpanAt(core::PrevPos(FMemo.Buffer().Store(), here.From), type);
}

std::optional<TAccessibleSpan> TAccessibleBoundaries::After(std::size_t pos, QAccessible::TextBoundaryType type) const
{
    const std::size_t length = FMemo.Buffer().Length();
    if (type == QAccessible::NoBoundary || pos >= length)
        return std::nullopt;
    const TAccessibleSpan here = SpanAt(pos, type);
    if (here.To >= length)
        return std::nullopt;
    return SpanAt(here.To, type);
}

TAccessibleSpan TAccessibleBoundaries::SpanAt(std::size_t pos, QAccessible::TextBoundaryType type) const
{
    const core::TTextBuffer& buffer = FMemo.Buffer();
    switch (type) {
    case QAccessible::CharBoundary: {
        // The cluster the caret steps over.
        const auto [start, end] = core::ClusterAt(buffer.Store(), pos);
        return {start, end};
    }
    case QAccessible::WordBoundary: return WordAt(pos);
    case QAccessible::SentenceBoundary:
    case QAccessible::LineBoundary: {
        const auto [start, end] = FMemo.RowOfPos(pos);
        return {start, WithBreak(end)};
    }
    case QAccessible::ParagraphBoundary: {
        const std::size_t line = buffer.LineOfPos(pos);
        return {buffer.LineStart(line), WithBreak(buffer.LineEnd(line))};
    }
    case QAccessible::NoBoundary: break;
    }
    return {0, buffer.Length()};
}

// A row or line that ends at a CR takes its CR LF with it.
std::size_t TAccessibleBoundaries::WithBreak(std::size_t end) const
{
    const core::TTextBuffer& buffer = FMemo.Buffer();
    if (end < buffer.Length() && buffer.At(end) == '\r')
        return core::NextPos(buffer.Store(), end);
    return end;
}

// The word-start piece that holds pos: it begins where a run of word clusters
// or of punctuation begins (or at the text's start, for a gap before the first
// word) and ends where the next such run begins (or at the text's end), so that
// the pieces tile the text and a word comes with the gap after it. A position
// in a gap belongs to the word before the gap. A cluster has the class of its
// first character, so that a piece never ends inside a character that a
// screen reader reads as one, as Ctrl+Right never stops inside one. The search
// goes no further than WordWindowBytes either way: a longer word or gap is cut
// there. The window is read once, from its start (the clusters can only be
// found going forwards) to the start of the next piece.
TAccessibleSpan TAccessibleBoundaries::WordAt(std::size_t pos) const
{
    const core::TTextBuffer& buffer = FMemo.Buffer();
    const std::size_t length = buffer.Length();
    pos = buffer.Snap(pos);
    const std::size_t low = pos > WordWindowBytes ? buffer.Snap(pos - WordWindowBytes) : 0;
    const std::size_t high = length - pos > WordWindowBytes ? buffer.Snap(pos + WordWindowBytes) : length;
    const std::string bytes = buffer.Substr(low, high - low);
    const std::size_t offset = pos - low;
    constexpr core::TWordClass gap = core::TWordClass::Space;
    // The clusters of the window: where each starts, and its class, up to the
    // first one after pos that begins a piece (or the window's end).
    std::vector<std::uint32_t> starts;
    std::vector<core::TWordClass> classes;
    starts.reserve(offset + 64);
    classes.reserve(offset + 64);
    const core::TCodePage& codePage = buffer.GetCodePage();
    const bool asciiIsPlain = codePage.GetKind() != core::TCodePage::Kind::DoubleByte;
    const core::TCodePointReader reader(codePage);
    core::TGraphemeBreaker breaker;
    // Two ASCII characters never join (apart from CR LF): between them the rule
    // is not asked, and it learns of the last one when something else follows.
    bool previousAscii = false;
    char32_t pendingAscii = 0;
    bool pending = false;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        std::size_t charLength = 1;
        bool clusterStarts;
        if (asciiIsPlain && first < 0x80 && previousAscii && !(first == '\n' && bytes[at - 1] == '\r')) {
            clusterStarts = true;
            pendingAscii = first;
            pending = true;
        } else {
            const char32_t ch = reader.Read(bytes, at, charLength);
            if (pending) {
                breaker.Reset();
                breaker.Next(pendingAscii);
                pending = false;
            }
            clusterStarts = breaker.Next(ch);
            previousAscii = asciiIsPlain && first < 0x80;
        }
        if (clusterStarts) {
            const core::TWordClass cls = PieceClass(core::WordClassOf(first, charLength));
            if (at > offset && cls != gap && classes.back() != cls) {
                // The next piece begins here: nothing after it is needed.
                starts.push_back(static_cast<std::uint32_t>(at));
                break;
            }
            starts.push_back(static_cast<std::uint32_t>(at));
            classes.push_back(cls);
        }
        at += charLength;
    }
    if (starts.size() == classes.size())
        starts.push_back(static_cast<std::uint32_t>(bytes.size()));
    const std::size_t count = classes.size();
    // The cluster that holds pos (count at the end of the text).
    const auto here = static_cast<std::size_t>(
        std::upper_bound(starts.begin(), starts.end(), static_cast<std::uint32_t>(offset)) - starts.begin() - 1);
    // Back to the run that pos is in, or, from a gap, to the run before it.
    std::size_t start = here;
    while (start > 0 && (start >= count || classes[start] == gap))
        --start;
    if (start < count && classes[start] != gap)
        while (start > 0 && classes[start - 1] == classes[start])
            --start;
    // On over the run and the gap after it, to the start of the next run.
    std::size_t end = start;
    if (end < count && classes[end] != gap)
        for (const core::TWordClass cls = classes[end]; end < count && classes[end] == cls;)
            ++end;
    while (end < count && classes[end] == gap)
        ++end;
    return {low + starts[start], low + starts[end]};
}
