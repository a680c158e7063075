// The menu bar and its items on Qt: every item owns one QAction, an item with
// items owns the QMenu that its action opens.
#include "vcl/Menus.h"

#include "core/AccessKeys.h"
#include "core/MenuSeparators.h"
#include "vcl/Dispatch.h"
#include "vcl/MenuBar.h"
#include "vcl/Strings.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <array>
#include <cctype>

namespace {

// One key in its three forms: the code kept in a TShortCut, the name written in menu texts and
// Qt's own key code. KeyFromName, KeyToName and ToKeySequence search the same table, so a row
// added there is known to all three.
struct TKeyName {
    unsigned Key;
    const char* Name;
    int QtKey;
};

constexpr std::array<TKeyName, 15> KeyNames{{
    {VK_BACK, "BkSp", Qt::Key_Backspace}, {VK_TAB, "Tab", Qt::Key_Tab},
    {VK_RETURN, "Enter", Qt::Key_Return}, {VK_ESCAPE, "Esc", Qt::Key_Escape},
    {VK_SPACE, "Space", Qt::Key_Space},   {VK_PRIOR, "PgUp", Qt::Key_PageUp},
    {VK_NEXT, "PgDn", Qt::Key_PageDown},  {VK_END, "End", Qt::Key_End},
    {VK_HOME, "Home", Qt::Key_Home},      {VK_LEFT, "Left", Qt::Key_Left},
    {VK_UP, "Up", Qt::Key_Up},            {VK_RIGHT, "Right", Qt::Key_Right},
    {VK_DOWN, "Down", Qt::Key_Down},      {VK_INSERT, "Ins", Qt::Key_Insert},
    {VK_DELETE, "Del", Qt::Key_Delete},
}};

// The low byte of a shortcut is its key code; the modifier bits begin at 0x2000, clear of it.
// Ctrl+Z is 0x4000 | 0x5A = 0x405A, and the mask gives back 0x5A.
constexpr TShortCut KeyMask = 0x00FF;

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i]))
            != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The key part of a shortcut ("Z", "F5", "Del") to its key code, or 0.
unsigned KeyFromName(std::string_view name)
{
    // A single character can only be a letter or digit, whose key code is its upper-case ASCII
    // value; "F" alone is therefore the letter, not a function key.
    if (name.size() == 1) {
        const auto c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(name[0])));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return c;
        return 0;
    }
    for (const auto& entry : KeyNames)
        if (SameText(name, entry.Name))
            return entry.Key;
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
        int number = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9')
                return 0;
            number = number * 10 + (name[i] - '0');
            // Leaving inside the loop keeps a long run of digits from overflowing number. "F13"
            // stops at 13 and gives 0; "F0" ends with 0 and falls through to the last return.
            if (number > 12)
                return 0;
        }
        if (number >= 1)
            return VK_F1 + static_cast<unsigned>(number - 1);
    }
    return 0;
}

std::string KeyToName(unsigned key)
{
    // Only upper-case letters count here: VK_F1 is 0x70, which is also ASCII 'p', so accepting
    // lower case would swallow the function keys.
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        return std::string(1, static_cast<char>(key));
    if (key >= VK_F1 && key < VK_F1 + 12)
        return "F" + std::to_string(key - VK_F1 + 1);
    for (const auto& entry : KeyNames)
        if (entry.Key == key)
            return entry.Name;
    return {};
}

QKeySequence ToKeySequence(TShortCut shortCut)
{
    const unsigned key = shortCut & KeyMask;
    int qtKey = 0;
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        qtKey = static_cast<int>(key);   // Qt's key codes of letters and digits are ASCII
    else if (key >= VK_F1 && key < VK_F1 + 12)
        qtKey = Qt::Key_F1 + static_cast<int>(key - VK_F1);
    else
        for (const auto& entry : KeyNames)
            if (entry.Key == key)
                qtKey = entry.QtKey;
    // A key without a Qt counterpart, scNone included, gives an empty sequence, which leaves the
    // action without a shortcut.
    if (qtKey == 0)
        return {};
    int modifiers = 0;
    if (shortCut & scShift)
        modifiers |= Qt::SHIFT;
    if (shortCut & scCtrl)
        modifiers |= Qt::CTRL;
    if (shortCut & scAlt)
        modifiers |= Qt::ALT;
    return QKeySequence(qtKey | modifiers);
}

} // namespace

TShortCut TextToShortCut(const std::string& text)
{
    struct TModifier {
        const char* Prefix;
        TShortCut Bit;
    };
    static constexpr std::array<TModifier, 3> Modifiers{
        {{"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}}};

    std::string_view rest(text);
    TShortCut modifiers = 0;
    // Passes repeat until one finds no prefix, so modifiers may come in any order. "Ctrl+Shift+Z"
    // loses "Ctrl+" in the first pass and "Shift+" in the second, and ends as 0x6000 | 0x5A =
    // 0x605A.
    for (bool found = true; found;) {
        found = false;
        for (const auto& modifier : Modifiers) {
            const std::string_view prefix(modifier.Prefix);
            if (rest.size() > prefix.size() && SameText(rest.substr(0, prefix.size()), prefix)) {
                modifiers |= modifier.Bit;
                rest.remove_prefix(prefix.size());
                found = true;
            }
        }
    }
    const unsigned key = KeyFromName(rest);
    // Modifiers without a readable key are dropped as a whole, so "Ctrl+" gives scNone and not a
    // bare modifier bit.
    return key == 0 ? scNone : (modifiers | key);
}

// Modifiers are written in a fixed order, whatever order they were read in: "ctrl+shift+z" comes
// back as "Shift+Ctrl+Z". An unknown key gives an empty text even when modifier bits are set.
std::string ShortCutToText(TShortCut shortCut)
{
    const std::string key = KeyToName(shortCut & KeyMask);
    if (key.empty())
        return {};
    std::string text;
    if (shortCut & scShift)
        text += "Shift+";
    if (shortCut & scCtrl)
        text += "Ctrl+";
    if (shortCut & scAlt)
        text += "Alt+";
    return text + key;
}

TMenuItem::TMenuItem() : FAction(std::make_unique<QAction>())
{
    // A shortcut works wherever the focus is inside the window, as long as the
    // window is active; that is QAction's own window context.
    FAction->setShortcutContext(Qt::WindowShortcut);
    // The item owns the action, and the action is also the connection's context, so the captured
    // this cannot be used after the item is gone.
    QObject::connect(FAction.get(), &QAction::triggered, FAction.get(), [this] { Click(); });
}

TMenuItem::~TMenuItem()
{
    // The subitems go first, while the menu that shows their actions still exists; then the menu
    // is taken off this item's action before it is deleted. FAction itself goes last, with the
    // members.
    FItems.clear();
    if (FMenu) {
        FAction->setMenu(static_cast<QMenu*>(nullptr));
        FMenu.reset();
    }
}

void TMenuItem::SetCaption(const std::string& caption)
{
    if (caption == FCaption)
        return;
    FCaption = caption;
    UpdateAction();
    // The siblings are refreshed too, because access keys and separators are worked out over the
    // whole list.
    if (FParent)
        FParent->RefreshItems();
}

void TMenuItem::SetShortCut(TShortCut shortCut)
{
    FShortCut = shortCut;
    UpdateAction();
}

void TMenuItem::SetEnabled(bool enabled)
{
    FEnabled = enabled;
    UpdateAction();
}

void TMenuItem::SetVisible(bool visible)
{
    if (visible == FVisible)
        return;
    FVisible = visible;
    // Within a parent, hiding one item can change which separators show, so the parent decides for
    // the whole list; an item without a parent sets its own action directly.
    if (FParent)
        FParent->RefreshItems();
    else
        FAction->setVisible(visible);
}

// The item must not be null. The first subitem turns a plain entry into one with a menu; the root
// never gets a menu, and items added to it before its bar exists are picked up by CreateMenuBar.
void TMenuItem::Add(std::unique_ptr<TMenuItem> item)
{
    TMenuItem* added = item.get();
    added->FParent = this;
    FItems.push_back(std::move(item));
    if (!FIsRoot && !FMenu) {
        FMenu = std::make_unique<QMenu>();
        FAction->setMenu(FMenu.get());
        // Completion and separator hiding run again each time the menu opens, so
        // that items changed while it was closed show their proper captions.
        QObject::connect(FMenu.get(), &QMenu::aboutToShow, FMenu.get(), [this] { RefreshItems(); });
    }
    if (FMenu)
        FMenu->addAction(added->Action());
    else if (FMenuBar)
        FMenuBar->addAction(added->Action());
    RefreshItems();
}

void TMenuItem::Click()
{
    // A command given while a paste waits acts after it (see DispatchCommand).
    DispatchCommand(OnClick, this);
}

void TMenuItem::UpdateAction()
{
    FAction->setSeparator(IsLine());
    // With a parent, the text comes from RefreshItems, with its access key completed. Setting the
    // raw caption here would lose that key whenever only the shortcut or enabled state changed.
    if (!FParent)
        FAction->setText(FromUtf8(FCaption));
    FAction->setShortcut(ToKeySequence(FShortCut));
    FAction->setEnabled(FEnabled);
}

void TMenuItem::RefreshItems()
{
    std::vector<core::TMenuEntry> entries;
    entries.reserve(FItems.size());
    for (const auto& item : FItems)
        entries.push_back({item->FCaption, item->FVisible});
    const std::vector<std::string> captions = core::CompleteAccessKeys(entries);
    const std::vector<bool> shown = core::ShownMenuItems(entries);
    for (size_t i = 0; i < FItems.size(); ++i) {
        QAction* action = FItems[i]->Action();
        if (!FItems[i]->IsLine())
            action->setText(FromUtf8(i < captions.size() ? captions[i] : FItems[i]->FCaption));
        // Only the action is hidden; FVisible stays as set, so a separator hidden as stray can
        // show again after a later refresh.
        action->setVisible(i < shown.size() ? shown[i] : FItems[i]->FVisible);
    }
}

TMainMenu::TMainMenu() : FItems(std::make_unique<TMenuItem>())
{
    // This must be set before the first Add, which would otherwise build a QMenu for the root.
    FItems->FIsRoot = true;
}

TMainMenu::~TMainMenu() = default;

// Null until CreateMenuBar has run, and again once the bar has been destroyed, since the root
// holds it through a QPointer.
QMenuBar* TMainMenu::MenuBar() const
{
    return FItems->FMenuBar;
}

QMenuBar* TMainMenu::CreateMenuBar(QWidget* parent)
{
    auto* bar = new TMenuBar(parent);
    for (int i = 0; i < FItems->Count(); ++i)
        bar->addAction(FItems->Items(i)->Action());
    // From here on, Add on the root puts new entries straight into this bar. A second call would
    // move that link to the newer bar. The bar shows the actions but does not own them; they stay
    // with their items.
    FItems->FMenuBar = bar;
    FItems->RefreshItems();
    return bar;
}
