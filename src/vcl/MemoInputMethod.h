// The input method of the editing area: what it commits and composes (the
// pre-edit text, drawn at the caret and kept out of the buffer), and what it is
// told of the text around the caret. It reads the view for the caret's place
// and types through the edit control.
#pragma once

#include "core/EditControl.h"
#include "core/TextBuffer.h"
#include "vcl/MemoView.h"

#include <QString>
#include <QVariant>

#include <optional>

class QInputMethodEvent;
class QWidget;

class TMemoInputMethod {
public:
    TMemoInputMethod(core::TTextBuffer& buffer, core::TEditControl& control, const TMemoView& view)
        : FBuffer(buffer), FControl(control), FView(view)
    {
    }

    // Takes what the method commits (a replacement of the text before it within
    // the caret's line, then the committed text typed) and its pre-edit text.
    void Apply(const QInputMethodEvent& event);
    // The answer to a query; none for those the widget answers itself.
    std::optional<QVariant> Query(Qt::InputMethodQuery query) const;
    // Tells the method, when area has the focus, that the caret or the text
    // around it may have changed.
    static void Update(const QWidget& area);

    // The pre-edit text, drawn at the caret.
    const QString& Preedit() const { return FPreedit; }
    // How far the method's cursor stands into the pre-edit text: where the caret is drawn.
    double CaretShift() const;
    // The caret's rectangle with the pre-edit text before the method's cursor.
    QRect CaretRect() const { return FView.CaretRect(FControl.CaretPlace(), CaretShift()); }

private:
    core::TTextBuffer& FBuffer;
    core::TEditControl& FControl;
    const TMemoView& FView;
    QString FPreedit;
    int FPreeditCursor = 0;
};
