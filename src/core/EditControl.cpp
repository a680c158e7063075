// The edit control: the command set run over the text buffer (see EditControl.h).
#include "core/EditControl.h"

#include <algorithm>

namespace core {

// Buffer, view and clipboard are held by reference and never owned, so all three must outlive the
// control; the destructor still calls the buffer.
TEditControl::TEditControl(TTextBuffer& buffer, TEditView& view, TClipboardPort& clipboard)
    : FBuffer(buffer), FView(view), FClipboard(clipboard)
{
    buffer.AddObserver(*this, TNotifyOrder::Selection);
}

TEditControl::~TEditControl() { FBuffer.RemoveObserver(*this); }

TCaretPlace TEditControl::CaretPlace() const
{
    TCaretPlace place;
    place.Pos = FSelection.Caret();
    place.AtRowEnd = FCaretAtRowEnd;
    place.PreferredX = FPreferredX;
    return place;
}

void TEditControl::CaretSet()
{
    FPreferredX = -1;
}

void TEditControl::Moved(bool scroll)
{
    // Settled before the view is told, so a view that reads CaretPlace from CaretMoved gets the
    // new affinity. Outside Move, FKeepRowEnd is false, so this clears it.
    NoteCaretMoved();
    FView.CaretMoved(scroll);
}

void TEditControl::Edited(bool changed)
{
    // An edit that changed nothing, as the buffer reports it, keeps the preferred column and
    // leaves the view unnotified.
    if (!changed)
        return;
    FPreferredX = -1;
    Moved(true);
}

void TEditControl::Move(TEditCommand move, bool extend)
{
    const TCaretMoveResult result =
        MoveCaret(FView.Layout(), move, CaretPlace(), FSelection, extend, FView.PageRows());
    // Scrolling comes before the caret is set and announced, so CaretMoved brings the caret into
    // view from the page already reached.
    if (result.ScrolledRows != 0)
        FView.ScrollRows(result.ScrolledRows);
    FBuffer.SetCaret(FSelection, result.Place.Pos, extend);
    // The column comes from the move's result instead of being reset to -1, which lets a run of Up
    // and Down carry it from row to row.
    FPreferredX = result.Place.PreferredX;
    // Raised only while Moved runs, for NoteCaretMoved to copy. If a wrapped row ends at 10, where
    // the next begins, End leaves the caret at 10 with the affinity set; the next Moved from
    // typing or a click finds the flag false and ends it.
    FKeepRowEnd = result.Place.AtRowEnd;
    Moved(true);
    FKeepRowEnd = false;
}

// Execute does not consult this, so Cut and Copy test for an empty selection themselves.
bool TEditControl::CanExecute(TEditCommand command) const
{
    const bool selected = !FSelection.Empty();
    switch (command) {
    case TEditCommand::Undo: return FBuffer.CanUndo();
    case TEditCommand::Cut:
    case TEditCommand::Copy:
    case TEditCommand::Delete: return selected;
    case TEditCommand::Paste: return FClipboard.HasText();
    case TEditCommand::SelectAll: return FBuffer.Length() > 0 && FSelection.Length() < FBuffer.Length();
    default: return true;
    }
}

void TEditControl::Execute(TEditCommand command, bool extend)
{
    // Caret moves have no case in the switch below and would fall to its default, doing nothing.
    // Only they use extend.
    if (IsCaretMove(command)) {
        Move(command, extend);
        return;
    }
    switch (command) {
    case TEditCommand::DeleteBack: Edited(FBuffer.Backspace(FSelection)); break;
    case TEditCommand::DeleteForward: Edited(FBuffer.Delete(FSelection)); break;
    case TEditCommand::DeleteWordBack:
        Edited(FBuffer.Backspace(FSelection, PrevWordStart(FBuffer.Store(), FSelection.Caret())));
        break;
    case TEditCommand::DeleteWordForward:
        Edited(FBuffer.Delete(FSelection, NextWordStart(FBuffer.Store(), FSelection.Caret())));
        break;
    case TEditCommand::Undo: Undo(); break;
    case TEditCommand::Cut: Cut(); break;
    case TEditCommand::Copy: Copy(); break;
    // Only a request: the text arrives later through Paste and replaces whatever is selected by
    // then.
    case TEditCommand::Paste: FView.PasteRequested(); break;
    case TEditCommand::Delete: Clear(); break;
    case TEditCommand::SelectAll: SelectAll(); break;
    case TEditCommand::NewLine: Type("\r\n"); break;
    case TEditCommand::ContextMenu: FView.ContextMenuRequested(); break;
    default: break;
    }
}

bool TEditControl::Type(const std::string& bytes)
{
    // Text that ends before its first character (at a zero byte) is no keystroke.
    if (bytes.empty() || bytes.front() == '\0')
        return false;
    // Unlike Edited, the column is dropped and the view told even when the buffer reports no
    // change.
    const bool changed = FBuffer.Type(FSelection, bytes);
    FPreferredX = -1;
    Moved(true);
    return changed;
}

bool TEditControl::Paste(std::string bytes)
{
    // An empty paste leaves the selected text in place.
    if (bytes.empty())
        return false;
    const bool changed = FBuffer.PasteTaking(FSelection, std::move(bytes));
    FPreferredX = -1;
    Moved(true);
    return changed;
}

bool TEditControl::ReplaceSelection(const std::string& bytes)
{
    // There is no early return for empty bytes here, unlike Type and Paste; the buffer receives
    // them.
    const bool changed = FBuffer.ReplaceSelection(FSelection, bytes);
    FPreferredX = -1;
    Moved(true);
    return changed;
}

bool TEditControl::PasteAt(std::size_t pos, std::string bytes)
{
    // Collapsing the selection to pos first makes Paste insert there instead of replacing what was
    // selected.
    FBuffer.Select(FSelection, pos, pos);
    // Paste would return on empty bytes without telling the view, yet the caret has already moved.
    if (bytes.empty()) {
        FPreferredX = -1;
        Moved(true);
        return false;
    }
    return Paste(std::move(bytes));
}

void TEditControl::Undo()
{
    Edited(FBuffer.Undo(FSelection));
}

void TEditControl::Copy()
{
    if (FSelection.Empty())
        return;
    FClipboard.SetSelectedText(FBuffer, FSelection);
}

void TEditControl::Cut()
{
    if (FSelection.Empty())
        return;
    // The text must be taken before the deletion, while the selection still covers it.
    FClipboard.SetSelectedText(FBuffer, FSelection);
    FBuffer.DeleteSelection(FSelection);
    FPreferredX = -1;
    Moved(true);
}

void TEditControl::Clear()
{
    Edited(FBuffer.DeleteSelection(FSelection));
}

void TEditControl::SelectAll()
{
    FBuffer.SelectAll(FSelection);
    FPreferredX = -1;
    // Everything is selected; the view stays where the user was reading.
    Moved(false);
}

bool TEditControl::Find(const std::string& text, const TSearchOptions& options)
{
    // With 4 to 7 selected, a search down starts at 7 and one up at 4, so repeated calls step past
    // the current match.
    const std::size_t from = options.Down ? FSelection.End() : FSelection.Start();
    const auto match = FindText(FBuffer, from, text, options);
    if (!match)
        return false;
    FBuffer.Select(FSelection, match->Start, match->Start + match->Length);
    FPreferredX = -1;
    Moved(true);
    return true;
}

void TEditControl::Press(std::size_t pos, bool extend)
{
    if (extend)
        FBuffer.SetCaret(FSelection, pos, true);
    else
        FBuffer.Select(FSelection, pos, pos);
    FDragging = true;
    FDraggingWords = false;
    FPreferredX = -1;
    Moved(true);
}

void TEditControl::PressWord(std::size_t pos)
{
    const auto word = WordAt(FBuffer.Store(), pos);
    FWordAnchorStart = word.first;
    FWordAnchorEnd = word.second;
    FBuffer.Select(FSelection, word.first, word.second);
    FDragging = true;
    FDraggingWords = true;
    FPreferredX = -1;
    Moved(true);
}

// FDragging is not checked here; the caller can ask Dragging first.
void TEditControl::DragTo(std::size_t pos)
{
    if (FDraggingWords) {
        // The word first double-clicked stays selected; the selection grows by
        // whole words towards the pointer.
        const auto word = WordAt(FBuffer.Store(), pos);
        // With 10 to 15 double-clicked, dragging to a word at 3 to 7 puts the anchor at 15 and the
        // caret at 3; dragging to 20 to 24 puts them at 10 and 24.
        if (word.first < FWordAnchorStart)
            FBuffer.Select(FSelection, FWordAnchorEnd, word.first);
        else
            FBuffer.Select(FSelection, FWordAnchorStart, std::max(word.second, FWordAnchorEnd));
    } else {
        FBuffer.SetCaret(FSelection, pos, true);
    }
    FPreferredX = -1;
    Moved(true);
}

void TEditControl::Release()
{
    FDragging = false;
    FDraggingWords = false;
}

} // namespace core
