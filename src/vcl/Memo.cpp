// The editing area: its properties, the translation of Qt's keyboard, mouse and
// focus events into the edit control's commands, what to repaint after a change,
// and the Lines view. The view and its geometry are in MemoView.cpp, painting in
// MemoPaint.cpp, the input method in MemoInputMethod.cpp, the clipboard and the
// paste in MemoClipboard.cpp, the wait for a paste in MemoInputGate.cpp.
#include "vcl/Memo.h"

#include "core/CaretMotion.h"
#include "core/EditControl.h"
#include "core/Exceptions.h"
#include "core/LineBreaks.h"
#include "core/Search.h"
#include "core/TextFile.h"
#include "core/WordWrap.h"
#include "vcl/BusyCursor.h"
#include "vcl/Clipboard.h"
#include "vcl/Dispatch.h"
#include "vcl/KeyTable.h"
#include "vcl/MemoAccessible.h"
#include "vcl/MemoClipboard.h"
#include "vcl/MemoInputMethod.h"
#include "vcl/MemoPainter.h"
#include "vcl/MemoView.h"
#include "vcl/MenuBar.h"
#include "vcl/Messages.h"
#include "vcl/SelectionKeeper.h"
#include "vcl/Strings.h"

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
#include <cmath>
#include <optional>

namespace {

constexpr int WheelRowsPerNotch = 3;

} // namespace

// --- TMemoLines ----------------------------------------------------------------------

std::string TMemoLines::Text() const
{
    return FMemo.Text();
}

void TMemoLines::SetText(const std::string& text)
{
    FMemo.SetText(text);
}

int TMemoLines::Count() const
{
    // As the edit control counts them: an empty last line (after a final CR LF,
    // or the empty text) is no line of its own.
    const core::TTextBuffer& buffer = FMemo.Buffer();
    std::size_t count = buffer.LineCount();
    if (buffer.LineStart(count - 1) == buffer.Length())
        --count;
    return static_cast<int>(count);
}

std::string TMemoLines::Strings(int index) const
{
    const core::TTextBuffer& buffer = FMemo.Buffer();
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    const auto line = static_cast<std::size_t>(index);
    const std::size_t start = buffer.LineStart(line);
    return buffer.Substr(start, buffer.LineEnd(line) - start);
}

void TMemoLines::Clear()
{
    FMemo.SetText(std::string());
}

void TMemoLines::Add(const std::string& line)
{
    // After a final line break the new line goes into the empty last line and
    // gets a break of its own; after an unfinished last line it is put behind a
    // new break.
    core::TTextBuffer& buffer = FMemo.Buffer();
    const std::size_t length = buffer.Length();
    const bool open = length > 0 && buffer.LineStart(buffer.LineCount() - 1) != length;
    buffer.SetSelection(length, length);
    buffer.ReplaceSelection(open ? "\r\n" + line : line + "\r\n");
    FMemo.CaretMoved();
}

void TMemoLines::LoadFromFile(const std::string& fileName)
{
    TBusyCursor busy;
    // One block from the read to the buffer: no copy of the text on the way.
    FMemo.ReplaceText(core::LoadTextFile(fileName, FMemo.Buffer().GetCodePage(), FMemo.Buffer().Capacity()));
}

void TMemoLines::SaveToFile(const std::string& fileName)
{
    TBusyCursor busy;
    // The buffer's blocks go out as they are, in one logical write.
    const std::vector<std::string_view> pieces = FMemo.Buffer().PieceList();
    core::WriteFileBytes(fileName, core::TPieces(pieces));
}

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
      FGate(*this, *this),
      FPaste(std::make_unique<TMemoPaste>(*this, FBuffer, FControl, FGate))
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

    FBuffer.OnChange = [this](std::size_t pos, std::size_t removed, std::size_t inserted) {
        TextChanged(pos, removed, inserted);
    };
    // Assistive tools are told what a change removed, which is gone once it is made.
    FBuffer.OnChanging = [this](std::size_t pos, std::size_t removed) { NotifyAccessibleTextChanging(this, pos, removed); };
    FFont.OnChange = [this] { FontChanged(); };

    FBlinkTimer = new QTimer(this);
    connect(FBlinkTimer, &QTimer::timeout, this, [this] { BlinkCaret(); });
    FScrollTimer = new QTimer(this);
    FScrollTimer->setInterval(50);
    connect(FScrollTimer, &QTimer::timeout, this, [this] { AutoScroll(); });
}

TMemo::~TMemo()
{
    FBuffer.OnChange = nullptr;
    FBuffer.OnChanging = nullptr;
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

std::string TMemo::Text() const
{
    return FBuffer.Text();
}

void TMemo::SetText(const std::string& text)
{
    ReplaceText(std::string(text));
}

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
    NotifyAccessibleTextChanging(this, 0, FBuffer.Length());
    TextReplaced(FBuffer.SetText(std::move(text)));
}

void TMemo::ReplaceText(core::TTextBlock&& text)
{
    if (EqualsText(text.View()))
        return;
    NotifyAccessibleTextChanging(this, 0, FBuffer.Length());
    TextReplaced(FBuffer.SetText(std::move(text)));
}

void TMemo::TextReplaced(bool changed)
{
    // The buffer throws before changing anything when the text does not fit. It
    // reports no change when the text equals ours after the cut at a zero byte;
    // the text did differ, so the replacement still resets caret and record.
    if (!changed) {
        FBuffer.ClearUndo();
        FBuffer.SetSelection(0, 0);
    }
    FView->Home();
    FControl.CaretSet();
    CaretMoved();
}

int TMemo::SelStart() const
{
    return static_cast<int>(std::min<std::size_t>(FBuffer.SelStart(), INT32_MAX));
}

void TMemo::SetSelStart(int pos)
{
    const std::size_t at = static_cast<std::size_t>(std::max(0, pos));
    FBuffer.SetSelection(at, at);
    FControl.CaretSet();
    CaretMoved();
}

int TMemo::SelLength() const
{
    return static_cast<int>(std::min<std::size_t>(FBuffer.SelLength(), INT32_MAX));
}

void TMemo::SetSelLength(int length)
{
    const std::size_t start = FBuffer.SelStart();
    FBuffer.SetSelection(start, start + static_cast<std::size_t>(std::max(0, length)));
    FControl.CaretSet();
    CaretMoved();
}

std::string TMemo::SelText() const
{
    return FBuffer.SelText();
}

void TMemo::SetSelText(const std::string& text)
{
    FControl.ReplaceSelection(text);
}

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

bool TMemo::WordWrap() const
{
    return FView->WordWrap();
}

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

QRect TMemo::TextRect() const
{
    return FView->TextRect();
}

core::TWrapLayout& TMemo::Layout()
{
    return FView->Layout();
}

void TMemo::SetRowLayout(const core::TRowLayout* rowLayout)
{
    FView->SetRowLayout(rowLayout);
    UpdateAll();
}

std::uint64_t TMemo::RowsWrapped() const
{
    return FView->RowsWrapped();
}

std::uint64_t TMemo::RowsPainted() const
{
    return FPainter->RowsPainted();
}

const core::TRowLayout& TMemo::OwnRowLayout() const
{
    return FView->RowLayout();
}

std::vector<std::size_t> TMemo::VisibleRowStarts() const
{
    return FView->VisibleRowStarts();
}

QRect TMemo::RectOfPos(std::size_t pos, double extraX) const
{
    return FView->RectOfPos(pos, extraX);
}

QRect TMemo::CaretRect() const
{
    return FInputMethod->CaretRect();
}

std::size_t TMemo::PositionAt(const QPoint& point) const
{
    return FView->PositionAt(point);
}

std::pair<std::size_t, std::size_t> TMemo::RowOfPos(std::size_t pos) const
{
    return FView->RowOfPos(pos);
}

long TMemo::PageRows() const
{
    return FView->FullRows();
}

void TMemo::PasteRequested()
{
    FPaste->Request(false, std::nullopt);
}

void TMemo::ContextMenuRequested()
{
    ShowContextMenu(QPoint(), true);
}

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
    NotifyAccessibleTextChanged(this, pos, removed, inserted);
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
    FClipboard->OfferPrimary(*this);
}

bool TMemo::InsertTyped(const std::string& bytes)
{
    return FControl.Type(bytes);
}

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

void TMemo::Undo()
{
    ExecuteCommand(TEditCommand::Undo, false);
}

void TMemo::CutToClipboard()
{
    ExecuteCommand(TEditCommand::Cut, false);
}

void TMemo::CopyToClipboard()
{
    ExecuteCommand(TEditCommand::Copy, false);
}

void TMemo::PasteFromClipboard()
{
    // One transfer at a time: a paste asked for while one waits comes after it.
    ExecuteCommand(TEditCommand::Paste, false);
}

bool TMemo::HoldWhilePasting(std::function<void()> call)
{
    return !FGate.Admit(std::move(call));
}

void TMemo::ClearSelection()
{
    FControl.Clear();
}

void TMemo::SelectAll()
{
    FControl.SelectAll();
}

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

bool TMemo::CanExecute(TEditCommand command) const
{
    return FControl.CanExecute(command);
}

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
    case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keys of the area's own commands are ours; the window's menu keeps
        // Undo, Cut, Copy and Paste (they run the program's own handlers), and
        // Enter may belong to a default button.
        if (const TKeyBinding* binding = FindKeyBinding(key)) {
            if (WindowKeepsCommand(binding->Command) || binding->Command == TEditCommand::NewLine) {
                event->ignore();
                return false;
            }
            event->accept();
            return true;
        }
        // A key that types text is the area's, whichever modifiers the layout
        // needed for it (Shift, AltGr); keyPressEvent types the same text.
        if (!TypedText(key).isEmpty()) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    case QEvent::KeyPress: {
        // With WantTabs a tab is text; QWidget would move the focus before
        // keyPressEvent ever saw it.
        auto* key = static_cast<QKeyEvent*>(event);
        if (FWantTabs && key->key() == Qt::Key_Tab &&
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
            InsertTyped("\t");
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

std::optional<TMemoInputGate::TInput> TMemo::GatedInput(const QEvent& event) const
{
    switch (event.type()) {
    case QEvent::KeyPress: {
        const auto& key = static_cast<const QKeyEvent&>(event);
        // A tab typed with WantTabs is text (see event), which comes after the
        // paste as any key; Escape gives the wait up.
        if (FWantTabs && key.key() == Qt::Key_Tab && (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0)
            return TMemoInputGate::TTyped{std::string("\t")};
        if ((key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier) || KeyActs(key))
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

bool TMemo::KeyActs(const QKeyEvent& key) const
{
    // As keyPressEvent takes them: the commands of the key table, and keys that type text.
    if (const TKeyBinding* binding = FindKeyBinding(&key))
        return binding->Command != TEditCommand::NewLine || FWantReturns;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return false;
    default: return !TypedText(&key).isEmpty();
    }
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    if (const TKeyBinding* binding = FindKeyBinding(event)) {
        if (binding->Command == TEditCommand::NewLine && !FWantReturns) {
            event->ignore();   // the window's default button may take it
            return;
        }
        ExecuteCommand(binding->Command, binding->Extend);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        event->ignore();   // the window's default button or the focus chain may take it
        return;
    default:
        break;
    }

    const QString text = TypedText(event);
    if (text.isEmpty()) {
        event->ignore();
        return;
    }
    // Typed text comes from the platform: a lone surrogate in it is no byte of ours.
    InsertTyped(ForeignToCodePage(text, FBuffer.GetCodePage()));
}

void TMemo::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
        return;   // the context menu event follows
    }
    if (event->button() == Qt::MiddleButton) {
        if (TClipboard::SupportsPrimary()) {
            setFocus(Qt::MouseFocusReason);
            FPaste->Request(true, PositionAt(point));
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    FLastMousePos = point;
    FControl.Press(PositionAt(point), (event->modifiers() & Qt::ShiftModifier) != 0);
}

void TMemo::SelectTo(const QPoint& point)
{
    const QRect area = TextRect();
    QPoint inside(point.x(), std::clamp(point.y(), area.top(), std::max(area.top(), area.bottom())));
    FControl.DragTo(PositionAt(inside));
}

void TMemo::mouseMoveEvent(QMouseEvent* event)
{
    if (!FControl.Dragging() || !(event->buttons() & Qt::LeftButton))
        return;
    FLastMousePos = event->position().toPoint();
    const QRect area = TextRect();
    if (FLastMousePos.y() < area.top() || FLastMousePos.y() > area.bottom()) {
        if (!FScrollTimer->isActive())
            FScrollTimer->start();
    } else {
        FScrollTimer->stop();
    }
    SelectTo(FLastMousePos);
}

void TMemo::AutoScroll()
{
    if (!FControl.Dragging()) {
        FScrollTimer->stop();
        return;
    }
    const QRect area = TextRect();
    if (FLastMousePos.y() < area.top())
        ScrollRows(-1);
    else if (FLastMousePos.y() > area.bottom())
        ScrollRows(1);
    else {
        FScrollTimer->stop();
        return;
    }
    SelectTo(FLastMousePos);
}

void TMemo::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        FControl.Release();
        FScrollTimer->stop();
    }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    FControl.PressWord(PositionAt(event->position().toPoint()));
}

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

void TMemo::ReplayCommand(TEditCommand command, bool extend)
{
    ExecuteCommand(command, extend);
}

void TMemo::ReplayTyped(const std::string& bytes)
{
    InsertTyped(bytes);
}

void TMemo::GiveUpWait()
{
    FPaste->Cancel();
}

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
    if (!SelectionShown() || FBuffer.SelLength() == 0)
        return {0, 0};
    return {FBuffer.SelStart(), FBuffer.SelStart() + FBuffer.SelLength()};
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
