// Accessibility of the editing area: an editable-text interface for screen
// readers and other assistive tools, offsets counted in characters (code points,
// as AT-SPI counts them), and the events that tell them where the caret went,
// what was selected and what the text became. The interface is built from three
// parts, each in a file of its own: the offsets (AccessibleOffsets.h), the
// pieces at each kind of boundary (AccessibleBoundaries.h) and the events
// (AccessibleEvents.h, which the memo reaches through this header).
#pragma once

#include "vcl/AccessibleEvents.h"

// Makes Qt build our interface for every TMemo; safe to call more than once.
void InstallMemoAccessibleFactory();
