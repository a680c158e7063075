// The memo's clipboard: Copy and Cut out to the system clipboard, the selection
// offered as PRIMARY, and pastes from the clipboard and from PRIMARY, which wait
// for another program's answer behind the input gate.
#include "vcl/MemoClipboard.h"

#include "vcl/Clipboard.h"
#include "vcl/MemoInputGate.h"

#include <QPointer>
#include <QWidget>

#include <string_view>
#include <vector>

bool TMemoClipboard::HasText() const
{
    return TClipboard::HasText();
}

void TMemoClipboard::SetText(const std::string& bytes)
{
    TClipboard::SetAsText(bytes, FBuffer.GetCodePage());
}

void TMemoClipboard::SetSelectedText(const core::TTextBuffer& buffer, const core::TSelection& selection)
{
    TClipboard::SetAsText(buffer.PieceList(selection.Start(), selection.Length()), buffer.GetCodePage());
}

void TMemoClipboard::OfferPrimary(const QWidget& owner, const core::TSelection& selection) const
{
    if (selection.Length() == 0 || !TClipboard::SupportsPrimary())
        return;
    // The selection is read straight from the buffer's blocks when it is asked
    // for; the buffer lives as long as the area's widget.
    QPointer<const QWidget> self(&owner);
    const core::TTextBuffer* buffer = &FBuffer;
    const core::TSelection* selected = &selection;
    TClipboard::OfferPrimary(
        &owner, [self, buffer, selected]() -> std::vector<std::string_view> {
            if (!self)
                return {};
            return buffer->PieceList(selected->Start(), selected->Length());
        },
        FBuffer.GetCodePage());
}

void TMemoPaste::Request(bool primary, std::optional<std::size_t> at)
{
    FGate.Begin(at);
    // The room the text may take: the capacity, or MaxLength where it is set,
    // less what stays of the text (a middle click replaces nothing). Another
    // program's text is not read beyond what could fit it.
    const std::size_t limit =
        FBuffer.Limit() > 0 && FBuffer.Limit() < FBuffer.Capacity() ? FBuffer.Limit() : FBuffer.Capacity();
    const std::size_t rest = FBuffer.Length() - (at ? 0 : FControl.Selection().Length());
    const std::size_t room = rest < limit ? limit - rest : 0;
    // Our own PRIMARY may be this memo's selection, made into text only when it
    // is read: the caret moves to the click only after that (in Arrived).
    const bool later = TClipboard::RequestText(primary, FBuffer.GetCodePage(), room, &FOwner,
                                               [this, at](std::string text) { Arrived(std::move(text), at); });
    if (!later || !FGate.Waiting())
        return;
    // Another program is asked: the window goes on drawing and taking keys
    // meanwhile. The caret is drawn at the click meanwhile, and announced when
    // the text lands.
    FGate.Show();
    if (at) {
        FControl.Select(*at, *at);
        FOwner.update();
    }
}

void TMemoPaste::Cancel()
{
    if (!FGate.Waiting())
        return;
    TClipboard::CancelRequests(&FOwner);
    Arrived(std::string(), FGate.WaitAt());
}

void TMemoPaste::Arrived(std::string bytes, std::optional<std::size_t> at)
{
    FGate.End();
    // The middle click pastes where it clicked and announces the caret there
    // once, pasted or not; Ctrl+V with nothing to paste moves nothing.
    if (at)
        FControl.PasteAt(*at, std::move(bytes));
    else
        FControl.Paste(std::move(bytes));
    FGate.Replay();
}
