// The selection of the editing area: its caret (the moving end), its anchor (the
// fixed end) and the run of keystrokes that the last edit made through it belongs
// to, which decides whether the next keystroke extends the undo record (see
// UndoRecord.h). The edit control owns the one that the window shows; the text
// buffer's edits are given it, replace what it covers, and leave it collapsed
// after what they put in, with the run they continue.
//
// A selection is a plain value: it knows no text. Its ends are valid positions of
// the text it is used with (never between CR and LF nor inside a character);
// TTextBuffer::Select and SetCaret snap them so.
#pragma once

#include "core/UndoRecord.h"

#include <cstddef>

namespace core {

class TSelection {
public:
    TSelection() = default;
    // From anchor to caret, as given; no run of keystrokes.
    TSelection(std::size_t anchor, std::size_t caret) : FAnchor(anchor), FCaret(caret) {}

    std::size_t Caret() const { return FCaret; }     // the moving end
    std::size_t Anchor() const { return FAnchor; }   // the fixed end
    std::size_t Start() const { return FCaret < FAnchor ? FCaret : FAnchor; }
    std::size_t End() const { return FCaret < FAnchor ? FAnchor : FCaret; }
    std::size_t Length() const { return End() - Start(); }
    bool Empty() const { return FCaret == FAnchor; }
    // The run of keystrokes the last edit through this selection belonged to;
    // None once the selection was set or moved since.
    TEditRun Run() const { return FRun; }

    // A selection set or moved ends any run of typing or deleting.
    void Set(std::size_t anchor, std::size_t caret)
    {
        FAnchor = anchor;
        FCaret = caret;
        FRun = TEditRun::None;
    }
    // After an edit of run: nothing selected, the caret at caret.
    void Edited(std::size_t caret, TEditRun run)
    {
        FAnchor = FCaret = caret;
        FRun = run;
    }

    bool operator==(const TSelection&) const = default;

private:
    std::size_t FAnchor = 0;
    std::size_t FCaret = 0;
    TEditRun FRun = TEditRun::None;
};

} // namespace core
