// The caption of a top-level window, kept empty on X11 where the program asks
// for an empty one.
#include "vcl/WindowCaption.h"

#include "vcl/X11Connection.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>


void SetWindowCaption(QWidget& window, const QString& caption)
{
    window.setWindowTitle(caption);
    if (!caption.isEmpty() || !window.isWindow())
        return;
    // Elsewhere (Wayland, the offscreen platform) Qt's own title is all there is.
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return;
    // The native window gets Qt's title when it is made; the empty name goes
    // over it before the window is shown, so that no window manager ever sees
    // another one. Qt's requests and these go through the same connection, in
    // order.
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    const xcb_atom_t netName = InternAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = InternAtom(connection, "UTF8_STRING");
    if (netName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netName, utf8, 8, 0, nullptr);
    xcb_flush(connection);
}
