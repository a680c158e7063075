// The editing area's clipboard: the port through which the edit control writes
// the system clipboard (Copy, Cut), and the paste from the clipboard or from
// PRIMARY, which waits for another program's answer behind the input gate.
#pragma once

#include "core/EditControl.h"
#include "core/TextBuffer.h"

#include <cstddef>
#include <optional>
#include <string>

class QWidget;
class TMemoInputGate;

// The edit control reaches the system clipboard through this, in the buffer's
// code page. The code page is read from the buffer at each call rather than
// kept: the memo makes the buffer before this port and drops it after, and the
// code page it was given outlives the memo (TMemo's contract), so nothing here
// can outlive what it points at.
class TMemoClipboard : public core::TClipboardPort {
public:
    explicit TMemoClipboard(const core::TTextBuffer& buffer) : FBuffer(buffer) {}
    bool HasText() const override;
    void SetText(const std::string& bytes) override;
    void SetSelectedText(const core::TTextBuffer& buffer, const core::TSelection& selection) override;

    // Offers the buffer's selection as PRIMARY, where the system has one: read
    // from the buffer's blocks only when another program asks for it, and
    // nothing once owner has gone. selection is the edit control's, which
    // lives as long as owner.
    void OfferPrimary(const QWidget& owner, const core::TSelection& selection) const;

private:
    const core::TTextBuffer& FBuffer;
};

// A paste from another program: asked for, waited for behind the gate, and put
// in by the edit control when it comes.
class TMemoPaste {
public:
    // owner is the area's widget, for whom the clipboard is asked.
    TMemoPaste(QWidget& owner, core::TTextBuffer& buffer, core::TEditControl& control, TMemoInputGate& gate)
        : FOwner(owner), FBuffer(buffer), FControl(control), FGate(gate)
    {
    }

    // Asks for the clipboard's (or PRIMARY's) text; it is pasted when it comes,
    // in place of the selection, or at a middle click's position.
    void Request(bool primary, std::optional<std::size_t> at);
    // Gives the waiting paste up (the user pressed Escape): the area stays as
    // it was, and what waited behind it follows.
    void Cancel();

private:
    void Arrived(std::string bytes, std::optional<std::size_t> at);

    QWidget& FOwner;
    core::TTextBuffer& FBuffer;
    core::TEditControl& FControl;
    TMemoInputGate& FGate;
};
