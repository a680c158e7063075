// The X11 selection protocol as a requestor (ICCCM, section 2): ConvertSelection
// to a window of our own, SelectionNotify, the property read and deleted, and
// INCR for texts too large for one property. Every question that goes to the X
// server alone (atoms, the owner, property reads) is answered at once; the one
// that goes to the owner is waited for in the event loop, never in a blocking call.
#include "vcl/X11Selection.h"

#include "vcl/X11Connection.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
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

namespace {

int SilenceLimit = TX11SelectionReader::Patience;
int TotalLimit = TX11SelectionReader::TotalPatience;

} // namespace

void TX11SelectionReader::SetPatience(int silence, int total)
{
    SilenceLimit = silence > 0 ? silence : Patience;
    TotalLimit = total > 0 ? total : TotalPatience;
}

TX11SelectionReader::TX11SelectionReader(bool primary, TRoom room, TDone done, QObject* parent)
    : QObject(parent), FPrimary(primary), FRoom(room), FDone(std::move(done))
{
    FDeadline = new QTimer(this);
    FDeadline->setSingleShot(true);
    FDeadline->setInterval(SilenceLimit);
    connect(FDeadline, &QTimer::timeout, this, [this] { Finish(false); });
    // An owner that goes on sending forever, each chunk in time, is given up
    // all the same.
    FTotalDeadline = new QTimer(this);
    FTotalDeadline->setSingleShot(true);
    FTotalDeadline->setInterval(TotalLimit);
    connect(FTotalDeadline, &QTimer::timeout, this, [this] { Finish(false); });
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
    FText = InternAtom(FConnection, "TEXT");
    FCompound = InternAtom(FConnection, "COMPOUND_TEXT");
    for (xcb_atom_t target : {FUtf8, static_cast<xcb_atom_t>(XCB_ATOM_STRING), FText})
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
    FTotalDeadline->start();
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
    // Only the property's type is asked for first (no value): INCR, or text
    // whose size the server then tells.
    xcb_get_property_reply_t* head = xcb_get_property_reply(
        FConnection,
        xcb_get_property(FConnection, 0, FWindow, FProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    if (!head) {
        Finish(false);
        return;
    }
    const xcb_atom_t type = head->type;
    std::uint32_t lowerBound = 0;
    if (type == FIncr && head->format == 32 && xcb_get_property_value_length(head) >= 4)
        std::memcpy(&lowerBound, xcb_get_property_value(head), 4);
    std::free(head);
    if (type == FIncr) {
        // The owner tells the least it will send: more than the room ends the
        // paste before anything is sent at all.
        if (lowerBound > RoomFor(0)) {
            Finish(false);
            return;
        }
        // Deleting the property tells the owner to write the first chunk; each
        // chunk is read the same way, and an empty one ends the text.
        xcb_delete_property(FConnection, FWindow, FProperty);
        xcb_flush(FConnection);
        FIncrTransfer = true;
        FDeadline->start();
        return;
    }
    bool empty = false;
    if (TakeProperty(empty))
        Finish(true);
}

void TX11SelectionReader::ChunkArrived()
{
    bool empty = false;
    if (!TakeProperty(empty))
        return;
    if (empty) {
        Finish(true);
        return;
    }
    // A large text is on its way: the owner is alive, and the wait begins anew.
    FDeadline->start();
}

bool TX11SelectionReader::AnswersTarget(std::uint32_t type) const
{
    if (FTarget == FText)
        return type == FUtf8 || type == XCB_ATOM_STRING || (type == FCompound && FCompound != XCB_ATOM_NONE);
    return type == FTarget;
}

std::size_t TX11SelectionReader::RoomFor(std::uint32_t type) const
{
    if (type == FUtf8)
        return FRoom.Utf8;
    if (type == XCB_ATOM_STRING || type == FCompound)
        return FRoom.Latin1;
    if (FTarget == FUtf8)
        return FRoom.Utf8;
    if (FTarget == XCB_ATOM_STRING)
        return FRoom.Latin1;
    return std::max(FRoom.Utf8, FRoom.Latin1);
}

void TX11SelectionReader::Keep(const char* value, std::size_t length)
{
    // A text that grows chunk by chunk costs what it holds and one block's
    // spare at most, never a doubling array's: small chunks fill blocks of a
    // fixed size, a large one has a block of its own size, and the block it
    // interrupts is cut to what it holds.
    constexpr qsizetype block = 64 * 1024;
    FKept += length;
    if (length >= static_cast<std::size_t>(block)) {
        if (!FChunks.empty())
            FChunks.back().squeeze();
        FChunks.emplace_back(value, static_cast<qsizetype>(length));
        FChunks.emplace_back();
        return;
    }
    while (length > 0) {
        if (FChunks.empty() || FChunks.back().size() == block) {
            FChunks.emplace_back();
        }
        QByteArray& last = FChunks.back();
        if (last.capacity() < block)
            last.reserve(block);
        const std::size_t take = std::min(length, static_cast<std::size_t>(block - last.size()));
        last.append(value, static_cast<qsizetype>(take));
        value += take;
        length -= take;
    }
}

bool TX11SelectionReader::TakeProperty(bool& empty)
{
    // Never more than the room is read: the server keeps the rest, and says
    // how much there was.
    const std::size_t room = RoomFor(FDataType);
    const std::size_t left = room - std::min(room, FKept);
    const std::uint32_t units = static_cast<std::uint32_t>(std::min<std::size_t>(left / 4 + 1, UINT32_MAX / 4));
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 1, FWindow, FProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, units),
        nullptr);
    if (!reply) {
        Finish(false);
        return false;
    }
    const std::size_t length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    const std::size_t total = length + reply->bytes_after;
    empty = total == 0;
    // Text is in 8-bit units and of the type asked for; the chunks of one
    // transfer keep the type of the first. An empty property only ends an
    // INCR transfer, whatever it says it is.
    const bool text = empty || (reply->format == 8 && AnswersTarget(reply->type) &&
                                (FDataType == 0 || reply->type == FDataType));
    if (!text || total > RoomFor(reply->type) - std::min(RoomFor(reply->type), FKept)) {
        // The bytes after are still there when the value was not read whole:
        // the window's end takes them with it.
        std::free(reply);
        FChunks.clear();
        FKept = 0;
        Finish(false);
        return false;
    }
    if (!empty)
        FDataType = reply->type;
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    // The area keeps nothing after a zero byte, and nothing after it is read.
    const char* zero = static_cast<const char*>(std::memchr(value, 0, length));
    Keep(value, zero ? static_cast<std::size_t>(zero - value) : length);
    std::free(reply);
    if (zero) {
        empty = true;
        if (!FIncrTransfer)
            return true;
        Finish(true);
        return false;
    }
    return true;
}

void TX11SelectionReader::Finish(bool got)
{
    if (FFinished)
        return;
    FFinished = true;
    FDeadline->stop();
    FTotalDeadline->stop();
    FOwnerCheck->stop();
    QString text;
    if (got) {
        // The chunks are joined into a block that the memory system hands out
        // as it is written, each chunk given back once it is copied: the whole
        // is never held twice.
        QByteArray data;
        data.reserve(static_cast<qsizetype>(FKept));
        for (QByteArray& chunk : FChunks) {
            data.append(chunk);
            chunk = QByteArray();
        }
        FChunks.clear();
        // UTF8_STRING is UTF-8 and STRING Latin-1 by the protocol. COMPOUND_TEXT
        // begins in Latin-1 (ASCII left, ISO 8859-1 right) and stays so until
        // an escape sequence or a control sequence introducer switches sets;
        // a text without either is Latin-1, one with them is refused.
        if (FDataType == FUtf8)
            text = QString::fromUtf8(data);
        else if (FDataType == XCB_ATOM_STRING)
            text = QString::fromLatin1(data);
        else if (FDataType == FCompound && !data.contains('\x1b') && !data.contains('\x9b'))
            text = QString::fromLatin1(data);
        else
            got = data.isEmpty() && FDataType == 0;
    }
    FChunks.clear();
    FKept = 0;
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

// --- The clipboard's targets ---------------------------------------------------------

TX11ClipboardTargets* TX11ClipboardTargets::Instance()
{
    static QPointer<TX11ClipboardTargets> instance;
    if (!instance && X11Connection() && QCoreApplication::instance())
        instance = new TX11ClipboardTargets(QCoreApplication::instance());
    return instance;
}

TX11ClipboardTargets::TX11ClipboardTargets(QObject* parent) : QObject(parent)
{
    FConnection = X11Connection();
    FSelection = InternAtom(FConnection, "CLIPBOARD");
    FProperty = InternAtom(FConnection, "REDAKTOR_TARGETS");
    FTargetsAtom = InternAtom(FConnection, "TARGETS");
    for (const char* name : {"UTF8_STRING", "TEXT"})
        FTextTargets.push_back(InternAtom(FConnection, name));
    FTextTargets.push_back(XCB_ATOM_STRING);
    QCoreApplication::instance()->installNativeEventFilter(this);
    // An owner that never answers leaves the answer at no.
    FDeadline = new QTimer(this);
    FDeadline->setSingleShot(true);
    FDeadline->setInterval(TX11SelectionReader::Patience);
    connect(FDeadline, &QTimer::timeout, this, [this] { FWaiting = false; });
    // Qt hears from the server (XFixes) whenever the clipboard changes hands,
    // even to the same window: that is when the new owner is asked.
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            Ask();
    });
    Ask();
}

TX11ClipboardTargets::~TX11ClipboardTargets()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TX11ClipboardTargets::OffersText()
{
    // A change of owner that Qt did not report (no XFixes) is seen here: the
    // new owner is asked, and until it answers there is no text.
    if (Owner(FConnection, FSelection) != FAskedOwner)
        Ask();
    return FOffersText;
}

void TX11ClipboardTargets::Ask()
{
    FOffersText = false;
    // Each question has a window of its own: the answer of an owner asked
    // before has nowhere to go, and cannot be taken for the present one's.
    if (FWindow != 0)
        xcb_destroy_window(FConnection, FWindow);
    FWindow = xcb_generate_id(FConnection);
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FWindow, FirstScreen(FConnection)->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    FAskedOwner = Owner(FConnection, FSelection);
    FWaiting = FAskedOwner != XCB_WINDOW_NONE && FTargetsAtom != XCB_ATOM_NONE && FProperty != XCB_ATOM_NONE;
    if (!FWaiting) {
        xcb_flush(FConnection);
        return;
    }
    xcb_convert_selection(FConnection, FWindow, FSelection, FTargetsAtom, FProperty, XCB_CURRENT_TIME);
    xcb_flush(FConnection);
    FDeadline->start();
}

bool TX11ClipboardTargets::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_SELECTION_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
    if (notify->requestor != FWindow)
        return false;
    if (FWaiting && notify->target == FTargetsAtom && notify->selection == FSelection)
        Answered(notify->property);
    return true;
}

void TX11ClipboardTargets::Answered(std::uint32_t property)
{
    FWaiting = false;
    FDeadline->stop();
    if (property == XCB_ATOM_NONE)
        return;
    // A list of atoms, and a short one: a few hundred forms is already more
    // than any owner offers.
    constexpr std::uint32_t mostAtoms = 1024;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 1, FWindow, property, XCB_GET_PROPERTY_TYPE_ANY, 0, mostAtoms),
        nullptr);
    if (!reply)
        return;
    if (reply->format == 32 && (reply->type == XCB_ATOM_ATOM || reply->type == FTargetsAtom)) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int index = 0; index < count && !FOffersText; ++index)
            FOffersText = std::find(FTextTargets.begin(), FTextTargets.end(), atoms[index]) != FTextTargets.end();
    }
    if (reply->bytes_after > 0)
        xcb_delete_property(FConnection, FWindow, property);
    std::free(reply);
    xcb_flush(FConnection);
}
