// Accessibility of the editing area: an editable-text interface for screen
// readers and other assistive tools, offsets counted in UTF-16 units of the text.
#pragma once

class TMemo;

// Makes Qt build our interface for every TMemo; safe to call more than once.
void InstallMemoAccessibleFactory();
// Reports a caret move to assistive tools (nothing when none is listening).
void NotifyAccessibleCaret(TMemo* memo);
