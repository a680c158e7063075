// The editing area's command set: every key of the key table, every entry of the
// context menu and every caret move is one of these. The caret moves are the
// first group; MoveCaret (CaretMotion.h) takes them, the edit control
// (EditControl.h) runs them all.
#pragma once

namespace core {

enum class TEditCommand {
    None,
    // Caret moves (IsCaretMove)
    CharLeft, CharRight,     // one cluster back / on
    WordLeft, WordRight,     // to the start of this or the previous word / of the next word
    RowHome, RowEnd,         // the start / the end of the caret's row
    TextHome, TextEnd,       // the start / the end of the text
    RowUp, RowDown,          // one row up / down, keeping the column
    PageUp, PageDown,        // a page of rows up / down, keeping the column
    // Deleting at the caret
    DeleteBack, DeleteForward, DeleteWordBack, DeleteWordForward,
    // The context menu's and the window's commands
    Undo, Cut, Copy, Paste, Delete, SelectAll,
    NewLine, ContextMenu,
};

constexpr bool IsCaretMove(TEditCommand command)
{
    return command >= TEditCommand::CharLeft && command <= TEditCommand::PageDown;
}

} // namespace core
