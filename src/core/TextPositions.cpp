// Stepping over the characters and words of the editing area's text: one
// character on or back (CR LF is one step), and the word rules of Ctrl+Left,
// Ctrl+Right and the double click, over the text's store.
#include "core/TextBuffer.h"

#include <vector>

namespace core {

namespace {

bool IsWordByte(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' ||
           b >= 0x80;
}

} // namespace

std::size_t TTextBuffer::NextPos(std::size_t pos) const
{
    pos = Snap(pos);
    return pos + CharLenAt(pos);
}

std::size_t TTextBuffer::PrevPos(std::size_t pos) const { return PrevStart(Snap(pos)); }

TTextBuffer::TCharClass TTextBuffer::Classify(std::size_t start, std::size_t len) const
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

std::size_t TTextBuffer::PrevWordStart(std::size_t pos) const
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

std::pair<std::size_t, std::size_t> TTextBuffer::WordAt(std::size_t pos) const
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
