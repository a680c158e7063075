// Where a dialog opens: centred across the monitor it belongs to, with a third of
// the spare height above it.
#pragma once

namespace core {

struct TRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};
struct TPoint {
    int X = 0, Y = 0;
};

// A dialog centred across the monitor with the room above it half the room below:
// left = monitor left + (monitor width - dialog width) / 2,
// top  = monitor top + (monitor height - dialog height) / 3, rounding toward zero.
TPoint PlaceDialog(const TRect& monitor, int dialogWidth, int dialogHeight);

} // namespace core
