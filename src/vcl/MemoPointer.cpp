// The mouse in the editing area: clicks, drags with their scrolling, double
// clicks and the middle button's paste.
#include "vcl/MemoPointer.h"

#include "vcl/Clipboard.h"
#include "vcl/MemoClipboard.h"
#include "vcl/MemoView.h"

#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

// Turns the area's mouse events into calls on the edit control, with positions taken from the
// view. Press and Move keep the pointer's last place in FLastPos; while a drag stays above or
// below the text, a timer replays that place through SelectTo, since a still pointer sends no move
// events.
TMemoPointer::TMemoPointer(QWidget& area, core::TEditControl& control, core::TEditView& scroller,
                           const TMemoView& view, TMemoPaste& paste)
    : FArea(area), FControl(control), FScroller(scroller), FView(view), FPaste(paste)
{
    FScrollTimer.setInterval(50);
    QObject::connect(&FScrollTimer, &QTimer::timeout, &area, [this] { AutoScroll(); });
}

void TMemoPointer::Press(const QMouseEvent& event)
{
    const QPoint point = event.position().toPoint();
    if (event.button() == Qt::RightButton) {
        FArea.setFocus(Qt::MouseFocusReason);
        return;   // the context menu event follows
    }
    if (event.button() == Qt::MiddleButton) {
        if (TClipboard::SupportsPrimary()) {
            FArea.setFocus(Qt::MouseFocusReason);
            FPaste.Request(true, FView.PositionAt(point));
        }
        // Without PRIMARY the click is swallowed: neither focus nor caret changes.
        return;
    }
    if (event.button() != Qt::LeftButton)
        return;
    FArea.setFocus(Qt::MouseFocusReason);
    FLastPos = point;
    FControl.Press(FView.PositionAt(point), (event.modifiers() & Qt::ShiftModifier) != 0);
}

void TMemoPointer::SelectTo(const QPoint& point)
{
    const QRect area = FView.TextRect();
    // A QRect of height 0 has its bottom at top - 1 (top 2, bottom 1); the max keeps clamp's upper
    // bound from falling below its lower one, which is undefined.
    QPoint inside(point.x(), std::clamp(point.y(), area.top(), std::max(area.top(), area.bottom())));
    FControl.DragTo(FView.PositionAt(inside));
}

void TMemoPointer::Move(const QMouseEvent& event)
{
    if (!FControl.Dragging() || !(event.buttons() & Qt::LeftButton))
        return;
    FLastPos = event.position().toPoint();
    const QRect area = FView.TextRect();
    if (FLastPos.y() < area.top() || FLastPos.y() > area.bottom()) {
        // Starting a running timer begins its 50 ms again, so moves arriving faster would hold the
        // scrolling off.
        if (!FScrollTimer.isActive())
            FScrollTimer.start();
    } else {
        FScrollTimer.stop();
    }
    SelectTo(FLastPos);
}

void TMemoPointer::AutoScroll()
{
    if (!FControl.Dragging()) {
        FScrollTimer.stop();
        return;
    }
    const QRect area = FView.TextRect();
    if (FLastPos.y() < area.top())
        FScroller.ScrollRows(-1);
    else if (FLastPos.y() > area.bottom())
        FScroller.ScrollRows(1);
    else {
        FScrollTimer.stop();
        return;
    }
    // After the scroll the same point lies over another row, so the selection grows with each
    // tick.
    SelectTo(FLastPos);
}

void TMemoPointer::Release(const QMouseEvent& event)
{
    if (event.button() == Qt::LeftButton) {
        FControl.Release();
        FScrollTimer.stop();
    }
}

void TMemoPointer::DoubleClick(const QMouseEvent& event)
{
    // Qt sends this event in place of the second press, so a quick second middle click still
    // pastes.
    if (event.button() != Qt::LeftButton) {
        Press(event);
        return;
    }
    FControl.PressWord(FView.PositionAt(event.position().toPoint()));
}
