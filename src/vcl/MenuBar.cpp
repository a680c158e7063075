// The window's menu bar and its keyboard rules (see MenuBar.h).
#include "vcl/MenuBar.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionMenuItem>
#include <QTimer>

TMenuBar::TMenuBar(QWidget* parent) : QMenuBar(parent)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
}

TMenuBar::~TMenuBar() = default;

bool TMenuBar::BorrowsKeyboardOf(const QWidget* control)
{
    if (!control)
        return false;
    const auto* window = qobject_cast<const QMainWindow*>(control->window());
    const auto* bar = window ? dynamic_cast<const TMenuBar*>(window->menuWidget()) : nullptr;
    if (!bar || bar->FLender != control)
        return false;
    // The bar itself has the keyboard, or one of its menus is open over it.
    return bar->hasFocus() || qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

void TMenuBar::FocusChanged(QWidget* old, QWidget* now)
{
    if (now == this) {
        // Alt, an access key or Esc out of a menu: the bar takes the keyboard from
        // the control that had it (never from a menu of its own).
        if (old && old != this && old->window() == window())
            FLender = old;
        return;
    }
    if (old == this && now) {
        // The keyboard went on: back to the lender, or to a dialog that a command
        // opened. Either way the lender repaints, as it would on losing the focus.
        if (QWidget* lender = FLender) {
            FLender = nullptr;
            lender->update();
        }
    }
}

bool TMenuBar::event(QEvent* event)
{
    // An access key of the bar (Alt+F) opens its menu from the keyboard.
    if (event->type() == QEvent::Shortcut)
        FMouseSession = false;
    return QMenuBar::event(event);
}

void TMenuBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FMouseSession = true;
    QMenuBar::mousePressEvent(event);
}

bool TMenuBar::HoldsKeyboardIdly() const
{
    return hasFocus() && !activeAction() && !QApplication::activePopupWidget() && FLender;
}

void TMenuBar::ReturnKeyboard()
{
    if (HoldsKeyboardIdly())
        FLender->setFocus(Qt::MenuBarFocusReason);
}

void TMenuBar::keyPressEvent(QKeyEvent* event)
{
    // Qt can leave the bar with the keyboard and nothing current (Alt, then Alt
    // with an access key, then Esc twice): the key belongs to the control the
    // bar took the keyboard from, and so does the keyboard.
    if (HoldsKeyboardIdly()) {
        QPointer<QWidget> lender = FLender;
        ReturnKeyboard();
        if (lender && lender->hasFocus()) {
            QApplication::sendEvent(lender, event);
            return;
        }
    }
    // Keys that reach the bar itself come while it is in keyboard mode.
    FMouseSession = false;
    QMenuBar::keyPressEvent(event);
    // Esc that ends the keyboard mode must leave the keyboard where it was before.
    ReturnKeyboard();
}

void TMenuBar::focusInEvent(QFocusEvent* event)
{
    QMenuBar::focusInEvent(event);
    // A menu that closes gives the keyboard back to the bar before the bar has
    // settled whether it stays in keyboard mode; look again once it has.
    if (event->reason() == Qt::PopupFocusReason)
        QTimer::singleShot(0, this, [this] { ReturnKeyboard(); });
}

void TMenuBar::focusOutEvent(QFocusEvent* event)
{
    QMenuBar::focusOutEvent(event);
    update();
}

void TMenuBar::actionEvent(QActionEvent* event)
{
    QMenuBar::actionEvent(event);
    // Each entry's menu is watched for Esc; an entry may get its menu after it
    // was added, which Qt reports as a change of the action.
    if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged)
        if (QMenu* menu = event->action()->menu()) {
            menu->removeEventFilter(this);
            menu->installEventFilter(this);
        }
}

bool TMenuBar::IsEntryMenu(const QObject* watched) const
{
    for (QAction* action : actions())
        if (action->menu() == watched)
            return true;
    return false;
}

bool TMenuBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && FMouseSession && IsEntryMenu(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Qt would leave the bar in keyboard mode, holding every key typed
            // after it. A menu that the mouse opened closes as a click elsewhere
            // closes it, and the keyboard stays with the control that has it.
            FMouseSession = false;
            static_cast<QMenu*>(watched)->hide();
            return true;
        }
    }
    return QMenuBar::eventFilter(watched, event);
}

void TMenuBar::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenuBar::initStyleOption(option, action);
    // While the bar holds the keyboard its current entry is drawn as if pressed:
    // some styles (Fusion among them) draw a selected entry of the bar no
    // differently from the others unless its menu is open, and the user would not
    // see that the keys now go to the bar.
    if (hasFocus() && (option->state & QStyle::State_Selected))
        option->state |= QStyle::State_Sunken;
}
