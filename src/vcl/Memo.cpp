// The editing area: its properties, the translation of Qt's keyboard, mouse and
// focus events into the edit control's commands, the rows on screen and scrolling,
// and the Lines view. Painting is in MemoPaint.cpp, the input method in
// MemoInputMethod.cpp, the clipboard and the wait for a paste in MemoClipboard.cpp,
// the view's state that these share in MemoView.h.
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
#include "vcl/MemoView.h"
#include "vcl/MenuBar.h"
#include "vcl/Messages.h"
#include "vcl/SelectionKeeper.h"
#include "vcl/Strings.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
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
    FMemo.FControl.Select(length, length);
    buffer.ReplaceSelection(FMemo.FControl.Selection(), open ? "\r\n" + line : line + "\r\n");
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
      FView(std::make_unique<TMemoView>(FBuffer)),
      FControl(FBuffer, *this, FView->Clipboard)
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
    QWidget::setFont(FView->Font);

    // The wrap layout follows the buffer of its own accord; assistive tools are
    // told what a change removed, which is gone once it is made.
    FBuffer.AddObserver(FAccessibleEvents, core::TNotifyOrder::Accessible);
    FBuffer.AddObserver(*this, core::TNotifyOrder::View);
    FFont.OnChange = [this] { FontChanged(); };

    FBlinkTimer = new QTimer(this);
    connect(FBlinkTimer, &QTimer::timeout, this, [this] { BlinkCaret(); });
    FScrollTimer = new QTimer(this);
    FScrollTimer->setInterval(50);
    connect(FScrollTimer, &QTimer::timeout, this, [this] { AutoScroll(); });
}

TMemo::~TMemo()
{
    FBuffer.RemoveObserver(FAccessibleEvents);
    FBuffer.RemoveObserver(*this);
    FFont.OnChange = nullptr;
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
    FView->TopPos = 0;
    FView->ScrollX = 0;
    FControl.CaretSet();
    CaretMoved();
}

int TMemo::SelStart() const
{
    return static_cast<int>(std::min<std::size_t>(Selection().Start(), INT32_MAX));
}

void TMemo::SetSelStart(int pos)
{
    const std::size_t at = static_cast<std::size_t>(std::max(0, pos));
    FControl.Select(at, at);
    FControl.CaretSet();
    CaretMoved();
}

int TMemo::SelLength() const
{
    return static_cast<int>(std::min<std::size_t>(Selection().Length(), INT32_MAX));
}

void TMemo::SetSelLength(int length)
{
    const std::size_t start = Selection().Start();
    FControl.Select(start, start + static_cast<std::size_t>(std::max(0, length)));
    FControl.CaretSet();
    CaretMoved();
}

std::string TMemo::SelText() const
{
    return FBuffer.SelText(Selection());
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
    if (value == FWordWrap)
        return;
    FWordWrap = value;
    FView->ScrollX = 0;
    UpdateAll();
    CaretMoved();
}

void TMemo::SetHideSelection(bool value)
{
    FHideSelection = value;
    UpdateCaretAndSelection();
}

void TMemo::FontChanged()
{
    FView->SetFont(FFont.ToQFont());
    QWidget::setFont(FView->Font);
    UpdateAll();
    CaretMoved();
    updateGeometry();
}

// --- Geometry and rows --------------------------------------------------------------

QRect TMemo::TextRect() const
{
    return rect().adjusted(MemoBorderWidth + MemoMarginLeft, MemoBorderWidth + MemoMarginTop,
                           -(MemoBorderWidth + MemoMarginRight), -MemoBorderWidth);
}

core::TWrapLayout& TMemo::Layout() const
{
    core::TWrapParams params;
    // One pixel is kept free at the right so that the caret after the last
    // character of a full row is still seen.
    params.Width = std::max(1, TextRect().width() - 1);
    params.TabWidth = FView->TabWidth;
    params.Wrap = FWordWrap;
    FView->Layout.SetParams(params);
    return FView->Layout;
}

void TMemo::SetRowLayout(const core::TRowLayout* rowLayout)
{
    FView->Layout.SetRowLayout(rowLayout ? rowLayout : &FView->RowLayout);
    UpdateAll();
}

std::uint64_t TMemo::RowsWrapped() const
{
    return FView->Layout.RowsWrapped();
}

const core::TRowLayout& TMemo::OwnRowLayout() const
{
    return FView->RowLayout;
}

core::TWrapLayout::TRow TMemo::TopRow() const
{
    core::TWrapLayout::TRow row = Layout().RowOf(FView->TopPos);
    FView->TopPos = row.Start;
    return row;
}

int TMemo::FullRows() const
{
    return std::max(1, TextRect().height() / FView->RowHeight);
}

int TMemo::RowOnScreen(const core::TWrapLayout::TRow& target) const
{
    core::TWrapLayout& layout = Layout();
    core::TWrapLayout::TRow row = TopRow();
    if (target.Start < row.Start)
        return -1;
    const int shown = FullRows() + 1;
    for (int index = 0; index < shown; ++index) {
        if (row == target)
            return index;
        if (!layout.NextRow(row, row))
            break;
    }
    return -1;
}

std::vector<std::size_t> TMemo::VisibleRowStarts() const
{
    std::vector<std::size_t> starts;
    core::TWrapLayout& layout = Layout();
    core::TWrapLayout::TRow row = TopRow();
    const int bottom = TextRect().bottom() + 1;
    for (int y = TextRect().top(); y < bottom; y += FView->RowHeight) {
        starts.push_back(row.Start);
        if (!layout.NextRow(row, row))
            break;
    }
    return starts;
}

QRect TMemo::RectOfPos(std::size_t pos, double extraX) const
{
    return RectInRow(Layout().RowOf(pos), pos, extraX);
}

QRect TMemo::RectInRow(const core::TWrapLayout::TRow& row, std::size_t pos, double extraX) const
{
    core::TWrapLayout& layout = Layout();
    const int index = RowOnScreen(row);
    if (index < 0)
        return QRect();
    double x = layout.XOf(row, pos);
    // Spaces may hang past the right edge; a caret among them stays at the edge.
    if (FWordWrap)
        x = std::min(x, layout.Params().Width);
    x += extraX - FView->ScrollX;
    const QRect area = TextRect();
    return QRect(area.left() + static_cast<int>(std::floor(x)), area.top() + index * FView->RowHeight, 1,
                 FView->RowHeight);
}

core::TCaretPlace TMemo::CaretPlace() const
{
    return FControl.CaretPlace();
}

long TMemo::PageRows() const
{
    return FullRows();
}

void TMemo::PasteRequested()
{
    PasteFromClipboard();
}

void TMemo::ContextMenuRequested()
{
    ShowContextMenu(QPoint(), true);
}

QRect TMemo::CaretRect() const
{
    double extra = 0;
    if (!FPreedit.isEmpty()) {
        const QString before = FPreedit.left(FPreeditCursor);
        extra = FView->Measurer.TextAdvance(std::u16string_view(
            reinterpret_cast<const char16_t*>(before.utf16()), static_cast<std::size_t>(before.size())));
    }
    return RectInRow(core::CaretRow(Layout(), CaretPlace()), Selection().Caret(), extra);
}

std::size_t TMemo::PositionAt(const QPoint& point) const
{
    core::TWrapLayout& layout = Layout();
    const QRect area = TextRect();
    core::TWrapLayout::TRow row = TopRow();
    const int rows = point.y() < area.top() ? 0 : (point.y() - area.top()) / FView->RowHeight;
    for (int index = 0; index < rows; ++index)
        if (!layout.NextRow(row, row))
            break;
    return layout.PosAtX(row, point.x() - area.left() + FView->ScrollX);
}

std::pair<std::size_t, std::size_t> TMemo::RowOfPos(std::size_t pos) const
{
    const core::TWrapLayout::TRow row = Layout().RowOf(FBuffer.Snap(pos));
    return {row.Start, row.End};
}

void TMemo::EnsureCaretVisible()
{
    core::TWrapLayout& layout = Layout();
    const core::TWrapLayout::TRow caretRow = core::CaretRow(layout, CaretPlace());
    const int onScreen = RowOnScreen(caretRow);
    if (onScreen < 0 || onScreen >= FullRows()) {
        // The view is placed from the caret's row alone: however far the caret
        // went, no row between the old view and the new one is looked at.
        const core::TWrapLayout::TRow top = TopRow();
        if (caretRow.Start < top.Start) {
            FView->TopPos = caretRow.Start;
        } else {
            // Below the view: the caret's row becomes the last fully visible one,
            // with the rows that belong above it, however long their lines are.
            // Only the lines that reach into the screen are looked at. Of those
            // above the caret's own line only the topmost can be long (every
            // line between it and the caret's is shown whole), and the last rows
            // of that one are found in one walk from its start that leaves
            // checkpoints behind: the next look at them starts from the nearest.
            core::TWrapLayout::TRow row = caretRow;
            for (int index = 1; index < FullRows(); ++index)
                if (!layout.PrevRow(row, row))
                    break;
            FView->TopPos = row.Start;
        }
    }
    if (!FWordWrap) {
        // Without wrap the view moves sideways, by a third of its width at a time.
        const double x = layout.XOf(caretRow, Selection().Caret());
        const double width = TextRect().width();
        if (x < FView->ScrollX)
            FView->ScrollX = std::max(0.0, x - width / 3);
        else if (x >= FView->ScrollX + width - 1)
            FView->ScrollX = x - width * 2 / 3;
    }
}

void TMemo::ScrollRows(long rows)
{
    core::TWrapLayout& layout = Layout();
    core::TWrapLayout::TRow row = TopRow();
    if (rows < 0) {
        for (long index = 0; index < -rows; ++index)
            if (!layout.PrevRow(row, row))
                break;
    } else if (rows > 0) {
        // The view stops when the last row reaches the bottom: a probe walks a
        // screenful below the top, and the top moves on only while the probe
        // can. The rows after the view are never looked at beyond that.
        core::TWrapLayout::TRow probe = row;
        bool room = true;
        for (int index = 1; index < FullRows() && room; ++index)
            room = layout.NextRow(probe, probe);
        for (long index = 0; index < rows && room; ++index) {
            room = layout.NextRow(probe, probe);
            if (room)
                layout.NextRow(row, row);
        }
    }
    if (row.Start != FView->TopPos) {
        FView->TopPos = row.Start;
        UpdateAll();
        UpdateInputMethod();
    }
}

// --- Changes, caret and selection --------------------------------------------------------

void TMemo::TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted)
{
    // What the screen shows is compared with the rows after the edit only while
    // the view has not moved since.
    if (!ShownRowsValid())
        FView->ShownValid = false;
    // The top follows the text it shows; an edit that swallows it puts it at the
    // edit. An edit that starts exactly at the top leaves the top where it is, so
    // that what was put in there is shown rather than scrolled away above the
    // view; where the top is no longer a row start then, TopRow takes the start
    // of the row that now holds it.
    std::size_t& top = FView->TopPos;
    if (top > pos && top >= pos + removed)
        top = top - removed + inserted;
    else if (top > pos)
        top = pos;
    UpdateTextChange(pos, removed, inserted);
}

void TMemo::CaretMoved(bool scroll)
{
    // The end-of-row affinity lasts only as long as the caret stays where End put it.
    FControl.NoteCaretMoved();
    if (scroll)
        EnsureCaretVisible();
    RestartBlink();
    UpdateCaretAndSelection();
    UpdateInputMethod();
    NotifyAccessibleCaret(this);
    NotifyAccessibleSelection(this);
    UpdatePrimarySelection();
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
        const bool could = FPastePending || FBuffer.CanUndo();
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
    if (!QueueBehindPaste(command, extend))
        FControl.Execute(command, extend);
}

// --- Events ----------------------------------------------------------------------------

bool TMemo::event(QEvent* event)
{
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
            // A tab typed while a paste waits comes after the paste, as any key.
            if (FPastePending)
                FPendingInput.emplace_back(std::string("\t"));
            else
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

void TMemo::keyPressEvent(QKeyEvent* event)
{
    // Escape gives a waiting paste up; what was typed after it follows.
    if (FPastePending && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CancelPaste();
        return;
    }
    if (const TKeyBinding* binding = FindKeyBinding(event)) {
        if (binding->Command == TEditCommand::NewLine && !FWantReturns) {
            event->ignore();   // the window's default button may take it
            return;
        }
        // A key pressed while a paste waits acts after the paste, as typed.
        if (FPastePending) {
            FPendingInput.emplace_back(std::unique_ptr<QEvent>(event->clone()));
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
    if (FPastePending) {
        FPendingInput.emplace_back(std::unique_ptr<QEvent>(event->clone()));
        return;
    }
    // Typed text comes from the platform: a lone surrogate in it is no byte of ours.
    InsertTyped(ForeignToCodePage(text, FBuffer.GetCodePage()));
}

void TMemo::mousePressEvent(QMouseEvent* event)
{
    if (QueueEventBehindPaste(event))
        return;
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
        return;   // the context menu event follows
    }
    if (event->button() == Qt::MiddleButton) {
        if (TClipboard::SupportsPrimary()) {
            setFocus(Qt::MouseFocusReason);
            RequestPaste(true, PositionAt(point));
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
    if ((event->buttons() & Qt::LeftButton) && QueueEventBehindPaste(event))
        return;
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
    if (QueueEventBehindPaste(event))
        return;
    if (event->button() == Qt::LeftButton) {
        FControl.Release();
        FScrollTimer->stop();
    }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (QueueEventBehindPaste(event))
        return;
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
    if (QueueEventBehindPaste(event))
        return;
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
