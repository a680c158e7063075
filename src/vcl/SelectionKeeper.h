// A window that keeps the editing area's selection in sight while it is the
// active window. The memo hides its selection when it loses the focus; the find
// dialog implements this so that the user still sees what Find Next selected.
// The memo asks the active window for it (TMemo::SelectionShown).
#pragma once

class TMemoSelectionKeeper {
public:
    virtual ~TMemoSelectionKeeper() = default;
    // True while the memo's selection should stay visible with this window active.
    virtual bool KeepsMemoSelectionVisible() const = 0;
};
