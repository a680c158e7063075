// The editing area: an edit control of our own, drawn and driven by this class on
// the core's text buffer. It wraps words at its right edge, has no scroll bars,
// keeps its view as a top anchor (a line start and a row within that line) so that
// nothing ever needs the height of the whole text, and lays out only the rows on
// screen. TMemoLines is its Lines view, the TStrings-like face of the same text.
#pragma once

#include "core/EditCommand.h"
#include "core/EditControl.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"
#include "core/WordWrap.h"
#include "vcl/AccessibleEvents.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"
#include "vcl/MemoInputGate.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QEvent;
class QMenu;
class QTimer;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo;
// The parts of the memo, private to its files: the view (its measuring, where it
// stands and its geometry), the painter, the input method, the clipboard's port
// and the paste, the mouse and the keyboard.
class TMemoView;
class TMemoPainter;
class TMemoInputMethod;
class TMemoClipboard;
class TMemoPaste;
class TMemoPointer;
class TMemoKeyboard;
class TMemoPreDraw;
using TEditCommand = core::TEditCommand;

// The Lines view of a memo: the same text seen as a list of lines separated by
// CR LF. Every change goes through the memo, so the display follows.
class TMemoLines {
public:
    explicit TMemoLines(TMemo& memo) : FMemo(memo) {}

    std::string Text() const;                  // the whole text, bytes in the memo's code page
    void SetText(const std::string& text);     // as WM_SETTEXT
    int Count() const;
    std::string Strings(int index) const;      // one line without its CR LF
    void Clear();
    void Add(const std::string& line);         // appends a line (CR LF between lines)
    // Reads the file, turns its line breaks into CR LF and replaces the text;
    // the same text as now keeps the selection and the undo record.
    void LoadFromFile(const std::string& fileName);
    // Writes the text as it is: CR LF breaks, none added at the end, no byte-order mark.
    void SaveToFile(const std::string& fileName);

private:
    TMemo& FMemo;
};

// The widget of the editing area: it turns Qt's events into the edit control's
// commands, scrolls, paints and serves the input method; the commands themselves
// run in the core's edit control (core/EditControl.h), which asks this widget
// for its layout and tells it when the caret has moved. Its input passes one gate
// (MemoInputGate.h), which holds it back while a paste waits.
class TMemo : public QWidget, public TComponent, private core::TEditView, private TGatedArea,
              private core::TTextObserver {
    Q_OBJECT
public:
    // The text is bytes in codePage (which must outlive the memo), and so is every
    // string that comes with it: typing, the clipboard, the input method.
    explicit TMemo(QWidget* parent = nullptr,
                   std::size_t capacity = core::TTextBuffer::DefaultCapacity,
                   const core::TCodePage& codePage = core::TCodePage::System());
    ~TMemo() override;

    TMemoLines* Lines() { return &FLines; }

    std::string Text() const;
    // Replaces the whole text (see ReplaceText). Throws EMemoCapacity when it does not fit.
    void SetText(const std::string& text);

    int SelStart() const;
    void SetSelStart(int pos);
    int SelLength() const;
    void SetSelLength(int length);
    std::string SelText() const;
    void SetSelText(const std::string& text);

    TFont* Font() { return &FFont; }          // changing it repaints with the new font
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    bool WordWrap() const;
    void SetWordWrap(bool value);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle value) { FScrollBars = value; }   // only ssNone is drawn
    bool WantReturns() const { return FWantReturns; }
    void SetWantReturns(bool value) { FWantReturns = value; }
    bool WantTabs() const { return FWantTabs; }
    void SetWantTabs(bool value) { FWantTabs = value; }
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool value);
    int MaxLength() const { return static_cast<int>(FBuffer.Limit()); }
    void SetMaxLength(int value) { FBuffer.SetLimit(value < 0 ? 0 : static_cast<std::size_t>(value)); }
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int value) { FTabOrder = value; }

    // WM_UNDO, WM_CUT, WM_COPY, WM_PASTE and WM_SETTEXT (lParam: a const char*
    // NUL-terminated string; returns 1). While a paste from another program
    // waits, Undo, Cut, Copy and Paste wait behind it (WM_UNDO returns 1 then).
    std::intptr_t Perform(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    // Find Next: looks from the end of the selection (down) or its start (up) with
    // core::FindText; a match is selected and scrolled into view; false leaves the
    // selection as it was. text is bytes in the buffer's code page.
    bool SearchText(const std::string& text, bool down, bool matchCase, bool wholeWord);

    core::TTextBuffer& Buffer() { return FBuffer; }
    // The caret, the anchor and the run of typing, owned by the edit control.
    const core::TSelection& Selection() const { return FControl.Selection(); }
    const core::TTextBuffer& Buffer() const { return FBuffer; }

    // The editing commands behind Perform and the context menu.
    void Undo();
    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();
    void ClearSelection();                    // the context menu's Delete
    void SelectAll();

    // Replaces the whole text unless it equals the current one byte for byte;
    // redraws once. Throws EMemoCapacity, changing nothing, when it does not fit.
    void ReplaceText(std::string&& text);
    void ReplaceText(core::TTextBlock&& text);

    // Builds the context menu with each item enabled as it can act; the caller
    // owns it. contextMenuEvent shows it.
    QMenu* CreateContextMenu();
    // While a paste from another program waits, takes call to run after it, in
    // its place among the keys, clicks and commands that wait too, and returns
    // true; returns false (and does not run call) when no paste waits. The
    // window's menu commands, its tool buttons and the accessible text's edits
    // come through here.
    bool HoldWhilePasting(std::function<void()> call);

    // The commands of the key table and the context menu; extend keeps the
    // selection's anchor for a motion.
    void ExecuteCommand(TEditCommand command, bool extend);
    bool CanExecute(TEditCommand command) const;

    // For tests and for the accessible text (the view answers them): the byte
    // offsets at which the rows on screen begin, top to bottom; the caret's
    // rectangle in widget coordinates; the byte position nearest to a point.
    std::vector<std::size_t> VisibleRowStarts() const;
    QRect CaretRect() const;
    // A one-pixel-wide rectangle at pos (shifted right by extraX), null when pos
    // is not on screen.
    QRect RectOfPos(std::size_t pos, double extraX = 0) const;
    std::size_t PositionAt(const QPoint& point) const;
    // The wrapped row that holds pos as [its first byte, its end): the end is the
    // next row's start, or, for the last row of a line, the line's CR (or the
    // text's end). Found in the wrap cache, on screen or not.
    std::pair<std::size_t, std::size_t> RowOfPos(std::size_t pos) const;
    // The area the text is laid out in (inside the border and the margin).
    QRect TextRect() const;
    // For tests: rows are measured and laid out through rowShaper (null: the
    // memo's own, which OwnRowShaper gives), so that a test can count them.
    void SetRowShaper(const core::TRowShaper* rowShaper);
    const core::TRowShaper& OwnRowShaper() const;
    // For tests: how many rows the wrap cache has wrapped so far.
    std::uint64_t RowsWrapped() const;
    // For tests: how many rows the painter has drawn so far.
    std::uint64_t RowsPainted() const;
    // For tests: how many shaped rows have been decoded for showing so far.
    std::uint64_t RowsDecoded() const;
    // For tests: the drawing ahead in idle time (MemoPreDraw.h), to turn off or
    // to watch, and how many rows it has drawn so far.
    TMemoPreDraw& PreDraw() { return *FPreDraw; }
    std::uint64_t RowsPreDrawn() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TMemoLines;

    // Called by the buffer after every change of the text, as its view: after
    // the wrap layout and the accessible text have heard of it.
    void TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted) override;
    void FontChanged();
    // The whole-text replacement: its equality check and what follows it.
    bool EqualsText(std::string_view text) const;
    void TextReplaced(bool changed);
    // After the caret or selection moved: scroll it into view, restart the
    // blink, tell the input method and accessibility, offer PRIMARY.
    void CaretMoved(bool scroll = true) override;
    void ScrollRows(long rows) override;
    long PageRows() const override;
    void PasteRequested() override;
    void ContextMenuRequested() override;
    // The edit control asks for the layout through the view.
    core::TWrapLayout& Layout() override;

    // What waited behind a paste, in its turn, and Escape during the wait.
    void ReplayEvent(QEvent& event) override;
    void ReplayCommand(TEditCommand command, bool extend) override;
    void ReplayTyped(const std::string& bytes) override;
    void GiveUpWait() override;
    // The input that the gate holds back while a paste waits, none for an event
    // that acts on nothing: keys that the key handler takes (a tab typed with
    // WantTabs as its text), Escape, clicks, drags, the context menu's event
    // and the input method's.
    std::optional<TMemoInputGate::TInput> GatedInput(const QEvent& event) const;

    void ShowContextMenu(const QPoint& globalPos, bool atCaret);
    bool InsertTyped(const std::string& bytes);
    bool SelectionShown() const;
    void BlinkCaret();
    void RestartBlink();

    // The updates. A change of the text repaints the rows on screen that differ
    // from what was shown; a move of the caret or the selection repaints the
    // caret's old and new cells and the rows whose selection changed; anything
    // that moves the view or changes how every row looks repaints the whole area.
    void UpdateAll();
    void UpdateTextChange(std::size_t pos, std::size_t removed, std::size_t inserted);
    void UpdateCaretAndSelection();
    void UpdateCaret();
    // The selection as drawn: [start, end), empty when it is not shown.
    std::pair<std::size_t, std::size_t> SelectionDrawn() const;
    // The band of the rows that show the pre-edit text; null without one.
    QRect PreeditBand() const;

    core::TTextBuffer FBuffer;
    TMemoLines FLines;
    TFont FFont;
    std::unique_ptr<TMemoView> FView;
    std::unique_ptr<TMemoClipboard> FClipboard;
    core::TEditControl FControl;
    TAccessibleTextEvents FAccessibleEvents{*this};
    std::unique_ptr<TMemoInputMethod> FInputMethod;
    std::unique_ptr<TMemoPainter> FPainter;
    TMemoInputGate FGate;
    std::unique_ptr<TMemoPaste> FPaste;
    std::unique_ptr<TMemoPointer> FPointer;
    std::unique_ptr<TMemoKeyboard> FKeyboard;
    std::unique_ptr<TMemoPreDraw> FPreDraw;

    TColor FColor = clWindow;
    TScrollStyle FScrollBars = ssNone;
    bool FWantReturns = true;
    bool FWantTabs = false;
    bool FHideSelection = true;
    int FTabOrder = -1;

    bool FCaretOn = true;
    int FWheelRemainder = 0;
    QTimer* FBlinkTimer = nullptr;
};
