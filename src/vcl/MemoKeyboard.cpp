// The keyboard of the editing area: the key table's commands and typed text.
#include "vcl/MemoKeyboard.h"

#include "vcl/KeyTable.h"
#include "vcl/Strings.h"

#include <QKeyEvent>

TMemoKeyboard::TOwner TMemoKeyboard::Owner(const QKeyEvent& key)
{
    // The window's menu keeps Undo, Cut, Copy and Paste (they run the program's
    // own handlers), and Enter may belong to a default button.
    if (const TKeyBinding* binding = FindKeyBinding(&key)) {
        const bool window = WindowKeepsCommand(binding->Command) || binding->Command == core::TEditCommand::NewLine;
        return window ? TOwner::Window : TOwner::Area;
    }
    // A key that types text is the area's, whichever modifiers the layout
    // needed for it (Shift, AltGr); Press types the same text.
    return TypedText(&key).isEmpty() ? TOwner::Undecided : TOwner::Area;
}

bool TMemoKeyboard::TypesTab(const QKeyEvent& key, bool wantTabs)
{
    return wantTabs && key.key() == Qt::Key_Tab && (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
}

bool TMemoKeyboard::Acts(const QKeyEvent& key, bool wantReturns)
{
    if (const TKeyBinding* binding = FindKeyBinding(&key))
        return binding->Command != core::TEditCommand::NewLine || wantReturns;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return false;
    default: return !TypedText(&key).isEmpty();
    }
}

bool TMemoKeyboard::Press(const QKeyEvent& key, bool wantReturns)
{
    if (const TKeyBinding* binding = FindKeyBinding(&key)) {
        if (binding->Command == core::TEditCommand::NewLine && !wantReturns)
            return false;   // the window's default button may take it
        FControl.Execute(binding->Command, binding->Extend);
        return true;
    }
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return false;
    default: break;
    }
    const QString text = TypedText(&key);
    if (text.isEmpty())
        return false;
    // Typed text comes from the platform: a lone surrogate in it is no byte of ours.
    FControl.Type(ForeignToCodePage(text, FBuffer.GetCodePage()));
    return true;
}
