// The window's menu bar: Qt's menu bar with the keyboard rules of the classic one.
// A menu opened with the mouse and closed with Esc gives the keyboard straight
// back to the control that had it; a menu bar that holds the keyboard always shows
// which entry it is on; and a control can ask whether the menus are only borrowing
// its keyboard, so that it keeps showing its selection meanwhile.
#pragma once

#include <QMenuBar>
#include <QPointer>

class QStyleOptionMenuItem;

class TMenuBar : public QMenuBar {
public:
    explicit TMenuBar(QWidget* parent = nullptr);
    ~TMenuBar() override;

    // True while the menu bar of control's window, or a menu opened from it, holds
    // the keyboard that control had before: the user is choosing a command, and
    // the keyboard goes back to control when the menus close.
    static bool BorrowsKeyboardOf(const QWidget* control);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void actionEvent(QActionEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    void FocusChanged(QWidget* old, QWidget* now);
    // The bar holds the keyboard with no entry current and no menu open: nothing
    // on the screen says where the keys go.
    bool HoldsKeyboardIdly() const;
    void ReturnKeyboard();
    // Whether watched is the menu of one of the bar's own entries (not a submenu
    // further down).
    bool IsEntryMenu(const QObject* watched) const;

    // The menus were opened by a click on the bar, not from the keyboard.
    bool FMouseSession = false;
    // The control whose keyboard the bar holds, while it holds it.
    QPointer<QWidget> FLender;
};
