// The requests that TMemo::Perform understands, numbered as the edit control's
// messages are.
#pragma once

constexpr unsigned WM_SETTEXT = 0x000C;
constexpr unsigned WM_CUT = 0x0300;
constexpr unsigned WM_COPY = 0x0301;
constexpr unsigned WM_PASTE = 0x0302;
constexpr unsigned WM_UNDO = 0x0304;
