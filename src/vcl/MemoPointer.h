// The mouse in the editing area: a press places the caret (with Shift it
// extends the selection), a drag selects and scrolls the view while it stays
// outside the text, a double click selects a word, the middle button pastes
// PRIMARY at the pointer. It reads the view for the position under the pointer,
// acts through the edit control and scrolls through the control's view
// interface.
#pragma once

#include "core/EditControl.h"

#include <QPoint>
#include <QTimer>

class QMouseEvent;
class QWidget;
class TMemoPaste;
class TMemoView;

class TMemoPointer {
public:
    TMemoPointer(QWidget& area, core::TEditControl& control, core::TEditView& scroller, const TMemoView& view,
                 TMemoPaste& paste);
    TMemoPointer(const TMemoPointer&) = delete;
    TMemoPointer& operator=(const TMemoPointer&) = delete;

    void Press(const QMouseEvent& event);
    void Move(const QMouseEvent& event);
    void Release(const QMouseEvent& event);
    void DoubleClick(const QMouseEvent& event);

private:
    void SelectTo(const QPoint& point);
    // While a drag stays above or below the text, the view scrolls a row at a time.
    void AutoScroll();

    QWidget& FArea;
    core::TEditControl& FControl;
    core::TEditView& FScroller;
    const TMemoView& FView;
    TMemoPaste& FPaste;
    QPoint FLastPos;
    QTimer FScrollTimer;
};
