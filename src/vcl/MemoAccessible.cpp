// The accessible interface of the editing area. Assistive tools count offsets in
// UTF-16 units of the whole text while the buffer counts bytes of the code page;
// the buffer converts between the two with its count of characters per block.
#include "vcl/MemoAccessible.h"

#include "vcl/Memo.h"
#include "vcl/Strings.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>
#include <climits>

namespace {

// Converts between byte offsets and UTF-16 offsets of a memo's text through the
// buffer's count of characters per block.
class TOffsets {
public:
    explicit TOffsets(TMemo& memo) : FBuffer(memo.Buffer()) {}

    int UnitsBefore(std::size_t bytePos) const
    {
        return static_cast<int>(std::min<std::size_t>(FBuffer.ByteToChar(bytePos), INT_MAX));
    }

    std::size_t ByteAt(int unit) const { return FBuffer.CharToByte(static_cast<std::size_t>(std::max(unit, 0))); }

private:
    const core::TextBuffer& FBuffer;
};

class TMemoAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit TMemoAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}

    TMemo* Memo() const { return static_cast<TMemo*>(widget()); }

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
            return FromCodePage(Memo()->Text(), Memo()->Buffer().GetCodePage(), true);
        if (type == QAccessible::Name) {
            // A name the program gave wins; otherwise the area says what it is.
            const QString name = QAccessibleWidget::text(type);
            return name.isEmpty() ? QStringLiteral("Text") : name;
        }
        return QAccessibleWidget::text(type);
    }

    // --- QAccessibleTextInterface ---
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const core::TextBuffer& buffer = Memo()->Buffer();
        if (selectionIndex != 0 || buffer.SelLength() == 0)
            return;
        TOffsets offsets(*Memo());
        *startOffset = offsets.UnitsBefore(buffer.SelStart());
        *endOffset = offsets.UnitsBefore(buffer.SelStart() + buffer.SelLength());
    }
    int selectionCount() const override { return Memo()->Buffer().SelLength() > 0 ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            Memo()->SetSelLength(0);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        TOffsets offsets(*Memo());
        const std::size_t start = offsets.ByteAt(std::min(startOffset, endOffset));
        const std::size_t end = offsets.ByteAt(std::max(startOffset, endOffset));
        Memo()->SetSelStart(static_cast<int>(start));
        Memo()->SetSelLength(static_cast<int>(end - start));
    }
    int cursorPosition() const override
    {
        TOffsets offsets(*Memo());
        return offsets.UnitsBefore(Memo()->Buffer().Caret());
    }
    void setCursorPosition(int position) override
    {
        TOffsets offsets(*Memo());
        Memo()->SetSelStart(static_cast<int>(offsets.ByteAt(position)));
    }
    QString text(int startOffset, int endOffset) const override
    {
        TOffsets offsets(*Memo());
        const std::size_t start = offsets.ByteAt(std::max(0, startOffset));
        const std::size_t end = offsets.ByteAt(std::max(startOffset, endOffset));
        return FromCodePage(Memo()->Buffer().Substr(start, end - start), Memo()->Buffer().GetCodePage(), true);
    }
    int characterCount() const override
    {
        TOffsets offsets(*Memo());
        return offsets.UnitsBefore(Memo()->Buffer().Length());
    }
    QRect characterRect(int offset) const override
    {
        // The box between the caret places before and after the character, as
        // the row lays it out (either way round for right-to-left text).
        TOffsets offsets(*Memo());
        const core::TextBuffer& buffer = Memo()->Buffer();
        const std::size_t pos = offsets.ByteAt(offset);
        const QRect before = Memo()->RectOfPos(pos);
        if (before.isNull())
            return QRect();
        QRect box = before;
        const std::size_t next = buffer.NextPos(pos);
        const QRect after = next > pos ? Memo()->RectOfPos(next) : QRect();
        // On the same row, the character spans the two caret places; at a row's
        // end (or the text's) it is given the width of an average letter.
        if (!after.isNull() && after.top() == before.top() && after.left() != before.left()) {
            box.setLeft(std::min(before.left(), after.left()));
            box.setRight(std::max(before.left(), after.left()) - 1);
        } else {
            box.setWidth(std::max(1, Memo()->fontMetrics().averageCharWidth()));
        }
        return QRect(Memo()->mapToGlobal(box.topLeft()), box.size());
    }
    // The boundaries of the piece of text of a kind around a byte position.
    std::pair<std::size_t, std::size_t> PieceAt(std::size_t pos, QAccessible::TextBoundaryType type) const
    {
        const core::TextBuffer& buffer = Memo()->Buffer();
        switch (type) {
        case QAccessible::CharBoundary: return {pos, buffer.NextPos(pos)};
        case QAccessible::WordBoundary: return buffer.WordAt(pos);
        case QAccessible::LineBoundary: return Memo()->RowAround(pos);
        case QAccessible::NoBoundary: return {0, buffer.Length()};
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary:
        default: {
            const std::size_t line = buffer.LineOfPos(pos);
            const std::size_t end = buffer.LineEnd(line);
            return {buffer.LineStart(line), end < buffer.Length() ? end + 2 : end};
        }
        }
    }
    QString Piece(std::pair<std::size_t, std::size_t> piece, int* startOffset, int* endOffset) const
    {
        TOffsets offsets(*Memo());
        *startOffset = offsets.UnitsBefore(piece.first);
        *endOffset = offsets.UnitsBefore(piece.second);
        const core::TextBuffer& buffer = Memo()->Buffer();
        return FromCodePage(buffer.Substr(piece.first, piece.second - piece.first), buffer.GetCodePage(), true);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const override
    {
        TOffsets offsets(*Memo());
        return Piece(PieceAt(offsets.ByteAt(offset), type), startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override
    {
        TOffsets offsets(*Memo());
        const auto here = PieceAt(offsets.ByteAt(offset), type);
        if (here.first == 0 || type == QAccessible::NoBoundary) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return Piece(PieceAt(Memo()->Buffer().PrevPos(here.first), type), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override
    {
        TOffsets offsets(*Memo());
        const auto here = PieceAt(offsets.ByteAt(offset), type);
        if (here.second >= Memo()->Buffer().Length() || type == QAccessible::NoBoundary) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return Piece(PieceAt(here.second, type), startOffset, endOffset);
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const std::size_t pos = Memo()->PositionAt(Memo()->mapFromGlobal(point));
        TOffsets offsets(*Memo());
        return offsets.UnitsBefore(pos);
    }
    void scrollToSubstring(int /*startIndex*/, int /*endIndex*/) override
    {
        // The view follows the caret; a tool that wants a place shown moves the caret there.
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

    // --- QAccessibleEditableTextInterface ---
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        setSelection(0, startOffset, endOffset);
        Memo()->SetSelText(ToCodePage(text, Memo()->Buffer().GetCodePage()));
    }
};

QAccessibleInterface* MemoFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("TMemo") && object && object->isWidgetType())
        return new TMemoAccessible(static_cast<QWidget*>(object));
    return nullptr;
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
    TOffsets offsets(*memo);
    QAccessibleTextCursorEvent event(memo, offsets.UnitsBefore(memo->Buffer().Caret()));
    QAccessible::updateAccessibility(&event);
}

void NotifyAccessibleTextChanged(TMemo* memo, std::size_t pos, std::size_t removed, std::size_t inserted,
                                 const std::string* removedText)
{
    if (!QAccessible::isActive())
        return;
    // A whole new text is not worth copying into an event; the caret event that
    // follows every change still tells where the caret is.
    constexpr std::size_t Largest = 1 << 20;
    if (inserted > Largest || removed > Largest || (removed > 0 && !removedText))
        return;
    TOffsets offsets(*memo);
    const int at = offsets.UnitsBefore(pos);
    const core::TextBuffer& buffer = memo->Buffer();
    const QString text = FromCodePage(buffer.Substr(pos, inserted), buffer.GetCodePage(), true);
    const QString gone = removed > 0 ? FromCodePage(*removedText, buffer.GetCodePage(), true) : QString();
    if (gone.isEmpty()) {
        if (text.isEmpty())
            return;
        QAccessibleTextInsertEvent event(memo, at, text);
        QAccessible::updateAccessibility(&event);
    } else if (text.isEmpty()) {
        QAccessibleTextRemoveEvent event(memo, at, gone);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(memo, at, gone, text);
        QAccessible::updateAccessibility(&event);
    }
}

bool AccessibilityListening()
{
    return QAccessible::isActive();
}
