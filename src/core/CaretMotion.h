// Caret motion of the editing area over the text buffer and its wrap layout:
// the keys that move the caret, as commands that need no window.
//
// Movement is logical: Left and Right step over whole grapheme clusters in memory
// order (a letter with its combining marks, a joined emoji, a flag, a Hangul
// syllable made of jamo), whatever direction the text is drawn in. A position at
// a wrap point belongs to the row it starts, except right after End, which puts
// the caret at the end of its own row (the caret's row-end affinity).
#pragma once

#include "core/EditCommand.h"
#include "core/RowLayout.h"
#include "core/Selection.h"
#include "core/TextBuffer.h"
#include "core/WordWrap.h"

#include <cstddef>

namespace core {

// Where the caret stands between moves.
struct TCaretPlace {
    std::size_t Pos = 0;
    bool AtRowEnd = false;        // drawn at the end of the row before (after End)
    double PreferredX = -1;       // the column Up and Down keep; negative when not set
};

// The row the caret is drawn on: the row that holds place.Pos, or the row before
// it when the caret has row-end affinity and stands at that row's wrap point.
TWrapLayout::TRow CaretRow(TWrapLayout& layout, const TCaretPlace& place);

// The result of a move.
struct TCaretMoveResult {
    TCaretPlace Place;
    bool Extend = false;          // the selection's anchor stays
    long ScrolledRows = 0;        // rows the view should scroll with a page move
};

// Moves the caret of layout's buffer by move, one of the caret moves of the
// command set (IsCaretMove; any other command leaves it where it is); extend
// keeps the anchor (Shift).
// Without extend, Left and Right with a selection (whose caret from stands for)
// go to its start / end. pageRows is how many rows a page holds.
TCaretMoveResult MoveCaret(TWrapLayout& layout, TEditCommand move, const TCaretPlace& from,
                           const TSelection& selection, bool extend, long pageRows);

} // namespace core
