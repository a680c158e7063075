// The accessible interface of the editing area. Assistive tools count offsets in
// UTF-16 units of the whole text while the buffer counts bytes of the code page,
// so every call converts by walking the text from its start: correct for any
// text, and paid for only while such a tool is listening.
#include "vcl/MemoAccessible.h"

#include "vcl/Memo.h"
#include "vcl/Strings.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>
#include <climits>

namespace {

// Converts between byte offsets and UTF-16 offsets of a memo's text.
class TOffsets {
public:
    explicit TOffsets(TMemo& memo) : FBuffer(memo.Buffer()), FReader(FBuffer.GetCodePage()) {}

    int UnitsBefore(std::size_t bytePos)
    {
        const std::string_view text = FBuffer.Contiguous(0, FBuffer.Length());
        bytePos = std::min(bytePos, text.size());
        std::size_t pos = 0;
        long units = 0;
        while (pos < bytePos) {
            std::size_t length = 1;
            const char32_t ch = FReader.Read(text.substr(pos), length);
            units += ch >= 0x10000 ? 2 : 1;
            pos += length;
        }
        return static_cast<int>(std::min<long>(units, INT_MAX));
    }

    std::size_t ByteAt(int unit)
    {
        const std::string_view text = FBuffer.Contiguous(0, FBuffer.Length());
        std::size_t pos = 0;
        long units = 0;
        while (pos < text.size() && units < unit) {
            std::size_t length = 1;
            const char32_t ch = FReader.Read(text.substr(pos), length);
            units += ch >= 0x10000 ? 2 : 1;
            pos += length;
        }
        return pos;
    }

private:
    core::TextBuffer& FBuffer;
    core::CharReader FReader;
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
        TOffsets offsets(*Memo());
        const QRect local = Memo()->RectOfPos(offsets.ByteAt(offset));
        if (local.isNull())
            return QRect();
        return QRect(Memo()->mapToGlobal(local.topLeft()), local.size());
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
