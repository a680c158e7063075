// The window's menu: TMainMenu, the menu bar, and TMenuItem, one entry of it with
// its caption, shortcut key, handler and submenu. The Qt menu bar and menus are
// built from the items; access keys are completed and stray separators hidden by
// the rules of core/AccessKeys.h and core/MenuSeparators.h each time a menu is
// built or opened.
#pragma once

#include "vcl/Classes.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// A shortcut key as the menu stores it: a key code ('A'..'Z', '0'..'9' or one of
// the VK_ codes below) with modifier bits above it. 0 means none.
using TShortCut = unsigned;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut scNone = 0;

// Key codes of the keys that have no character of their own.
constexpr unsigned VK_BACK = 0x08;
constexpr unsigned VK_TAB = 0x09;
constexpr unsigned VK_RETURN = 0x0D;
constexpr unsigned VK_ESCAPE = 0x1B;
constexpr unsigned VK_SPACE = 0x20;
constexpr unsigned VK_PRIOR = 0x21;
constexpr unsigned VK_NEXT = 0x22;
constexpr unsigned VK_END = 0x23;
constexpr unsigned VK_HOME = 0x24;
constexpr unsigned VK_LEFT = 0x25;
constexpr unsigned VK_UP = 0x26;
constexpr unsigned VK_RIGHT = 0x27;
constexpr unsigned VK_DOWN = 0x28;
constexpr unsigned VK_INSERT = 0x2D;
constexpr unsigned VK_DELETE = 0x2E;
constexpr unsigned VK_F1 = 0x70;   // F1..F12 follow in order

// "Ctrl+Z" and back. TextToShortCut returns scNone for a text it cannot read.
TShortCut TextToShortCut(const std::string& text);
std::string ShortCutToText(TShortCut shortCut);

class TMenuItem : public TComponent {
public:
    TMenuItem();
    ~TMenuItem() override;
    TMenuItem(const TMenuItem&) = delete;
    TMenuItem& operator=(const TMenuItem&) = delete;

    // UTF-8; "&" marks the access key, "-" makes the item a separator line.
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    bool IsLine() const { return FCaption == "-"; }

    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut shortCut);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    bool Visible() const { return FVisible; }
    void SetVisible(bool visible);

    // The submenu. The item owns the items added to it.
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void Add(std::unique_ptr<TMenuItem> item);
    TMenuItem* Parent() const { return FParent; }

    // Runs OnClick through the library's dispatch point, as choosing the item does.
    void Click();
    TNotifyEvent OnClick;

    // The Qt action that stands for the item in its parent's menu; an item with a
    // submenu carries that menu.
    QAction* Action() const { return FAction.get(); }
    // The submenu's Qt menu, nullptr while the item has no items.
    QMenu* Menu() const { return FMenu.get(); }

private:
    friend class TMainMenu;
    // Completes the access keys of the items and hides stray separators, as
    // happens whenever the menu opens.
    void RefreshItems();
    void UpdateAction();

    std::string FCaption;
    TShortCut FShortCut = scNone;
    bool FEnabled = true;
    bool FVisible = true;
    TMenuItem* FParent = nullptr;
    std::vector<std::unique_ptr<TMenuItem>> FItems;
    std::unique_ptr<QAction> FAction;
    std::unique_ptr<QMenu> FMenu;
    // The root item of a main menu shows its items in a menu bar, not a menu.
    bool FIsRoot = false;
    // Set on the root item once its bar exists.
    QPointer<QMenuBar> FMenuBar;
};

class TMainMenu : public TComponent {
public:
    TMainMenu();
    ~TMainMenu() override;

    // The root item; its items are the menu bar's entries.
    TMenuItem* Items() const { return FItems.get(); }

    // Builds a new menu bar showing the items; the caller (the form) takes it.
    QMenuBar* CreateMenuBar(QWidget* parent);
    QMenuBar* MenuBar() const;

private:
    std::unique_ptr<TMenuItem> FItems;
};
