// Accessibility of the editing area: an editable-text interface for screen
// readers and other assistive tools, offsets counted in UTF-16 units of the text.
#pragma once

#include <cstddef>
#include <string>

class TMemo;

// Makes Qt build our interface for every TMemo; safe to call more than once.
void InstallMemoAccessibleFactory();
// Reports a caret move to assistive tools (nothing when none is listening).
void NotifyAccessibleCaret(TMemo* memo);
// Reports a change of the text, after it happened: at byte pos, inserted bytes
// now stand where removed bytes were; removedText holds those when the memo
// kept them (null when it could not).
void NotifyAccessibleTextChanged(TMemo* memo, std::size_t pos, std::size_t removed, std::size_t inserted,
                                 const std::string* removedText);
// True while an assistive tool may be listening.
bool AccessibilityListening();
