// Accessibility of the editing area: an editable-text interface for screen
// readers and other assistive tools, offsets counted in characters (code points,
// as AT-SPI counts them), and the events that tell them where the caret went,
// what was selected and what the text became.
// Every call and every event costs a search in the buffer's index plus the text
// it hands over, never a walk over the whole text.
#pragma once

#include <cstddef>

class TMemo;

// Makes Qt build our interface for every TMemo; safe to call more than once.
void InstallMemoAccessibleFactory();
// Reports a caret move to assistive tools (nothing when none is listening).
void NotifyAccessibleCaret(TMemo* memo);
// Reports a change of the selection since the last call, if there was one;
// called after every move of the caret or the selection, since a selection can
// change while the caret stays (Ctrl+A with the caret at the end).
void NotifyAccessibleSelection(TMemo* memo);
// A change of the text in two halves: before it, while the removed bytes
// [pos, pos+removed) are still there, and after it, when inserted bytes stand in
// their place. Assistive tools hear of it after the second half, with its text
// (the first part of it when it is large).
void NotifyAccessibleTextChanging(TMemo* memo, std::size_t pos, std::size_t removed);
void NotifyAccessibleTextChanged(TMemo* memo, std::size_t pos, std::size_t removed, std::size_t inserted);
