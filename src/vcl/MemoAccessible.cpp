// The accessible interface of the editing area: it answers Qt's calls for the
// text, the editable text and the area itself, with the offsets converted by
// TAccessibleOffsets and the pieces found by TAccessibleBoundaries; an edit
// asked for by a tool goes through the memo as a key would.
#include "vcl/MemoAccessible.h"

#include "core/TextBuffer.h"
#include "vcl/AccessibleBoundaries.h"
#include "vcl/AccessibleOffsets.h"
#include "vcl/Graphics.h"
#include "vcl/Memo.h"
#include "vcl/Strings.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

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
    TAccessibleOffsets Offsets() const { return TAccessibleOffsets(*Memo()); }
    TAccessibleBoundaries Boundaries() const { return TAccessibleBoundaries(*Memo()); }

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
            return AccessibleText(Buffer(), 0, Buffer().Length());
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
        if (selectionIndex != 0 || Memo()->Selection().Length() == 0)
            return;
        *startOffset = Offsets().OffsetOf(Memo()->Selection().Start());
        *endOffset = Offsets().OffsetOf(Memo()->Selection().Start() + Memo()->Selection().Length());
    }
    int selectionCount() const override { return Memo()->Selection().Length() > 0 ? 1 : 0; }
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
    int cursorPosition() const override { return Offsets().OffsetOf(Memo()->Selection().Caret()); }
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
        return AccessibleText(Buffer(), ByteAt(startOffset), ByteAt(endOffset));
    }
    int characterCount() const override { return Offsets().OffsetOf(Buffer().Length()); }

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
            const std::size_t next = core::NextPos(buffer.Store(), pos);
            const QRect there = Memo()->RectOfPos(next);
            if (!there.isNull() && there.top() == here.top() && there.left() != here.left()) {
                left = std::min(here.left(), there.left());
                width = std::abs(there.left() - here.left());
            } else {
                const QString ch = AccessibleText(buffer, pos, next);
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
        return Offsets().OffsetOf(Memo()->PositionAt(local));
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
        *startOffset = Offsets().OffsetOf(buffer.LineStart(line));
        *endOffset = Offsets().OffsetOf(to);
        return AreaAttributes(*Memo());
    }

    // The piece at, before and after an offset, for every kind of boundary (see
    // TAccessibleBoundaries). Offset -1 stands for the end of the text, -2 for
    // the caret.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override
    {
        return Report(Boundaries().At(ResolveOffset(offset), type), startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override
    {
        return Report(Boundaries().Before(ResolveOffset(offset), type), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override
    {
        return Report(Boundaries().After(ResolveOffset(offset), type), startOffset, endOffset);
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

    std::size_t ByteAt(int offset) const { return Offsets().ByteOf(std::max(offset, 0)); }

    std::size_t ResolveOffset(int offset) const
    {
        if (offset == -1)
            return Buffer().Length();
        if (offset == -2)
            return Memo()->Selection().Caret();
        return ByteAt(offset);
    }

    // A piece as Qt's interface hands it over: its offsets and its text, or -1
    // for both offsets and no text when there is none.
    QString Report(const std::optional<TAccessibleSpan>& span, int* startOffset, int* endOffset) const
    {
        if (!span) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        const TAccessibleOffsets offsets = Offsets();
        *startOffset = offsets.OffsetOf(span->From);
        *endOffset = offsets.OffsetOf(span->To);
        return AccessibleText(Buffer(), span->From, span->To);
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
