// The X11 selection protocol as a requestor (ICCCM, section 2): ConvertSelection
// to a window of our own, SelectionNotify, the property read and deleted, and
// INCR for texts too large for one property. Every question that goes to the X
// server alone (atoms, the owner, property reads) is answered at once; the one
// that goes to the owner is waited for in the event loop, never in a blocking call.
#include "vcl/X11Selection.h"

#include "vcl/X11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

xcb_window_t Owner(xcb_connection_t* connection, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!reply)
        return XCB_WINDOW_NONE;
    const xcb_window_t owner = reply->owner;
    std::free(reply);
    return owner;
}

xcb_screen_t* FirstScreen(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

} // namespace

bool TX11SelectionReader::Available()
{
    return X11Connection() != nullptr;
}

bool TX11SelectionReader::HasOwner(bool primary)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return false;
    const xcb_atom_t selection = primary ? static_cast<xcb_atom_t>(XCB_ATOM_PRIMARY) : InternAtom(connection, "CLIPBOARD");
    return selection != XCB_ATOM_NONE && Owner(connection, selection) != XCB_WINDOW_NONE;
}

TX11SelectionReader::TX11SelectionReader(bool primary, TDone done, QObject* parent)
    : QObject(parent), FPrimary(primary), FDone(std::move(done))
{
    FDeadline = new QTimer(this);
    FDeadline->setSingleShot(true);
    FDeadline->setInterval(Patience);
    connect(FDeadline, &QTimer::timeout, this, [this] { Finish(false); });
    // Another program taking the selection meanwhile means the one asked may
    // never answer (it was told it lost the selection); the server tells who
    // owns it now, without asking any owner.
    FOwnerCheck = new QTimer(this);
    FOwnerCheck->setInterval(OwnerCheckInterval);
    connect(FOwnerCheck, &QTimer::timeout, this, [this] {
        if (!FFinished && Owner(FConnection, FSelection) != FOwner)
            Finish(false);
    });
    Start();
}

TX11SelectionReader::~TX11SelectionReader()
{
    Release();
}

void TX11SelectionReader::Start()
{
    FConnection = X11Connection();
    if (!FConnection) {
        Finish(false);
        return;
    }
    FSelection = FPrimary ? static_cast<xcb_atom_t>(XCB_ATOM_PRIMARY) : InternAtom(FConnection, "CLIPBOARD");
    FProperty = InternAtom(FConnection, "REDAKTOR_SELECTION");
    FIncr = InternAtom(FConnection, "INCR");
    FUtf8 = InternAtom(FConnection, "UTF8_STRING");
    const xcb_atom_t text = InternAtom(FConnection, "TEXT");
    for (xcb_atom_t target : {FUtf8, static_cast<xcb_atom_t>(XCB_ATOM_STRING), text})
        if (target != XCB_ATOM_NONE)
            FTargets.push_back(target);
    if (FSelection == XCB_ATOM_NONE || FProperty == XCB_ATOM_NONE) {
        Finish(false);
        return;
    }
    FOwner = Owner(FConnection, FSelection);
    if (FOwner == XCB_WINDOW_NONE) {
        Finish(false);
        return;
    }

    // The owner's window going away means the owner has died (or given the
    // selection up): nothing more will come, whatever the deadline says. Qt may
    // listen to that window for something of its own: what it asked for stays.
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        FConnection, xcb_get_window_attributes(FConnection, FOwner), nullptr);
    if (!attributes) {
        FOwner = XCB_WINDOW_NONE;
        Finish(false);
        return;
    }
    FOwnerEvents = attributes->your_event_mask;
    std::free(attributes);
    const std::uint32_t watch = FOwnerEvents | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        FConnection, xcb_change_window_attributes_checked(FConnection, FOwner, XCB_CW_EVENT_MASK, &watch));
    if (error) {
        std::free(error);
        FOwner = XCB_WINDOW_NONE;
        Finish(false);
        return;
    }

    // A window of our own to receive the text: never mapped, told of every
    // change of its properties (INCR hands the text over through them).
    xcb_screen_t* screen = FirstScreen(FConnection);
    FWindow = xcb_generate_id(FConnection);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FWindow, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    QCoreApplication::instance()->installNativeEventFilter(this);
    FDeadline->start();
    FOwnerCheck->start();
    Ask();
}

void TX11SelectionReader::Ask()
{
    if (FTargets.empty()) {
        Finish(false);
        return;
    }
    FTarget = FTargets.front();
    FTargets.erase(FTargets.begin());
    xcb_convert_selection(FConnection, FWindow, FSelection, FTarget, FProperty, XCB_CURRENT_TIME);
    xcb_flush(FConnection);
}

bool TX11SelectionReader::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (FFinished || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_SELECTION_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (notify->requestor != FWindow || notify->selection != FSelection || FIncrTransfer)
            return false;
        Answered(notify->property);
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window != FWindow)
            return false;
        if (FIncrTransfer && notify->atom == FProperty && notify->state == XCB_PROPERTY_NEW_VALUE)
            ChunkArrived();
        return true;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (notify->window == FOwner) {
            FOwner = XCB_WINDOW_NONE;
            Finish(false);
        }
        return false;
    }
    default:
        return false;
    }
}

void TX11SelectionReader::Answered(std::uint32_t property)
{
    if (property == XCB_ATOM_NONE) {
        // The owner has no text in this form: the next one, if any.
        Ask();
        return;
    }
    std::uint32_t type = 0;
    std::uint8_t format = 0;
    QByteArray data;
    if (!ReadProperty(type, format, data)) {
        Finish(false);
        return;
    }
    if (type == FIncr) {
        // The property was deleted as it was read, which tells the owner to
        // write the first chunk; each chunk is read the same way, and an empty
        // one ends the text.
        FIncrTransfer = true;
        FData.clear();
        FDeadline->start();
        return;
    }
    FDataType = type;
    FData = std::move(data);
    Finish(true);
}

void TX11SelectionReader::ChunkArrived()
{
    std::uint32_t type = 0;
    std::uint8_t format = 0;
    QByteArray data;
    if (!ReadProperty(type, format, data)) {
        Finish(false);
        return;
    }
    if (data.isEmpty()) {
        Finish(true);
        return;
    }
    FDataType = type;
    FData.append(data);
    // A large text is on its way: the owner is alive, and the wait begins anew.
    FDeadline->start();
}

bool TX11SelectionReader::ReadProperty(std::uint32_t& type, std::uint8_t& format, QByteArray& data)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(FConnection, 1, FWindow, FProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(FConnection, cookie, nullptr);
    if (!reply)
        return false;
    type = reply->type;
    format = reply->format;
    const int length = xcb_get_property_value_length(reply);
    data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    const bool whole = reply->bytes_after == 0;
    std::free(reply);
    return whole;
}

void TX11SelectionReader::Finish(bool got)
{
    if (FFinished)
        return;
    FFinished = true;
    FDeadline->stop();
    FOwnerCheck->stop();
    QString text;
    if (got) {
        // UTF8_STRING is what we asked for first; STRING is Latin-1 by the
        // protocol. Anything else (COMPOUND_TEXT for TEXT) is taken only when
        // it is plain ASCII, which every one of those encodings shares.
        if (FDataType == FUtf8)
            text = QString::fromUtf8(FData);
        else if (FDataType == XCB_ATOM_STRING)
            text = QString::fromLatin1(FData);
        else {
            bool ascii = true;
            for (char byte : std::as_const(FData))
                ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
            if (ascii)
                text = QString::fromLatin1(FData);
            else
                got = false;
        }
    }
    FData.clear();
    Release();
    // The answer is handed over from the event loop, outside the event filter
    // and outside the caller's own call: what it does next (replaying keys,
    // starting another paste) may install filters of its own.
    QMetaObject::invokeMethod(
        this,
        [this, got, text] {
            TDone done = std::move(FDone);
            deleteLater();
            if (done)
                done(got, text);
        },
        Qt::QueuedConnection);
}

void TX11SelectionReader::Release()
{
    // After the application is gone its connection is gone too, and the
    // server has dropped our window and our interest in the owner's with it.
    QCoreApplication* app = QCoreApplication::instance();
    if (!FConnection || !app) {
        FConnection = nullptr;
        return;
    }
    app->removeNativeEventFilter(this);
    if (FOwner != XCB_WINDOW_NONE) {
        // The owner may be gone already: its error is of no interest.
        const std::uint32_t before = FOwnerEvents;
        xcb_discard_reply(FConnection,
                          xcb_change_window_attributes_checked(FConnection, FOwner, XCB_CW_EVENT_MASK, &before).sequence);
        FOwner = XCB_WINDOW_NONE;
    }
    if (FWindow != 0) {
        // Destroying the window takes its properties with it: nothing is left behind.
        xcb_destroy_window(FConnection, FWindow);
        FWindow = 0;
    }
    xcb_flush(FConnection);
    FConnection = nullptr;
}
