// The edit control of the editing area, free of any window system: it runs the
// command set (EditCommand.h) over the text buffer and its wrap layout, types and
// pastes within the buffer's limits, selects with the mouse (by character, or by
// word after a double click), finds, undoes, cuts and copies. It owns the
// selection (the caret, the anchor and the run of typing), which every edit of
// the buffer is given, and keeps what the commands need between calls: the column
// that Up and Down keep, and the caret's end-of-row affinity after End. It watches
// its buffer first of all its observers (TNotifyOrder::Selection), so that a new
// whole text puts the selection at its start before anyone else hears of it.
//
// The widget that owns it translates its window system's events into these calls,
// and answers through TEditView what only it knows: the wrap layout at its
// current width, how many rows a page holds, and what to do once the caret has
// moved (scroll it into view, repaint, tell the input method and accessibility).
// The clipboard is reached through TClipboardPort, so the commands can be tested
// with a fake clipboard and a fake measurer.
#pragma once

#include "core/CaretMotion.h"
#include "core/EditCommand.h"
#include "core/Search.h"
#include "core/Selection.h"
#include "core/TextBuffer.h"
#include "core/WordWrap.h"

#include <cstddef>
#include <string>

namespace core {

// The system clipboard in plain text, as bytes in the buffer's code page.
class TClipboardPort {
public:
    virtual ~TClipboardPort() = default;
    virtual bool HasText() const = 0;
    virtual void SetText(const std::string& bytes) = 0;
    // The bytes of buffer that selection covers as the clipboard's text. By
    // default they are copied for SetText; a port that reads the buffer's blocks
    // itself spares a whole copy of a large selection.
    virtual void SetSelectedText(const TTextBuffer& buffer, const TSelection& selection)
    {
        SetText(buffer.SelText(selection));
    }
};

// What the control asks of the widget that shows it.
class TEditView {
public:
    virtual ~TEditView() = default;
    // The wrap layout at the view's current width and tab stops.
    virtual TWrapLayout& Layout() = 0;
    // The rows a page move goes by.
    virtual long PageRows() const = 0;
    // The caret or the selection moved (and maybe the text changed); scroll
    // brings the caret into view.
    virtual void CaretMoved(bool scroll) = 0;
    // A page move scrolls the view by as many rows as the caret went.
    virtual void ScrollRows(long rows) = 0;
    // Paste: the view fetches the clipboard's text (which may take a while) and
    // hands it to TEditControl::Paste.
    virtual void PasteRequested() = 0;
    // The context-menu key: the view shows its menu at the caret.
    virtual void ContextMenuRequested() = 0;
};

class TEditControl : private TTextObserver {
public:
    TEditControl(TTextBuffer& buffer, TEditView& view, TClipboardPort& clipboard);
    ~TEditControl() override;

    // --- The selection ------------------------------------------------------------
    const TSelection& Selection() const { return FSelection; }
    // For the widget's own edits of the buffer (the input method, the Lines view),
    // which are given the selection as the control's are.
    TSelection& Selection() { return FSelection; }
    // Both ends snapped to the text; ends any run of typing.
    void Select(std::size_t anchor, std::size_t caret) { FBuffer.Select(FSelection, anchor, caret); }

    // --- The command set --------------------------------------------------------
    // extend keeps the selection's anchor for a caret move (Shift).
    void Execute(TEditCommand command, bool extend);
    // Whether the command can act now (the context menu's enabled items).
    bool CanExecute(TEditCommand command) const;

    // --- Text from outside ----------------------------------------------------------
    // Typed text (a key's characters, an input method's commit, Enter's CR LF, a
    // tab): replaces the selection; nothing beyond the buffer's limits.
    bool Type(const std::string& bytes);
    // The clipboard's text, once the view has fetched it.
    bool Paste(std::string bytes);
    // Text set from outside the keyboard (SelText, the accessible editing calls).
    bool ReplaceSelection(const std::string& bytes);

    // --- The commands behind the menus ------------------------------------------------
    void Undo();
    void Cut();
    void Copy();
    void Clear();        // the context menu's Delete
    void SelectAll();
    // Find Next: looks from the end of the selection (down) or its start (up); a
    // match is selected and brought into view; false leaves the selection as it was.
    bool Find(const std::string& text, const TSearchOptions& options);

    // --- The mouse --------------------------------------------------------------------
    // A press of the selecting button at pos: the caret goes there, with Shift the
    // selection reaches there; a drag that follows selects by character.
    void Press(std::size_t pos, bool extend);
    // A double click at pos selects its word; a drag that follows selects by words.
    void PressWord(std::size_t pos);
    // The drag reached pos.
    void DragTo(std::size_t pos);
    void Release();
    bool Dragging() const { return FDragging; }
    // A middle click pastes text at pos (the X11 PRIMARY selection).
    bool PasteAt(std::size_t pos, std::string bytes);

    // --- Where the caret stands ---------------------------------------------------------
    // The caret's position with its row-end affinity and preferred column.
    TCaretPlace CaretPlace() const;
    // The caret was put somewhere by other means (SelStart, a new text, an input
    // method): the preferred column and the row-end affinity end.
    void CaretSet();
    // To be called by the view on every caret move: the row-end affinity lasts
    // only as long as the caret stays where End put it.
    void NoteCaretMoved() { FCaretAtRowEnd = FKeepRowEnd; }

private:
    // A new whole text: the selection starts at 0 with no run of typing.
    void TextChanged(std::size_t, std::size_t, std::size_t) override {}
    void WholeTextReplaced(std::size_t, std::size_t) override { FSelection = TSelection(); }

    void Move(TEditCommand move, bool extend);
    // Tells the view that the caret moved, the row-end affinity settled first.
    void Moved(bool scroll);
    // After an edit or a new selection: the column is forgotten, the view follows.
    void Edited(bool changed);

    TTextBuffer& FBuffer;
    TEditView& FView;
    TClipboardPort& FClipboard;
    TSelection FSelection;

    // The column that Up and Down keep, across rows; negative when not set.
    double FPreferredX = -1;
    // After End on a wrapped row the caret is drawn at that row's end, although
    // its position is also the next row's start; any other move ends that.
    bool FCaretAtRowEnd = false;
    bool FKeepRowEnd = false;

    bool FDragging = false;           // the selecting button is down
    bool FDraggingWords = false;      // ... and the drag started with a double click
    std::size_t FWordAnchorStart = 0, FWordAnchorEnd = 0;
};

} // namespace core
