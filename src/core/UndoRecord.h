// The editing area's single-level undo: one record of the last action (where it
// happened, the bytes it removed and the bytes it inserted), and the one rule by
// which a keystroke extends that record instead of starting a new one.
//
// Consecutive typed characters (Enter included) extend the record while the caret
// has not been moved; consecutive Backspaces extend one deletion record backwards,
// consecutive Deletes forwards. Anything else (a paste, a cut, typing over a
// selection, a move of the caret in between) starts a record of its own.
#pragma once

#include <cstddef>
#include <string>

namespace core {

// Which run of keystrokes an edit belongs to; None for an action of its own. The
// selection that the edits go through keeps the run of the last one (Selection.h).
enum class TEditRun { None, Typing, Backspace, Delete };

struct TUndoRecord {
    bool Valid = false;
    std::size_t Pos = 0;
    std::string Removed;
    std::string Inserted;
};

// True when an edit of the given run that replaces removed bytes at pos extends
// record, the last edit having been of lastRun: typing right after what was typed
// (replacing nothing), Backspace right before what it removed, Delete where it
// removed.
inline bool ExtendsRecord(const TUndoRecord& record, TEditRun lastRun, TEditRun run, std::size_t pos,
                          std::size_t removed)
{
    if (run == TEditRun::None || lastRun != run || !record.Valid)
        return false;
    switch (run) {
    case TEditRun::Typing: return removed == 0 && record.Pos + record.Inserted.size() == pos;
    case TEditRun::Backspace: return record.Inserted.empty() && pos + removed == record.Pos;
    case TEditRun::Delete: return record.Inserted.empty() && record.Pos == pos;
    case TEditRun::None: break;
    }
    return false;
}

} // namespace core
