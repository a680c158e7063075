// The memo's clipboard: Undo, Cut and Copy, pastes from the clipboard and from
// PRIMARY, and the wait for another program's answer, with the queue of what
// comes meanwhile (keys, input-method events, commands), which is replayed in
// order once the paste has landed or failed.
#include "vcl/Memo.h"

#include "vcl/BusyCursor.h"
#include "vcl/Clipboard.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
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
    // Our own PRIMARY may be this memo's selection, made into text only when it
    // is read: the caret moves to the click only after that (in PasteArrived).
    const bool later = TClipboard::RequestText(primary, FBuffer.GetCodePage(), this,
                                               [this, at](std::string text) { PasteArrived(text, at); });
    if (!later || !FPastePending)
        return;
    // Another program is asked: the window goes on drawing and taking keys
    // meanwhile, and the pointer says that something is on its way. The caret
    // is drawn at the click meanwhile, and announced when the text lands.
    if (!FPasteBusy)
        FPasteBusy = std::make_unique<TBusyCursor>();
    if (at) {
        FBuffer.SetSelection(*at, *at);
        update();
    }
}

void TMemo::PasteArrived(const std::string& bytes, std::optional<std::size_t> at)
{
    FPastePending = false;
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
        } else {
            QEvent* event = std::get<std::unique_ptr<QEvent>>(next).get();
            if (event->type() == QEvent::KeyPress)
                keyPressEvent(static_cast<QKeyEvent*>(event));
            else if (event->type() == QEvent::InputMethod)
                inputMethodEvent(static_cast<QInputMethodEvent*>(event));
        }
    }
}

void TMemo::UpdatePrimarySelection()
{
    if (FBuffer.SelLength() == 0 || !TClipboard::SupportsPrimary())
        return;
    // The selection is read straight from the buffer's blocks when it is asked for.
    QPointer<TMemo> self(this);
    TClipboard::OfferPrimary(
        this, [self]() -> std::vector<std::string_view> {
            if (!self)
                return {};
            const core::TTextBuffer& buffer = self->FBuffer;
            return buffer.PieceList(buffer.SelStart(), buffer.SelLength());
        },
        FBuffer.GetCodePage());
}
