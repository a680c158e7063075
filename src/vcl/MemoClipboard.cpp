// The memo's clipboard: Undo, Cut and Copy, pastes from the clipboard and from
// PRIMARY, and the wait for another program's answer, with the queue of what
// comes meanwhile (keys, input-method events, commands), which is replayed in
// order once the paste has landed, failed or been given up.
#include "vcl/Memo.h"

#include "vcl/BusyCursor.h"
#include "vcl/Clipboard.h"
#include "vcl/Dispatch.h"

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

void TMemo::Undo()
{
    if (!QueueBehindPaste(TEditCommand::Undo))
        FControl.Undo();
}

void TMemo::CopyToClipboard()
{
    if (!QueueBehindPaste(TEditCommand::Copy))
        FControl.Copy();
}

void TMemo::CutToClipboard()
{
    if (!QueueBehindPaste(TEditCommand::Cut))
        FControl.Cut();
}

bool TMemo::QueueBehindPaste(TEditCommand command, bool extend)
{
    // A command given while a paste waits would act on the text before the paste
    // lands; it acts after it instead, in its place among the keys typed meanwhile.
    if (!FPastePending)
        return false;
    FPendingInput.emplace_back(TPendingCommand{command, extend});
    return true;
}

bool TMemo::QueueEventBehindPaste(const QEvent* event)
{
    // A click would move the place where the paste lands, a double click make
    // it replace a word, the context menu act on the text before it: each acts
    // after it, where the pointer was, as a key typed meanwhile does.
    if (!FPastePending)
        return false;
    FPendingInput.emplace_back(std::unique_ptr<QEvent>(event->clone()));
    return true;
}

bool TMemo::HoldWhilePasting(std::function<void()> call)
{
    if (!FPastePending)
        return false;
    FPendingInput.emplace_back(std::move(call));
    return true;
}

void TMemo::CancelPaste()
{
    if (!FPastePending)
        return;
    TClipboard::CancelRequests(this);
    PasteArrived(std::string(), FPasteAt);
}

void TMemo::PasteFromClipboard()
{
    // One transfer at a time: a paste asked for while one waits comes after it,
    // in its place among the keys typed meanwhile.
    if (QueueBehindPaste(TEditCommand::Paste))
        return;
    RequestPaste(false, std::nullopt);
}

void TMemo::RequestPaste(bool primary, std::optional<std::size_t> at)
{
    FPastePending = true;
    FPasteAt = at;
    // The room the text may take: the capacity, or MaxLength where it is set,
    // less what stays of the text (a middle click replaces nothing). Another
    // program's text is not read beyond what could fit it.
    const std::size_t limit =
        FBuffer.Limit() > 0 && FBuffer.Limit() < FBuffer.Capacity() ? FBuffer.Limit() : FBuffer.Capacity();
    const std::size_t rest = FBuffer.Length() - (at ? 0 : Selection().Length());
    const std::size_t room = rest < limit ? limit - rest : 0;
    // Our own PRIMARY may be this memo's selection, made into text only when it
    // is read: the caret moves to the click only after that (in PasteArrived).
    const bool later = TClipboard::RequestText(primary, FBuffer.GetCodePage(), room, this,
                                               [this, at](std::string text) { PasteArrived(text, at); });
    if (!later || !FPastePending)
        return;
    // The window's menu commands and tool buttons wait too: Open must not open
    // its dialog over a paste that has not landed.
    SetCommandHolder([self = QPointer<TMemo>(this)](std::function<void()> command) {
        return self && self->HoldWhilePasting(std::move(command));
    });
    // Another program is asked: the window goes on drawing and taking keys
    // meanwhile, and the pointer says that something is on its way. The caret
    // is drawn at the click meanwhile, and announced when the text lands.
    if (!FPasteBusy)
        FPasteBusy = std::make_unique<TBusyCursor>();
    if (at) {
        FControl.Select(*at, *at);
        update();
    }
}

void TMemo::PasteArrived(const std::string& bytes, std::optional<std::size_t> at)
{
    FPastePending = false;
    FPasteAt.reset();
    FPasteBusy.reset();
    // The middle click pastes where it clicked and announces the caret there
    // once, pasted or not; Ctrl+V with nothing to paste moves nothing.
    if (at)
        FControl.PasteAt(*at, bytes);
    else
        FControl.Paste(bytes);
    ReplayPendingInput();
}

void TMemo::ReplayPendingInput()
{
    while (!FPendingInput.empty() && !FPastePending) {
        TPendingInput next = std::move(FPendingInput.front());
        FPendingInput.pop_front();
        if (const auto* command = std::get_if<TPendingCommand>(&next)) {
            ExecuteCommand(command->Command, command->Extend);
        } else if (const auto* typed = std::get_if<std::string>(&next)) {
            InsertTyped(*typed);
        } else if (const auto* call = std::get_if<std::function<void()>>(&next)) {
            DispatchCall(*call);
        } else {
            QEvent* event = std::get<std::unique_ptr<QEvent>>(next).get();
            switch (event->type()) {
            case QEvent::KeyPress: keyPressEvent(static_cast<QKeyEvent*>(event)); break;
            case QEvent::InputMethod: inputMethodEvent(static_cast<QInputMethodEvent*>(event)); break;
            case QEvent::MouseButtonPress: mousePressEvent(static_cast<QMouseEvent*>(event)); break;
            case QEvent::MouseMove: mouseMoveEvent(static_cast<QMouseEvent*>(event)); break;
            case QEvent::MouseButtonRelease: mouseReleaseEvent(static_cast<QMouseEvent*>(event)); break;
            case QEvent::MouseButtonDblClick: mouseDoubleClickEvent(static_cast<QMouseEvent*>(event)); break;
            case QEvent::ContextMenu: contextMenuEvent(static_cast<QContextMenuEvent*>(event)); break;
            default: break;
            }
        }
    }
}

void TMemo::UpdatePrimarySelection()
{
    if (Selection().Length() == 0 || !TClipboard::SupportsPrimary())
        return;
    // The selection is read straight from the buffer's blocks when it is asked for.
    QPointer<TMemo> self(this);
    TClipboard::OfferPrimary(
        this, [self]() -> std::vector<std::string_view> {
            if (!self)
                return {};
            const core::TTextBuffer& buffer = self->FBuffer;
            return buffer.PieceList(self->Selection().Start(), self->Selection().Length());
        },
        FBuffer.GetCodePage());
}
