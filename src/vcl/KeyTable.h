// The editing area's key bindings: one table from key and modifiers to an edit
// command. The key handler runs the command, the shortcut override claims the
// keys whose commands are the area's own, and the context menu offers the same
// commands under their captions.
#pragma once

#include "core/EditCommand.h"

#include <QString>
#include <Qt>

#include <cstddef>

class QKeyEvent;

using TEditCommand = core::TEditCommand;

struct TKeyBinding {
    int Key;                             // Qt::Key
    Qt::KeyboardModifiers Modifiers;     // exactly these (the keypad flag aside)
    TEditCommand Command;
    bool Extend;                         // a motion that keeps the selection's anchor
};

// The command bound to the event's key and modifiers; None when there is none.
const TKeyBinding* FindKeyBinding(const QKeyEvent* event);

// The text a key press types into the area: the event's text without control
// characters, empty when Ctrl, Alt or Meta is held (those keys are commands or
// belong to the window). The key handler types it, and the shortcut override
// claims every key that types something.
QString TypedText(const QKeyEvent* event);

// The window's menu has commands of the same name (Undo, Cut, Copy, Paste) that
// run the program's own handlers: their keys are left to the window's shortcuts.
bool WindowKeepsCommand(TEditCommand command);

// The context menu, top to bottom; None marks a separator.
struct TContextMenuEntry {
    const char* Caption;
    TEditCommand Command;
};
const TContextMenuEntry* ContextMenuEntries(std::size_t& count);
