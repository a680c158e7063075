// The accessible interface of the editing area. Assistive tools count offsets in
// characters of the whole text while the buffer counts bytes of the code page;
// the two are converted through the buffer's index, and everything else works on
// the few bytes around the offset asked about: a character or a word is found in
// a window of text around it, a line is the row of the wrap layout that holds it.
#include "vcl/MemoAccessible.h"

#include "core/TextBuffer.h"
#include "vcl/Memo.h"
#include "vcl/Graphics.h"
#include "vcl/Strings.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// How far either side of an offset a character or a word is looked for. A word
// longer than this (a run of letters over a kilobyte) is cut at the window.
constexpr std::size_t BoundaryWindowBytes = 1024;
// Changes up to this size are reported with all their text; of a bigger one (a
// file loaded, a whole text deleted) the tools get the first this many bytes,
// not megabytes they did not ask for.
constexpr std::size_t MaxEventTextBytes = 1 << 20;

// The last place where a byte offset and its character offset were matched, kept
// while the text before it is unchanged. A screen reader asks about the caret and
// the row around it several times for every key; from a known place nearby the
// answer is a decode of the few bytes between, not another search of the index.
// The memo is held by a guarded pointer: a new memo at a dead one's address must
// not inherit its place.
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

// Converts between byte offsets and character offsets of a memo's text (AT-SPI
// counts characters, code points): near the known place by decoding what lies
// between, elsewhere through the buffer's count of characters per block (a
// search of its index and a walk of one block).
class TOffsets {
public:
    explicit TOffsets(TMemo& memo) : FMemo(memo), FBuffer(memo.Buffer()) {}

    // The characters before pos (a character that pos falls inside counts).
    long CharOf(std::size_t pos) const
    {
        pos = std::min(pos, FBuffer.Length());
        // Only character starts are matched by decoding: the bytes of a character
        // cut in two would decode as bytes of their own.
        if (FBuffer.Snap(pos) != pos)
            return static_cast<long>(FBuffer.ByteToChar(pos));
        if (const TKnownPlace* known = Known()) {
            if (pos >= known->Pos && pos - known->Pos <= NearbyBytes)
                return Remember(pos, known->Chars + CharsBetween(known->Pos, pos));
            if (pos < known->Pos && known->Pos - pos <= NearbyBytes)
                return Remember(pos, known->Chars - CharsBetween(pos, known->Pos));
        }
        return Remember(pos, static_cast<long>(FBuffer.ByteToChar(pos)));
    }

    // The first character start with at least chars characters before it.
    std::size_t ByteOf(long chars) const
    {
        chars = std::max(0L, chars);
        if (const TKnownPlace* known = Known(); known && chars >= known->Chars &&
                                                 static_cast<std::size_t>(chars - known->Chars) <= NearbyBytes / 4) {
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
        } else if (known && chars < known->Chars &&
                   static_cast<std::size_t>(known->Chars - chars) <= NearbyBytes / 4) {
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

    // A change of the text at pos leaves the known place valid when it lies at or
    // before pos; after an edit the buffer's revision has moved on by one.
    static void TextChanged(TMemo& memo, std::size_t pos)
    {
        TKnownPlace& known = KnownPlace();
        if (known.Memo == &memo && known.Revision + 1 == memo.Buffer().Revision() && known.Pos <= pos)
            known.Revision = memo.Buffer().Revision();
        else
            known = TKnownPlace();
    }

private:
    const TKnownPlace* Known() const
    {
        const TKnownPlace& known = KnownPlace();
        if (known.Memo != &FMemo || known.Revision != FBuffer.Revision() || known.Pos > FBuffer.Length())
            return nullptr;
        return &known;
    }

    long Remember(std::size_t pos, long chars) const
    {
        KnownPlace() = {&FMemo, FBuffer.Revision(), pos, chars};
        return chars;
    }

    // The characters of the bytes [from, to), both character starts.
    long CharsBetween(std::size_t from, std::size_t to) const
    {
        if (to <= from)
            return 0;
        CharStarts(FBuffer, from, to, FScratch, FStarts);
        return static_cast<long>(FStarts.size() - 1);
    }

    TMemo& FMemo;
    const core::TTextBuffer& FBuffer;
    mutable std::u16string FScratch;
    mutable std::vector<std::uint32_t> FStarts;
};

// Bytes of the text as the tools see them: undecodable bytes shown as U+FFFD.
QString Shown(const core::TTextBuffer& buffer, std::size_t from, std::size_t to)
{
    if (to <= from)
        return QString();
    return FromCodePage(buffer.Substr(from, to - from), buffer.GetCodePage(), true);
}

// The bytes [pos, pos+length) as an event hands them over: all of them up to
// MaxEventTextBytes, the first MaxEventTextBytes (to a character start) beyond.
QString EventText(const core::TTextBuffer& buffer, std::size_t pos, std::size_t length)
{
    const std::size_t end = length <= MaxEventTextBytes ? pos + length : buffer.Snap(pos + MaxEventTextBytes);
    return Shown(buffer, pos, end);
}

// A piece of the text in bytes.
struct TSpan {
    std::size_t From = 0;
    std::size_t To = 0;
};

// What a character is to word motion: the classes Ctrl+Left and Ctrl+Right stop
// between (see TTextBuffer::NextWordStart). Letters, digits, the underscore and
// every character beyond ASCII are word characters, other printable ASCII is
// punctuation, and spaces, tabs and line breaks are the gaps between words.
enum class TWordClass { Gap, Word, Punct };

// The class of the character whose bytes (of the code page) are given.
TWordClass WordClassOf(std::string_view bytes)
{
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b == ' ' || b == '\t' || b == '\r' || b == '\n')
        return TWordClass::Gap;
    if (bytes.size() >= 2 || b >= 0x80)
        return TWordClass::Word;
    const bool word = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
    return word ? TWordClass::Word : TWordClass::Punct;
}

// The attributes of the whole area (it has one font and one colour), in the
// form Qt's AT-SPI bridge reads: "name:value;" pairs with the names of
// IAccessible2's text attributes, which it turns into AT-SPI's. A value must
// hold neither separator and must not be empty.
QString AreaAttributes(TMemo& memo)
{
    QString result;
    const auto add = [&result](const char* name, QString value) {
        value.remove(QLatin1Char(';')).remove(QLatin1Char(':'));
        value = value.trimmed();
        if (!value.isEmpty())
            result += QLatin1String(name) + QLatin1Char(':') + value + QLatin1Char(';');
    };
    const auto rgb = [](const QColor& color) {
        return QStringLiteral("rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
    };
    TFont& font = *memo.Font();
    add("font-family", QString::fromStdString(font.Name()));
    if (const int points = std::abs(font.Size()); points > 0)
        add("font-size", QString::number(points) + QLatin1String("pt"));
    if (font.Style() & fsBold)
        add("font-weight", QStringLiteral("700"));
    if (font.Style() & fsItalic)
        add("font-style", QStringLiteral("italic"));
    if (font.Style() & fsUnderline)
        add("text-underline-type", QStringLiteral("single"));
    add("color", rgb(ColorToQColor(font.Color(), memo.palette())));
    add("background-color", rgb(ColorToQColor(memo.Color(), memo.palette())));
    return result;
}

class TMemoAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit TMemoAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}

    TMemo* Memo() const { return static_cast<TMemo*>(widget()); }
    const core::TTextBuffer& Buffer() const { return Memo()->Buffer(); }
    TOffsets Offsets() const { return TOffsets(*Memo()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        result.editable = true;
        result.multiLine = true;
        result.selectableText = true;
        return result;
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return Shown(Buffer(), 0, Buffer().Length());
        const QString own = QAccessibleWidget::text(type);
        // A screen reader announces the area by its name and its role. The
        // window's caption names the program, not the area, and the component's
        // name is the programmer's: the area is simply the text being edited.
        if (type == QAccessible::Name && own.isEmpty())
            return QStringLiteral("Text editor");
        return own;
    }

    // --- QAccessibleTextInterface ---
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const core::TTextBuffer& buffer = Buffer();
        if (selectionIndex != 0 || buffer.SelLength() == 0)
            return;
        *startOffset = Clamp(Offsets().CharOf(buffer.SelStart()));
        *endOffset = Clamp(Offsets().CharOf(buffer.SelStart() + buffer.SelLength()));
    }
    int selectionCount() const override { return Buffer().SelLength() > 0 ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (HeldBehindPaste([selectionIndex](TMemoAccessible& again) { again.removeSelection(selectionIndex); }))
            return;
        if (selectionIndex == 0)
            Memo()->SetSelLength(0);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (HeldBehindPaste([=](TMemoAccessible& again) { again.setSelection(selectionIndex, startOffset, endOffset); }))
            return;
        if (selectionIndex != 0)
            return;
        const std::size_t start = ByteAt(std::min(startOffset, endOffset));
        const std::size_t end = ByteAt(std::max(startOffset, endOffset));
        Memo()->SetSelStart(static_cast<int>(start));
        Memo()->SetSelLength(static_cast<int>(end - start));
    }
    int cursorPosition() const override { return Clamp(Offsets().CharOf(Buffer().Caret())); }
    void setCursorPosition(int position) override
    {
        if (HeldBehindPaste([position](TMemoAccessible& again) { again.setCursorPosition(position); }))
            return;
        Memo()->SetSelStart(static_cast<int>(ByteAt(position)));
    }
    QString text(int startOffset, int endOffset) const override
    {
        if (endOffset == -1)
            endOffset = characterCount();
        if (endOffset <= startOffset)
            return QString();
        return Shown(Buffer(), ByteAt(startOffset), ByteAt(endOffset));
    }
    int characterCount() const override { return Clamp(Offsets().CharOf(Buffer().Length())); }

    QRect characterRect(int offset) const override
    {
        const core::TTextBuffer& buffer = Buffer();
        const std::size_t pos = ByteAt(offset);
        const QRect here = Memo()->RectOfPos(pos);
        if (here.isNull())
            return QRect();
        // The box spans from the character's caret place to the next one's when
        // both are on the same row; the last character of a row (or the line
        // break) gets the width the font gives it.
        int left = here.left();
        int width = 0;
        if (pos < buffer.Length()) {
            const std::size_t next = buffer.NextPos(pos);
            const QRect there = Memo()->RectOfPos(next);
            if (!there.isNull() && there.top() == here.top() && there.left() != here.left()) {
                left = std::min(here.left(), there.left());
                width = std::abs(there.left() - here.left());
            } else {
                const QString ch = Shown(buffer, pos, next);
                const bool lineBreak = ch.startsWith(QLatin1Char('\r'));
                const QFontMetricsF metrics(Memo()->font());
                width = static_cast<int>(std::ceil(lineBreak ? metrics.horizontalAdvance(QLatin1Char(' '))
                                                             : metrics.horizontalAdvance(ch)));
            }
        } else {
            width = static_cast<int>(std::ceil(QFontMetricsF(Memo()->font()).horizontalAdvance(QLatin1Char(' '))));
        }
        width = std::max(width, 2);
        return QRect(Memo()->mapToGlobal(QPoint(left, here.top())), QSize(width, here.height()));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = Memo()->mapFromGlobal(point);
        if (!Memo()->TextRect().contains(local))
            return -1;
        return Clamp(Offsets().CharOf(Memo()->PositionAt(local)));
    }
    void scrollToSubstring(int /*startIndex*/, int /*endIndex*/) override
    {
        // The view follows the caret; a tool that wants a place shown moves the caret there.
    }
    // One run of attributes for each line, its line break included, so that the
    // runs cover the text without a gap: the area has a single font and colour,
    // and a tool that reads a line run by run gets all of it. Offset -1 or the
    // end of the text is the last line.
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        const core::TTextBuffer& buffer = Buffer();
        const std::size_t pos = offset == -1 ? buffer.Length() : ByteAt(offset);
        if (offset < -1 || (offset >= 0 && pos == buffer.Length() && offset > characterCount())) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        const std::size_t line = buffer.LineOfPos(pos);
        const std::size_t to = line + 1 < buffer.LineCount() ? buffer.LineStart(line + 1) : buffer.Length();
        *startOffset = Clamp(Offsets().CharOf(buffer.LineStart(line)));
        *endOffset = Clamp(Offsets().CharOf(to));
        return AreaAttributes(*Memo());
    }

    // The piece at, before and after an offset, for every kind of boundary: a
    // character (a whole grapheme cluster), a word as AT-SPI's word-start unit
    // has it (from the start of a word to the start of the next, the gap after
    // it included; Qt's bridge asks for that unit by WordBoundary), a line (the
    // row of the wrap layout, with the line break after the last row of a line),
    // a sentence (taken as a line), a paragraph (a logical line) and the whole
    // text. Offset -1 stands for the end of the text, -2 for the caret.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override
    {
        *startOffset = *endOffset = -1;
        const core::TTextBuffer& buffer = Buffer();
        const std::size_t pos = ResolveOffset(offset);
        if (type == QAccessible::CharBoundary && pos >= buffer.Length())
            return QString();
        return Report(SpanAt(pos, type), startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override
    {
        *startOffset = *endOffset = -1;
        if (type == QAccessible::NoBoundary)
            return QString();
        const std::size_t pos = ResolveOffset(offset);
        if (pos == 0)
            return QString();
        const TSpan here = SpanAt(pos, type);
        if (here.From == 0) {   // nothing before the first piece: an empty one at 0
            *startOffset = *endOffset = 0;
            return QString();
        }
        return Report(SpanAt(Buffer().PrevPos(here.From), type), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override
    {
        *startOffset = *endOffset = -1;
        if (type == QAccessible::NoBoundary)
            return QString();
        const core::TTextBuffer& buffer = Buffer();
        const std::size_t pos = ResolveOffset(offset);
        if (pos >= buffer.Length())
            return QString();
        const TSpan here = SpanAt(pos, type);
        if (here.To >= buffer.Length())
            return QString();
        return Report(SpanAt(here.To, type), startOffset, endOffset);
    }

    // --- QAccessibleEditableTextInterface ---
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        if (HeldBehindPaste([=](TMemoAccessible& again) { again.replaceText(startOffset, endOffset, text); }))
            return;
        setSelection(0, startOffset, endOffset);
        Memo()->SetSelText(ForeignToCodePage(text, Buffer().GetCodePage()));
    }

private:
    // An assistive tool's edit while a paste waits acts after the paste, in its
    // place among the keys and clicks that wait too, on the text as it is then.
    template <class TEdit>
    bool HeldBehindPaste(TEdit edit)
    {
        QPointer<TMemo> memo(Memo());
        return Memo()->HoldWhilePasting([memo, edit] {
            QAccessibleInterface* face = memo ? QAccessible::queryAccessibleInterface(memo.data()) : nullptr;
            if (auto* again = dynamic_cast<TMemoAccessible*>(face))
                edit(*again);
        });
    }

    static int Clamp(long chars) { return static_cast<int>(std::clamp<long>(chars, 0, INT_MAX)); }

    std::size_t ByteAt(int offset) const { return Offsets().ByteOf(std::max(offset, 0)); }

    std::size_t ResolveOffset(int offset) const
    {
        if (offset == -1)
            return Buffer().Length();
        if (offset == -2)
            return Buffer().Caret();
        return ByteAt(offset);
    }

    QString Report(const TSpan& span, int* startOffset, int* endOffset) const
    {
        const TOffsets offsets = Offsets();
        *startOffset = Clamp(offsets.CharOf(span.From));
        *endOffset = Clamp(offsets.CharOf(span.To));
        return Shown(Buffer(), span.From, span.To);
    }

    TSpan SpanAt(std::size_t pos, QAccessible::TextBoundaryType type) const
    {
        const core::TTextBuffer& buffer = Buffer();
        switch (type) {
        case QAccessible::CharBoundary: return GraphemeSpan(pos);
        case QAccessible::WordBoundary: return WordSpan(pos);
        case QAccessible::SentenceBoundary:
        case QAccessible::LineBoundary: {
            const auto [start, end] = Memo()->RowOfPos(pos);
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
    std::size_t WithBreak(std::size_t end) const
    {
        const core::TTextBuffer& buffer = Buffer();
        if (end < buffer.Length() && buffer.At(end) == '\r')
            return buffer.NextPos(end);
        return end;
    }

    // The word-start piece that holds pos: it begins where a run of word
    // characters or of punctuation begins (or at the text's start, for a gap
    // before the first word) and ends where the next such run begins (or at the
    // text's end), so that the pieces tile the text and a word comes with the
    // gap after it. A position in a gap belongs to the word before the gap. The
    // search goes no further than BoundaryWindowBytes either way (the window is
    // decoded once): a longer word or gap is cut there.
    TSpan WordSpan(std::size_t pos) const
    {
        const core::TTextBuffer& buffer = Buffer();
        const std::size_t length = buffer.Length();
        pos = buffer.Snap(pos);
        const std::size_t low = pos > BoundaryWindowBytes ? buffer.Snap(pos - BoundaryWindowBytes) : 0;
        const std::size_t high = length - pos > BoundaryWindowBytes ? buffer.Snap(pos + BoundaryWindowBytes) : length;
        const std::string bytes = buffer.Substr(low, high - low);
        std::u16string units;
        std::vector<std::uint32_t> offsets, starts;
        buffer.GetCodePage().Decode(bytes, units, &offsets);
        for (std::size_t i = 0; i + 1 < offsets.size(); ++i)
            if (starts.empty() || offsets[i] != starts.back())
                starts.push_back(offsets[i]);
        starts.push_back(static_cast<std::uint32_t>(bytes.size()));
        const std::size_t count = starts.size() - 1;
        std::vector<TWordClass> classes(count);
        for (std::size_t k = 0; k < count; ++k)
            classes[k] = WordClassOf(std::string_view(bytes).substr(starts[k], starts[k + 1] - starts[k]));
        const auto here = static_cast<std::size_t>(
            std::lower_bound(starts.begin(), starts.end(), static_cast<std::uint32_t>(pos - low)) - starts.begin());
        // Back to the run that pos is in, or, from a gap, to the run before it.
        std::size_t start = here;
        while (start > 0 && (start >= count || classes[start] == TWordClass::Gap))
            --start;
        if (start < count && classes[start] != TWordClass::Gap)
            while (start > 0 && classes[start - 1] == classes[start])
                --start;
        // On over the run and the gap after it, to the start of the next run.
        std::size_t end = start;
        if (end < count && classes[end] != TWordClass::Gap)
            for (const TWordClass cls = classes[end]; end < count && classes[end] == cls;)
                ++end;
        while (end < count && classes[end] == TWordClass::Gap)
            ++end;
        return {low + starts[start], low + starts[end]};
    }

    // The grapheme cluster that holds pos, as Qt's boundary finder cuts the
    // text in a window around it.
    TSpan GraphemeSpan(std::size_t pos) const
    {
        const core::TTextBuffer& buffer = Buffer();
        const std::size_t length = buffer.Length();
        pos = buffer.Snap(pos);
        const std::size_t from = pos > BoundaryWindowBytes ? buffer.Snap(pos - BoundaryWindowBytes) : 0;
        const std::size_t to = length - pos > BoundaryWindowBytes ? buffer.Snap(pos + BoundaryWindowBytes) : length;
        std::u16string units;
        std::vector<std::uint32_t> offsets;
        buffer.GetCodePage().Decode(buffer.Substr(from, to - from), units, &offsets);
        const auto size = static_cast<qsizetype>(units.size());
        const auto here = static_cast<qsizetype>(
            std::lower_bound(offsets.begin(), offsets.end() - 1, static_cast<std::uint32_t>(pos - from)) -
            offsets.begin());
        if (here >= size)
            return {pos, pos};
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, reinterpret_cast<const QChar*>(units.data()),
                                   size);
        finder.setPosition(here);
        const qsizetype start = finder.isAtBoundary() ? here : std::max<qsizetype>(finder.toPreviousBoundary(), 0);
        finder.setPosition(here);
        qsizetype end = finder.toNextBoundary();
        if (end < 0 || end > size)
            end = size;
        return {from + offsets[static_cast<std::size_t>(start)], from + offsets[static_cast<std::size_t>(end)]};
    }
};

QAccessibleInterface* MemoFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("TMemo") && object && object->isWidgetType())
        return new TMemoAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// The text about to be removed by the change under way (cut as an event hands
// it over), kept from the first half of the notification to the second.
struct TPendingChange {
    QPointer<TMemo> Memo;
    std::size_t Pos = 0;
    std::size_t Removed = 0;
    QString RemovedText;
};

TPendingChange& Pending()
{
    static TPendingChange pending;
    return pending;
}

// The selection each memo had when the tools last heard of it, in bytes: a
// change of it is told whether or not the caret moved with it.
struct TSelectionSeen {
    QPointer<TMemo> Memo;
    std::size_t Start = 0;
    std::size_t End = 0;
};

std::vector<TSelectionSeen>& SelectionsSeen()
{
    static std::vector<TSelectionSeen> seen;
    return seen;
}

} // namespace

void InstallMemoAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(MemoFactory);
        return true;
    }();
    (void)installed;
}

void NotifyAccessibleCaret(TMemo* memo)
{
    if (!QAccessible::isActive())
        return;
    const core::TTextBuffer& buffer = memo->Buffer();
    QAccessibleTextCursorEvent event(memo, static_cast<int>(std::min<long>(TOffsets(*memo).CharOf(buffer.Caret()), INT_MAX)));
    QAccessible::updateAccessibility(&event);
}

void NotifyAccessibleSelection(TMemo* memo)
{
    const core::TTextBuffer& buffer = memo->Buffer();
    const std::size_t start = buffer.SelStart();
    const std::size_t end = start + buffer.SelLength();
    std::vector<TSelectionSeen>& seen = SelectionsSeen();
    std::erase_if(seen, [](const TSelectionSeen& entry) { return entry.Memo.isNull(); });
    auto entry = std::find_if(seen.begin(), seen.end(), [memo](const TSelectionSeen& e) { return e.Memo == memo; });
    if (entry == seen.end())
        entry = seen.insert(seen.end(), TSelectionSeen{memo, start, start});
    // One empty selection is as good as another: the caret's move tells where.
    const bool changed = (entry->Start != start || entry->End != end) && (entry->Start != entry->End || start != end);
    entry->Start = start;
    entry->End = end;
    if (!changed || !QAccessible::isActive())
        return;
    const TOffsets offsets(*memo);
    const int from = static_cast<int>(std::min<long>(offsets.CharOf(start), INT_MAX));
    const int to = start == end ? from : static_cast<int>(std::min<long>(offsets.CharOf(end), INT_MAX));
    QAccessibleTextSelectionEvent event(memo, from, to);
    QAccessible::updateAccessibility(&event);
}

void NotifyAccessibleTextChanging(TMemo* memo, std::size_t pos, std::size_t removed)
{
    TPendingChange& pending = Pending();
    pending = TPendingChange();
    if (!QAccessible::isActive())
        return;
    pending.Memo = memo;
    pending.Pos = pos;
    pending.Removed = removed;
    pending.RemovedText = EventText(memo->Buffer(), pos, removed);
}

void NotifyAccessibleTextChanged(TMemo* memo, std::size_t pos, std::size_t removed, std::size_t inserted)
{
    TOffsets::TextChanged(*memo, pos);
    TPendingChange pending = std::move(Pending());
    Pending() = TPendingChange();
    if (!QAccessible::isActive())
        return;
    // A change whose first half went unheard (the tools arrived in between) is
    // announced as new content to be read again: what it removed is unknown.
    if (pending.Memo != memo || pending.Pos != pos || pending.Removed != removed) {
        QAccessibleEvent event(memo, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
        return;
    }
    // Every change is told with its text, a large one with the first part of
    // it: a screen reader needs the place and what happened there, not all of
    // a file that was loaded or deleted.
    const int position = static_cast<int>(std::min<long>(TOffsets(*memo).CharOf(pos), INT_MAX));
    const QString insertedText = EventText(memo->Buffer(), pos, inserted);
    if (removed == 0) {
        QAccessibleTextInsertEvent event(memo, position, insertedText);
        QAccessible::updateAccessibility(&event);
    } else if (inserted == 0) {
        QAccessibleTextRemoveEvent event(memo, position, pending.RemovedText);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(memo, position, pending.RemovedText, insertedText);
        QAccessible::updateAccessibility(&event);
    }
}
