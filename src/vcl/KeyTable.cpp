// The table of the editing area's keys, and the context menu's commands.
#include "vcl/KeyTable.h"

#include <QKeyEvent>

#include <iterator>

namespace {

// Maps key presses to edit commands or to typed text, and supplies the entries of the context
// menu. A key event is first looked up in a constant table by key and exact modifiers; a key
// without a binding can then be asked for the text it types. The same commands appear in the menu
// table, so keys and menu end in the same execution path.
constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Alt = Qt::AltModifier;

// A motion key: alone it moves, with Shift it extends the selection.
#define MOTION(key, mods, command) {key, mods, command, false}, {key, mods | Shift, command, true}

// The lookup takes the first match, so a key and modifier pair should appear once.
// MOTION(Qt::Key_Left, Ctrl, ...) expands to a Ctrl row that moves and a Ctrl+Shift row that
// extends; passing it modifiers that already hold Shift would yield two rows with the same key,
// the second unreachable. Key_Enter is the keypad's key and needs rows beside Key_Return.
const TKeyBinding Bindings[] = {
    MOTION(Qt::Key_Left, None, TEditCommand::CharLeft),
    MOTION(Qt::Key_Right, None, TEditCommand::CharRight),
    MOTION(Qt::Key_Left, Ctrl, TEditCommand::WordLeft),
    MOTION(Qt::Key_Right, Ctrl, TEditCommand::WordRight),
    MOTION(Qt::Key_Home, None, TEditCommand::RowHome),
    MOTION(Qt::Key_End, None, TEditCommand::RowEnd),
    MOTION(Qt::Key_Home, Ctrl, TEditCommand::TextHome),
    MOTION(Qt::Key_End, Ctrl, TEditCommand::TextEnd),
    MOTION(Qt::Key_Up, None, TEditCommand::RowUp),
    MOTION(Qt::Key_Down, None, TEditCommand::RowDown),
    MOTION(Qt::Key_Up, Ctrl, TEditCommand::RowUp),
    MOTION(Qt::Key_Down, Ctrl, TEditCommand::RowDown),
    MOTION(Qt::Key_PageUp, None, TEditCommand::PageUp),
    MOTION(Qt::Key_PageDown, None, TEditCommand::PageDown),
    {Qt::Key_Backspace, None, TEditCommand::DeleteBack, false},
    {Qt::Key_Backspace, Shift, TEditCommand::DeleteBack, false},
    {Qt::Key_Backspace, Ctrl, TEditCommand::DeleteWordBack, false},
    {Qt::Key_Backspace, Alt, TEditCommand::Undo, false},
    {Qt::Key_Delete, None, TEditCommand::DeleteForward, false},
    {Qt::Key_Delete, Ctrl, TEditCommand::DeleteWordForward, false},
    {Qt::Key_Delete, Shift, TEditCommand::Cut, false},
    {Qt::Key_Insert, Ctrl, TEditCommand::Copy, false},
    {Qt::Key_Insert, Shift, TEditCommand::Paste, false},
    {Qt::Key_Z, Ctrl, TEditCommand::Undo, false},
    {Qt::Key_X, Ctrl, TEditCommand::Cut, false},
    {Qt::Key_C, Ctrl, TEditCommand::Copy, false},
    {Qt::Key_V, Ctrl, TEditCommand::Paste, false},
    {Qt::Key_A, Ctrl, TEditCommand::SelectAll, false},
    {Qt::Key_Return, None, TEditCommand::NewLine, false},
    {Qt::Key_Enter, None, TEditCommand::NewLine, false},
    {Qt::Key_Return, Shift, TEditCommand::NewLine, false},
    {Qt::Key_Enter, Shift, TEditCommand::NewLine, false},
    {Qt::Key_F10, Shift, TEditCommand::ContextMenu, false},
};

#undef MOTION

// Separators have a null caption, so a reader must test for the None command before using Caption.
// The ampersand marks the menu mnemonic.
const TContextMenuEntry MenuEntries[] = {
    {"&Undo", TEditCommand::Undo},
    {nullptr, TEditCommand::None},
    {"Cu&t", TEditCommand::Cut},
    {"&Copy", TEditCommand::Copy},
    {"&Paste", TEditCommand::Paste},
    {"&Delete", TEditCommand::Delete},
    {nullptr, TEditCommand::None},
    {"Select &All", TEditCommand::SelectAll},
};

} // namespace

const TKeyBinding* FindKeyBinding(const QKeyEvent* event)
{
    // The keypad flag is masked off so that keypad arrows and Enter match the same rows. The other
    // modifiers must match exactly: Ctrl+Shift+Z does not find the Ctrl+Z row.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    for (const TKeyBinding& binding : Bindings)
        if (binding.Key == event->key() && binding.Modifiers == mods)
            return &binding;
    // The result is a null pointer, not a binding with the None command. A found binding points
    // into the constant table and is not to be freed.
    return nullptr;
}

QString TypedText(const QKeyEvent* event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QString();
    QString text = event->text();
    // Tab and Return carry control characters as their text and so come out empty; the memo
    // handles those keys separately. Surrogate halves lie far above these ranges, so characters
    // outside the basic plane stay whole.
    text.removeIf([](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; });
    return text;
}

bool WindowKeepsCommand(TEditCommand command)
{
    // The test is on the command, not the key, so the alternative keys count too: Shift+Delete is
    // Cut and Alt+Backspace is Undo.
    return command == TEditCommand::Undo || command == TEditCommand::Cut || command == TEditCommand::Copy ||
           command == TEditCommand::Paste;
}

const TContextMenuEntry* ContextMenuEntries(std::size_t& count)
{
    // The count includes the separators, 8 entries in all. The array is static and remains owned
    // here.
    count = std::size(MenuEntries);
    return MenuEntries;
}
