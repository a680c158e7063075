// Qt's connection to the X server and its atoms (see X11Connection.h).
#include "vcl/X11Connection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Borrows Qt's X connection, which callers must not close; looking up an atom blocks for one round
// trip.
xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    // With 0 for only_if_exists the server creates an unknown name's atom.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    // xcb allocates the reply; the atom is copied out before the free.
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}
