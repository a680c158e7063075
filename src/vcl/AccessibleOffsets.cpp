// The conversion between the characters that assistive tools count and the
// bytes of the buffer. A screen reader asks about the caret and the row around
// it several times for every key; from a place matched nearby the answer is a
// decode of the few bytes between, not another search of the buffer's index.
#include "vcl/AccessibleOffsets.h"

#include "core/TextBuffer.h"
#include "vcl/Memo.h"
#include "vcl/Strings.h"

#include <QPointer>

#include <algorithm>
#include <climits>

namespace {

// The last place where a byte offset and its character offset were matched, kept
// while the text before it is unchanged. The memo is held by a guarded pointer:
// a new memo at a dead one's address must not inherit its place.
struct TKnownPlace {
    QPointer<TMemo> Memo;
    std::uint64_t Revision = 0;
    std::size_t Pos = 0;
    long Chars = 0;
};

TKnownPlace& KnownPlace()
{
    static TKnownPlace place;
    return place;
}

// How far from the known place a conversion decodes the bytes between.
constexpr std::size_t NearbyBytes = 4096;

// The known place, when it belongs to this memo's text as it is now.
const TKnownPlace* Known(TMemo& memo, const core::TTextBuffer& buffer)
{
    const TKnownPlace& known = KnownPlace();
    if (known.Memo != &memo || known.Revision != buffer.Revision() || known.Pos > buffer.Length())
        return nullptr;
    return &known;
}

// The characters of the bytes [from, to) as the code page decodes them (both
// character starts): the offset of each character's first byte from from, then
// to - from. A character is what the buffer's index counts: a character of the
// code page, a byte that is none, a CR, an LF.
void CharStarts(const core::TTextBuffer& buffer, std::size_t from, std::size_t to, std::u16string& scratch,
                std::vector<std::uint32_t>& starts)
{
    starts.clear();
    if (to > from) {
        std::vector<std::uint32_t> offsets;
        scratch.clear();
        buffer.GetCodePage().Decode(buffer.Substr(from, to - from), scratch, &offsets);
        // Both units of a pair, or all units of a character that decodes to
        // more than one, carry the offset of the character they belong to.
        for (std::size_t i = 0; i + 1 < offsets.size(); ++i)
            if (starts.empty() || offsets[i] != starts.back())
                starts.push_back(offsets[i]);
    }
    starts.push_back(static_cast<std::uint32_t>(to - from));
}

} // namespace

TAccessibleOffsets::TAccessibleOffsets(TMemo& memo) : FMemo(memo), FBuffer(memo.Buffer()) {}

long TAccessibleOffsets::CharOf(std::size_t pos) const
{
    pos = std::min(pos, FBuffer.Length());
    // Only character starts are matched by decoding: the bytes of a character
    // cut in two would decode as bytes of their own.
    if (FBuffer.Snap(pos) != pos)
        return static_cast<long>(FBuffer.ByteToChar(pos));
    if (const TKnownPlace* known = Known(FMemo, FBuffer)) {
        if (pos >= known->Pos && pos - known->Pos <= NearbyBytes)
            return Remember(pos, known->Chars + CharsBetween(known->Pos, pos));
        if (pos < known->Pos && known->Pos - pos <= NearbyBytes)
            return Remember(pos, known->Chars - CharsBetween(pos, known->Pos));
    }
    return Remember(pos, static_cast<long>(FBuffer.ByteToChar(pos)));
}

std::size_t TAccessibleOffsets::ByteOf(long chars) const
{
    chars = std::max(0L, chars);
    const TKnownPlace* known = Known(FMemo, FBuffer);
    if (known && chars >= known->Chars && static_cast<std::size_t>(chars - known->Chars) <= NearbyBytes / 4) {
        // Each character takes at most four bytes of the code page.
        const std::size_t length = FBuffer.Length();
        const std::size_t want = static_cast<std::size_t>(chars - known->Chars) * 4 + 4;
        const std::size_t to = length - known->Pos <= want ? length : FBuffer.Snap(known->Pos + want);
        CharStarts(FBuffer, known->Pos, to, FScratch, FStarts);
        auto index = static_cast<std::size_t>(chars - known->Chars);
        if (index < FStarts.size() || to == length) {
            index = std::min(index, FStarts.size() - 1);
            const std::size_t pos = known->Pos + FStarts[index];
            Remember(pos, known->Chars + static_cast<long>(index));
            return pos;
        }
    } else if (known && chars < known->Chars && static_cast<std::size_t>(known->Chars - chars) <= NearbyBytes / 4) {
        // Back from the known place: the bytes before it hold at least as many
        // characters as asked for once they are four times as many.
        const std::size_t want = static_cast<std::size_t>(known->Chars - chars) * 4 + 4;
        const std::size_t from = known->Pos <= want ? 0 : FBuffer.Snap(known->Pos - want);
        CharStarts(FBuffer, from, known->Pos, FScratch, FStarts);
        const std::size_t back = static_cast<std::size_t>(known->Chars - chars);
        const std::size_t count = FStarts.size() - 1;
        if (back <= count) {
            const std::size_t pos = from + FStarts[count - back];
            Remember(pos, chars);
            return pos;
        }
    }
    const std::size_t pos = FBuffer.CharToByte(static_cast<std::size_t>(chars));
    Remember(pos, static_cast<long>(FBuffer.ByteToChar(pos)));
    return pos;
}

int TAccessibleOffsets::OffsetOf(std::size_t pos) const
{
    return static_cast<int>(std::clamp<long>(CharOf(pos), 0, INT_MAX));
}

void TAccessibleOffsets::TextChanged(TMemo& memo, std::size_t pos)
{
    TKnownPlace& known = KnownPlace();
    if (known.Memo == &memo && known.Revision + 1 == memo.Buffer().Revision() && known.Pos <= pos)
        known.Revision = memo.Buffer().Revision();
    else
        known = TKnownPlace();
}

long TAccessibleOffsets::Remember(std::size_t pos, long chars) const
{
    KnownPlace() = {&FMemo, FBuffer.Revision(), pos, chars};
    return chars;
}

long TAccessibleOffsets::CharsBetween(std::size_t from, std::size_t to) const
{
    if (to <= from)
        return 0;
    CharStarts(FBuffer, from, to, FScratch, FStarts);
    return static_cast<long>(FStarts.size() - 1);
}

QString AccessibleText(const core::TTextBuffer& buffer, std::size_t from, std::size_t to)
{
    if (to <= from)
        return QString();
    return FromCodePage(buffer.Substr(from, to - from), buffer.GetCodePage(), true);
}
