// The editing area: its properties, Qt's events handed to its parts through the
// input gate, the commands, and what to repaint after a change. The view and its
// geometry are in MemoView.cpp, painting in MemoPaint.cpp, the keyboard in
// MemoKeyboard.cpp, the mouse in MemoPointer.cpp, the input method in
// MemoInputMethod.cpp, the clipboard and the paste in MemoClipboard.cpp, the wait
// for a paste in MemoInputGate.cpp, the Lines view in MemoLines.cpp, the drawing
// ahead in idle time in MemoPreDraw.cpp.
#include "vcl/Memo.h"

#include "core/Search.h"
#include "vcl/BusyCursor.h"
#include "vcl/Clipboard.h"
#include "vcl/Dispatch.h"
#include "vcl/KeyTable.h"
#include "vcl/MemoAccessible.h"
#include "vcl/MemoClipboard.h"
#include "vcl/MemoInputMethod.h"
#include "vcl/MemoKeyboard.h"
#include "vcl/MemoPainter.h"
#include "vcl/MemoPointer.h"
#include "vcl/MemoPreDraw.h"
#include "vcl/MemoView.h"
#include "vcl/MenuBar.h"
#include "vcl/Messages.h"
#include "vcl/SelectionKeeper.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

// Rows the view scrolls by for one notch of the wheel (a constant's linkage is internal).
constexpr int WheelRowsPerNotch = 3;

// --- TMemo: construction and properties -----------------------------------------------

TMemo::TMemo(QWidget* parent, std::size_t capacity, const core::TCodePage& codePage)
    : QWidget(parent),
      FBuffer(codePage, capacity),
      FLines(*this),
      FView(std::make_unique<TMemoView>(FBuffer, *this)),
      FClipboard(std::make_unique<TMemoClipboard>(FBuffer)),
      FControl(FBuffer, *this, *FClipboard),
      FInputMethod(std::make_unique<TMemoInputMethod>(FBuffer, FControl, *FView)),
      FPainter(std::make_unique<TMemoPainter>(*FView, FBuffer)),
      FGate(*this),
      FPaste(std::make_unique<TMemoPaste>(*this, FBuffer, FControl, FGate)),
      FPointer(std::make_unique<TMemoPointer>(*this, FControl, static_cast<core::TEditView&>(*this), *FView, *FPaste)),
      FKeyboard(std::make_unique<TMemoKeyboard>(FControl, FBuffer)),
      FPreDraw(std::make_unique<TMemoPreDraw>(*this, *FView, *FPainter, FBuffer, FGate))
{
    InstallMemoAccessibleFactory();
    // The context menu's Paste asks what the clipboard's owner offers: the
    // owners are asked from now on, as they come.
    TClipboard::WatchTargets();
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    FView->SetFont(FFont.ToQFont());
    QWidget::setFont(FView->Font());

    // The wrap layout follows the buffer of its own accord; assistive tools are
    // told what a change removed, which is gone once it is made.
    FBuffer.AddObserver(FAccessibleEvents, core::TNotifyOrder::Accessible);
    FBuffer.AddObserver(*this, core::TNotifyOrder::View);
    FFont.OnChange = [this] { FontChanged(); };

    FBlinkTimer = new QTimer(this);
    connect(FBlinkTimer, &QTimer::timeout, this, [this] { BlinkCaret(); });
}

TMemo::~TMemo()
{
    FBuffer.RemoveObserver(FAccessibleEvents);
    FBuffer.RemoveObserver(*this);
    FFont.OnChange = nullptr;
}

// Qt's widget only answers the queries that the input method leaves.
QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (std::optional<QVariant> answer = FInputMethod->Query(query))
        return *answer;
    return QWidget::inputMethodQuery(query);
}

void TMemo::inputMethodEvent(QInputMethodEvent* event)
{
    FInputMethod->Apply(*event);
    CaretMoved();
    event->accept();
}

std::string TMemo::Text() const { return FBuffer.Text(); }

void TMemo::SetText(const std::string& text) { ReplaceText(std::string(text)); }

bool TMemo::EqualsText(std::string_view text) const
{
    // Compared before the cut at a zero byte: reloading an unchanged file keeps
    // the selection and the undo record, and loses nothing.
    return FBuffer.Equals(text);
}

void TMemo::ReplaceText(std::string&& text)
{
    if (EqualsText(text))
        return;
    TextReplaced(FBuffer.SetText(std::move(text)));
}

void TMemo::ReplaceText(core::TTextBlock&& text)
{
    if (EqualsText(text.View()))
        return;
    TextReplaced(FBuffer.SetText(std::move(text)));
}

void TMemo::TextReplaced(bool changed)
{
    // The buffer throws before changing anything when the text does not fit. It
    // reports no change when the text equals ours after the cut at a zero byte;
    // the text did differ, so the replacement still resets caret and record.
    if (!changed) {
        FBuffer.ClearUndo();
        FControl.Select(0, 0);
    }
    FView->Home();
    FControl.CaretSet();
    CaretMoved();
}

int TMemo::SelStart() const { return static_cast<int>(std::min<std::size_t>(Selection().Start(), INT32_MAX)); }

void TMemo::SetSelStart(int pos)
{
    const std::size_t at = static_cast<std::size_t>(std::max(0, pos));
    FControl.Select(at, at);
    FControl.CaretSet();
    CaretMoved();
}

int TMemo::SelLength() const { return static_cast<int>(std::min<std::size_t>(Selection().Length(), INT32_MAX)); }

void TMemo::SetSelLength(int length)
{
    const std::size_t start = Selection().Start();
    FControl.Select(start, start + static_cast<std::size_t>(std::max(0, length)));
    FControl.CaretSet();
    CaretMoved();
}

std::string TMemo::SelText() const { return FBuffer.SelText(Selection()); }

void TMemo::SetSelText(const std::string& text) { FControl.ReplaceSelection(text); }

void TMemo::SetColor(TColor color)
{
    FColor = color;
    UpdateAll();
}

void TMemo::SetWordWrap(bool value)
{
    if (value == FView->WordWrap())
        return;
    FView->SetWordWrap(value);
    UpdateAll();
    CaretMoved();
}

bool TMemo::WordWrap() const { return FView->WordWrap(); }

void TMemo::SetHideSelection(bool value)
{
    FHideSelection = value;
    UpdateCaretAndSelection();
}

void TMemo::FontChanged()
{
    FView->SetFont(FFont.ToQFont());
    QWidget::setFont(FView->Font());
    UpdateAll();
    CaretMoved();
    updateGeometry();
}

// --- Geometry: the view's -------------------------------------------------------------

QRect TMemo::TextRect() const { return FView->TextRect(); }

core::TWrapLayout& TMemo::Layout() { return FView->Layout(); }

void TMemo::SetRowShaper(const core::TRowShaper* rowShaper)
{
    FView->SetRowShaper(rowShaper);
    UpdateAll();
}

std::uint64_t TMemo::RowsWrapped() const { return FView->RowsWrapped(); }

std::uint64_t TMemo::RowsPainted() const { return FPainter->RowsPainted(); }
std::uint64_t TMemo::RowsDecoded() const { return FView->Layout().RowsDecoded(); }
std::uint64_t TMemo::RowsPreDrawn() const { return FPainter->RowsPreDrawn(); }

const core::TRowShaper& TMemo::OwnRowShaper() const { return FView->RowShaper(); }

std::vector<std::size_t> TMemo::VisibleRowStarts() const { return FView->VisibleRowStarts(); }

QRect TMemo::RectOfPos(std::size_t pos, double extraX) const { return FView->RectOfPos(pos, extraX); }

QRect TMemo::CaretRect() const { return FInputMethod->CaretRect(); }

std::size_t TMemo::PositionAt(const QPoint& point) const { return FView->PositionAt(point); }

std::pair<std::size_t, std::size_t> TMemo::RowOfPos(std::size_t pos) const { return FView->RowOfPos(pos); }

long TMemo::PageRows() const { return FView->FullRows(); }

void TMemo::PasteRequested() { FPaste->Request(false, std::nullopt); }

void TMemo::ContextMenuRequested() { ShowContextMenu(QPoint(), true); }

void TMemo::ScrollRows(long rows)
{
    if (FView->ScrollRows(rows)) {
        UpdateAll();
        TMemoInputMethod::Update(*this);
    }
}

// --- Changes, caret and selection --------------------------------------------------------

void TMemo::TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    FView->TextChanged(pos, removed, inserted);
    UpdateTextChange(pos, removed, inserted);
}

void TMemo::CaretMoved(bool scroll)
{
    // The end-of-row affinity lasts only as long as the caret stays where End put it.
    FControl.NoteCaretMoved();
    if (scroll)
        FView->ShowCaret(FControl.CaretPlace());
    RestartBlink();
    UpdateCaretAndSelection();
    TMemoInputMethod::Update(*this);
    NotifyAccessibleCaret(this);
    NotifyAccessibleSelection(this);
    FClipboard->OfferPrimary(*this, Selection());
}

bool TMemo::InsertTyped(const std::string& bytes) { return FControl.Type(bytes); }

bool TMemo::SelectionShown() const
{
    if (hasFocus() || !FHideSelection)
        return true;
    // A menu lends the keyboard rather than taking the focus away: the user is
    // choosing a command for the selection, which stays in sight, however the
    // menu was opened.
    if (TMenuBar::BorrowsKeyboardOf(this))
        return true;
    // The find dialog asks for the match to stay visible while it has the focus.
    const auto* keeper = dynamic_cast<const TMemoSelectionKeeper*>(QApplication::activeWindow());
    return keeper && keeper->KeepsMemoSelectionVisible();
}

void TMemo::RestartBlink()
{
    FCaretOn = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        FBlinkTimer->start(flash / 2);
    else
        FBlinkTimer->stop();
}

void TMemo::BlinkCaret()
{
    FCaretOn = !FCaretOn;
    UpdateCaret();
}

// --- Commands ------------------------------------------------------------------------

std::intptr_t TMemo::Perform(unsigned message, std::uintptr_t /*wParam*/, std::intptr_t lParam)
{
    switch (message) {
    case WM_UNDO: {
        const bool could = FGate.Waiting() || FBuffer.CanUndo();
        Undo();
        return could ? 1 : 0;
    }
    case WM_CUT: CutToClipboard(); return 0;
    case WM_COPY: CopyToClipboard(); return 0;
    case WM_PASTE: PasteFromClipboard(); return 0;
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        SetText(text ? std::string(text) : std::string());
        return 1;
    }
    default: return 0;
    }
}

void TMemo::Undo() { ExecuteCommand(TEditCommand::Undo, false); }

void TMemo::CutToClipboard() { ExecuteCommand(TEditCommand::Cut, false); }

void TMemo::CopyToClipboard() { ExecuteCommand(TEditCommand::Copy, false); }

void TMemo::PasteFromClipboard()
{
    // One transfer at a time: a paste asked for while one waits comes after it.
    ExecuteCommand(TEditCommand::Paste, false);
}

bool TMemo::HoldWhilePasting(std::function<void()> call) { return !FGate.Admit(std::move(call)); }

void TMemo::ClearSelection() { FControl.Clear(); }

void TMemo::SelectAll() { FControl.SelectAll(); }

bool TMemo::SearchText(const std::string& text, bool down, bool matchCase, bool wholeWord)
{
    TBusyCursor busy;
    core::TSearchOptions options;
    options.Down = down;
    options.MatchCase = matchCase;
    options.WholeWord = wholeWord;
    return FControl.Find(text, options);
}

QMenu* TMemo::CreateContextMenu()
{
    auto* menu = new QMenu(this);
    std::size_t count = 0;
    const TContextMenuEntry* entries = ContextMenuEntries(count);
    for (std::size_t index = 0; index < count; ++index) {
        const TContextMenuEntry& entry = entries[index];
        if (entry.Command == TEditCommand::None) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(entry.Caption));
        action->setEnabled(CanExecute(entry.Command));
        const TEditCommand command = entry.Command;
        connect(action, &QAction::triggered, this,
                [this, command] { DispatchCall([this, command] { ExecuteCommand(command, false); }); });
    }
    return menu;
}

bool TMemo::CanExecute(TEditCommand command) const { return FControl.CanExecute(command); }

void TMemo::ExecuteCommand(TEditCommand command, bool extend)
{
    // A command given while a paste waits would act on the text before the paste
    // lands; it acts after it instead, in its place among the keys typed meanwhile.
    if (FGate.Admit(TMemoInputGate::TCommand{command, extend}))
        FControl.Execute(command, extend);
}

// --- Events ----------------------------------------------------------------------------

bool TMemo::event(QEvent* event)
{
    // Whatever acts on the text or opens a window passes the gate, which holds
    // it back while a paste waits.
    if (std::optional<TMemoInputGate::TInput> input = GatedInput(*event); input && !FGate.Admit(std::move(*input))) {
        event->accept();
        return true;
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        switch (TMemoKeyboard::Owner(*static_cast<QKeyEvent*>(event))) {
        case TMemoKeyboard::TOwner::Window: event->ignore(); return false;
        case TMemoKeyboard::TOwner::Area: event->accept(); return true;
        case TMemoKeyboard::TOwner::Undecided: break;
        }
        break;
    case QEvent::KeyPress:
        if (TMemoKeyboard::TypesTab(*static_cast<QKeyEvent*>(event), FWantTabs)) {
            InsertTyped("\t");
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

std::optional<TMemoInputGate::TInput> TMemo::GatedInput(const QEvent& event) const
{
    switch (event.type()) {
    case QEvent::KeyPress: {
        // A tab typed with WantTabs is text, which comes after the paste as any
        // key does; Escape gives the wait up.
        const auto& key = static_cast<const QKeyEvent&>(event);
        if (TMemoKeyboard::TypesTab(key, FWantTabs))
            return TMemoInputGate::TTyped{std::string("\t")};
        if ((key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier) ||
            TMemoKeyboard::Acts(key, FWantReturns))
            return &event;
        return std::nullopt;
    }
    case QEvent::MouseMove:
        // A drag; a move without the button acts on nothing.
        if (!(static_cast<const QMouseEvent&>(event).buttons() & Qt::LeftButton))
            return std::nullopt;
        return &event;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
        // What the input method commits comes after the paste; its pre-edit
        // text goes with it, so that both keep their order.
        return &event;
    default: return std::nullopt;
    }
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    if (!FKeyboard->Press(*event, FWantReturns))
        event->ignore();
}

void TMemo::mousePressEvent(QMouseEvent* event) { FPointer->Press(*event); }

void TMemo::mouseMoveEvent(QMouseEvent* event) { FPointer->Move(*event); }

void TMemo::mouseReleaseEvent(QMouseEvent* event) { FPointer->Release(*event); }

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) { FPointer->DoubleClick(*event); }

void TMemo::wheelEvent(QWheelEvent* event)
{
    // Angle deltas add up across small steps of high-resolution wheels.
    FWheelRemainder += event->angleDelta().y();
    const int notches = FWheelRemainder / 120;
    FWheelRemainder -= notches * 120;
    if (notches != 0)
        ScrollRows(-static_cast<long>(notches) * WheelRowsPerNotch);
    event->accept();
}

void TMemo::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard's menu key the menu opens at the caret, not at the pointer.
    ShowContextMenu(event->globalPos(), event->reason() == QContextMenuEvent::Keyboard);
}

void TMemo::ShowContextMenu(const QPoint& globalPos, bool atCaret)
{
    setFocus(Qt::OtherFocusReason);
    std::unique_ptr<QMenu> menu(CreateContextMenu());
    QPoint at = globalPos;
    if (atCaret) {
        const QRect caret = CaretRect();
        at = mapToGlobal(caret.isNull() ? TextRect().topLeft() : caret.bottomLeft());
    }
    menu->exec(at);
}

void TMemo::resizeEvent(QResizeEvent* /*event*/)
{
    Layout();
    UpdateAll();
}

void TMemo::focusInEvent(QFocusEvent* event)
{
    RestartBlink();
    UpdateCaretAndSelection();
    QWidget::focusInEvent(event);
}

void TMemo::focusOutEvent(QFocusEvent* event)
{
    FBlinkTimer->stop();
    UpdateCaretAndSelection();
    QWidget::focusOutEvent(event);
}

void TMemo::changeEvent(QEvent* event)
{
    // Another window becoming active may show or hide the selection.
    if (event->type() == QEvent::ActivationChange)
        UpdateCaretAndSelection();
    else if (event->type() == QEvent::PaletteChange)
        UpdateAll();
    QWidget::changeEvent(event);
}

// --- What waited behind a paste ---------------------------------------------------------

void TMemo::ReplayEvent(QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress: keyPressEvent(static_cast<QKeyEvent*>(&event)); break;
    case QEvent::InputMethod: inputMethodEvent(static_cast<QInputMethodEvent*>(&event)); break;
    case QEvent::MouseButtonPress: mousePressEvent(static_cast<QMouseEvent*>(&event)); break;
    case QEvent::MouseMove: mouseMoveEvent(static_cast<QMouseEvent*>(&event)); break;
    case QEvent::MouseButtonRelease: mouseReleaseEvent(static_cast<QMouseEvent*>(&event)); break;
    case QEvent::MouseButtonDblClick: mouseDoubleClickEvent(static_cast<QMouseEvent*>(&event)); break;
    case QEvent::ContextMenu: contextMenuEvent(static_cast<QContextMenuEvent*>(&event)); break;
    default: break;
    }
}

void TMemo::ReplayCommand(TEditCommand command, bool extend) { ExecuteCommand(command, extend); }

void TMemo::ReplayTyped(const std::string& bytes) { InsertTyped(bytes); }

void TMemo::GiveUpWait() { FPaste->Cancel(); }

// --- Painting and what to repaint ---------------------------------------------------------

void TMemo::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    TMemoPaintState state;
    state.Background = ColorToQColor(FColor, pal);
    state.Text = ColorToQColor(FFont.Color(), pal);
    std::tie(state.SelStart, state.SelEnd) = SelectionDrawn();
    state.Caret = FControl.CaretPlace();
    state.CaretOn = hasFocus() && FCaretOn;
    state.CaretShift = FInputMethod->CaretShift();
    state.Preedit = FInputMethod->Preedit();
    TMemoView::TPainted painted =
        FPainter->Paint(painter, event->region(), rect(), devicePixelRatioF(), pal, state);
    const QRect band = painted.Whole ? PreeditBand() : QRect();
    FView->Painted(std::move(painted), event->region(), state.SelStart, state.SelEnd, band);
}

std::pair<std::size_t, std::size_t> TMemo::SelectionDrawn() const
{
    if (!SelectionShown() || Selection().Length() == 0)
        return {0, 0};
    return {Selection().Start(), Selection().Start() + Selection().Length()};
}

QRect TMemo::PreeditBand() const
{
    return FInputMethod->Preedit().isEmpty() ? QRect() : FView->PreeditBand(FControl.CaretPlace());
}

void TMemo::UpdateAll()
{
    FView->ForgetShown();
    update();
}

void TMemo::UpdateTextChange(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    if (!FView->ShownValid() || !isVisible()) {
        UpdateAll();
        return;
    }
    update(FView->TextChangeRegion(pos, removed, inserted));
}

void TMemo::UpdateCaretAndSelection()
{
    if (!isVisible() || !FView->ShownRowsValid()) {
        UpdateAll();
        return;
    }
    const auto [start, end] = SelectionDrawn();
    update(FView->SelectionRegion(start, end, PreeditBand()));
    UpdateCaret();
}

void TMemo::UpdateCaret()
{
    update(FView->CaretDrawn());
    const QRect caret = CaretRect();
    if (!caret.isNull())
        update(caret.adjusted(-1, 0, 1, 0));
}
