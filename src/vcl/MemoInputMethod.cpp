// The input method of the editing area: what it commits and composes (the
// pre-edit text, drawn at the caret and kept out of the buffer), what it is
// told of the text around the caret, and when it is told again.
#include "vcl/MemoInputMethod.h"

#include "vcl/Strings.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The input method sees at most this many bytes either side of the caret.
constexpr std::size_t SurroundingBytes = 3000;

// The bytes [From, To) that the input method sees of the text.
struct TInputWindow {
    std::size_t From = 0;
    std::size_t To = 0;
};

// The caret's logical line, cut at character starts to SurroundingBytes either
// side of the caret: what the method reads and what its replacements count in.
TInputWindow InputMethodWindow(const core::TTextBuffer& buffer, std::size_t caret)
{
    const std::size_t line = buffer.LineOfPos(caret);
    const std::size_t from = caret > SurroundingBytes ? buffer.Snap(caret - SurroundingBytes) : 0;
    return {std::max(buffer.LineStart(line), from),
            std::min(buffer.LineEnd(line), buffer.Snap(caret + SurroundingBytes))};
}

} // namespace

double TMemoInputMethod::CaretShift() const
{
    if (FPreedit.isEmpty())
        return 0;
    const QString before = FPreedit.left(FPreeditCursor);
    return FView.Measurer().TextAdvance(std::u16string_view(reinterpret_cast<const char16_t*>(before.utf16()),
                                                            static_cast<std::size_t>(before.size())));
}

void TMemoInputMethod::Update(const QWidget& area)
{
    if (area.hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition |
                                               Qt::ImAnchorPosition | Qt::ImSurroundingText |
                                               Qt::ImCurrentSelection);
}

void TMemoInputMethod::Apply(const QInputMethodEvent& event)
{
    const QString commit = event.commitString();
    if (!commit.isEmpty() || event.replacementLength() > 0) {
        // A replacement (the method correcting what was typed) is taken within the
        // caret's line, counted in UTF-16 units as the method sees them.
        if (event.replacementLength() > 0 || event.replacementStart() != 0) {
            const std::size_t caret = FControl.Selection().Caret();
            const auto [from, to] = InputMethodWindow(FBuffer, caret);
            std::u16string units;
            std::vector<std::uint32_t> offsets;
            FBuffer.GetCodePage().Decode(FBuffer.Substr(from, to - from), units, &offsets);
            const auto caretUnit = static_cast<long>(
                std::lower_bound(offsets.begin(), offsets.end(), static_cast<std::uint32_t>(caret - from)) -
                offsets.begin());
            const long start = std::clamp<long>(caretUnit + event.replacementStart(), 0, static_cast<long>(units.size()));
            const long end = std::clamp<long>(start + event.replacementLength(), 0, static_cast<long>(units.size()));
            FControl.Select(from + offsets[static_cast<std::size_t>(start)],
                            from + offsets[static_cast<std::size_t>(end)]);
        }
        // The method's text is another program's: a lone surrogate in it is no
        // byte of ours.
        if (!commit.isEmpty())
            FControl.Type(ForeignToCodePage(commit, FBuffer.GetCodePage()));
        else
            FBuffer.DeleteSelection(FControl.Selection());
    }
    FPreedit = event.preeditString();
    FPreeditCursor = static_cast<int>(FPreedit.size());
    for (const QInputMethodEvent::Attribute& attribute : event.attributes())
        if (attribute.type == QInputMethodEvent::Cursor)
            FPreeditCursor = std::clamp(attribute.start, 0, static_cast<int>(FPreedit.size()));
}

std::optional<QVariant> TMemoInputMethod::Query(Qt::InputMethodQuery query) const
{
    const core::TSelection& selection = FControl.Selection();
    const std::size_t caret = selection.Caret();
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImFont: return FView.Font();
    case Qt::ImCursorRectangle: {
        const QRect caretRect = CaretRect();
        return caretRect.isNull() ? QRect(FView.TextRect().topLeft(), QSize(1, FView.RowHeight())) : caretRect;
    }
    case Qt::ImMaximumTextLength: {
        const int maxLength = static_cast<int>(FBuffer.Limit());
        return maxLength > 0 ? QVariant(maxLength) : QVariant();
    }
    case Qt::ImSurroundingText:
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImAbsolutePosition: {
        const auto [from, to] = InputMethodWindow(FBuffer, caret);
        if (query == Qt::ImSurroundingText)
            return FromCodePage(FBuffer.Substr(from, to - from), FBuffer.GetCodePage(), true);
        const auto unitsUpTo = [&](std::size_t pos) {
            return static_cast<int>(FromCodePage(FBuffer.Substr(from, std::clamp(pos, from, to) - from), FBuffer.GetCodePage()).size());
        };
        if (query == Qt::ImAnchorPosition)
            return unitsUpTo(selection.Anchor());
        if (query == Qt::ImAbsolutePosition)
            return static_cast<qlonglong>(caret);
        return unitsUpTo(caret);
    }
    case Qt::ImCurrentSelection:
        // A huge selection is not worth copying for the method.
        if (selection.Length() > 4 * SurroundingBytes)
            return QString();
        return FromCodePage(FBuffer.SelText(selection), FBuffer.GetCodePage(), true);
    default: return std::nullopt;
    }
}
