// Qt's own connection to the X server, for the few things the class library
// asks of X11 itself (the selection protocol of the clipboard, an empty window
// name), and the atoms it names.
#pragma once

#include <xcb/xcb.h>

// Qt's xcb connection; null on every other platform (Wayland, offscreen).
xcb_connection_t* X11Connection();

// The atom of a name, asked of the server at once (it answers without any other
// client); XCB_ATOM_NONE when it does not answer.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name);
