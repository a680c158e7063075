// The caption of a top-level window, kept empty on X11 and on Wayland where the
// program asks for an empty one.
#include "vcl/WindowCaption.h"

#include "vcl/X11Connection.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace {

// Qt gives a window with an empty title the application's name on Wayland too,
// in the xdg_toplevel.set_title it sends when the window is shown. The empty
// title goes to the compositor after it, once the window is exposed, through
// the client library that Qt's Wayland platform has loaded: xdg_toplevel's
// request 2 is set_title, with one string.
struct wl_proxy;
using TMarshalFlags = wl_proxy* (*)(wl_proxy*, std::uint32_t, const void*, std::uint32_t, std::uint32_t, ...);
using TProxyVersion = std::uint32_t (*)(wl_proxy*);
constexpr std::uint32_t XdgToplevelSetTitle = 2;

bool SendEmptyWaylandTitle(void* toplevel)
{
    static void* const library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return false;
    static const auto marshal = reinterpret_cast<TMarshalFlags>(dlsym(library, "wl_proxy_marshal_flags"));
    static const auto version = reinterpret_cast<TProxyVersion>(dlsym(library, "wl_proxy_get_version"));
    if (!marshal || !version)
        return false;
    auto* proxy = static_cast<wl_proxy*>(toplevel);
    marshal(proxy, XdgToplevelSetTitle, nullptr, version(proxy), 0, "");
    return true;
}

// Watches a window on Wayland: whenever it is exposed on a toplevel that has
// not had the empty title yet (it gets a new one each time it is shown), and
// its title is still empty, the empty title is sent.
class TEmptyWaylandTitle : public QObject {
public:
    TEmptyWaylandTitle(QWidget& widget, QWindow& window) : QObject(&window), FWidget(&widget), FWindow(&window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FWindow && event->type() == QEvent::Expose && FWidget && FWidget->windowTitle().isEmpty()) {
            QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
            void* toplevel = native ? native->nativeResourceForWindow("xdg_toplevel", FWindow) : nullptr;
            if (toplevel && toplevel != FTitled && SendEmptyWaylandTitle(toplevel))
                FTitled = toplevel;
        }
        return false;
    }

private:
    QPointer<QWidget> FWidget;
    QWindow* FWindow;
    void* FTitled = nullptr;
};

} // namespace

void SetWindowCaption(QWidget& window, const QString& caption)
{
    window.setWindowTitle(caption);
    if (!caption.isEmpty() || !window.isWindow())
        return;
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        window.winId();
        QWindow* handle = window.windowHandle();
        if (handle && !handle->findChild<TEmptyWaylandTitle*>(QString(), Qt::FindDirectChildrenOnly))
            handle->installEventFilter(new TEmptyWaylandTitle(window, *handle));
        return;
    }
    // Elsewhere (the offscreen platform) Qt's own title is all there is.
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
