// The keyboard of the editing area: which keys it takes from the window's
// shortcuts, which of them act on the text, and what a key press does: a
// command of the key table, or the text it types.
#pragma once

#include "core/EditControl.h"
#include "core/TextBuffer.h"

class QKeyEvent;

class TMemoKeyboard {
public:
    // Who a key belongs to before the window's shortcuts see it.
    enum class TOwner { Area, Window, Undecided };

    TMemoKeyboard(core::TEditControl& control, const core::TTextBuffer& buffer) : FControl(control), FBuffer(buffer) {}

    // The keys of the area's own commands are the area's, and so is a key that
    // types text; the window keeps Undo, Cut, Copy and Paste and Enter.
    static TOwner Owner(const QKeyEvent& key);
    // With WantTabs a tab is text; QWidget would move the focus before the key
    // handler ever saw it.
    static bool TypesTab(const QKeyEvent& key, bool wantTabs);
    // Whether Press acts on key.
    static bool Acts(const QKeyEvent& key, bool wantReturns);
    // Runs the key's command or types its text; false when the key is not the
    // area's (the window's default button or the focus chain may take it).
    bool Press(const QKeyEvent& key, bool wantReturns);

private:
    core::TEditControl& FControl;
    const core::TTextBuffer& FBuffer;
};
