// Reading an X11 selection (CLIPBOARD or PRIMARY) from another program without
// ever blocking the window: the selection protocol spoken over Qt's own xcb
// connection, its answers picked out of Qt's event stream by a native event
// filter while the event loop keeps running. Qt's own clipboard waits for the
// owner synchronously, seconds at a time, and an owner that is stopped or hung
// would freeze the window for all of that.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
struct xcb_connection_t;

// One transfer of one selection's text. It asks the owner for UTF8_STRING,
// then STRING, then TEXT; takes large texts in INCR chunks; and gives up when
// the owner's window is destroyed, another program takes the selection, or
// the owner stays silent for Patience
// milliseconds (a chunk of a large transfer counts as a sign of life). The
// result is delivered once, from the event loop, never from inside start().
// Destroying the object (its parent going away) ends the transfer silently.
class TX11SelectionReader : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Called with the text, or with nothing when the owner gave none, had none
    // in a text form, died or did not answer in time.
    using TDone = std::function<void(bool got, const QString& text)>;

    static constexpr int Patience = 2000;
    static constexpr int OwnerCheckInterval = 200;

    // True when the application runs on X11 through xcb, where this reader works.
    static bool Available();
    // True when some program owns the selection (a question to the X server,
    // never to the owner). primary chooses PRIMARY over CLIPBOARD.
    static bool HasOwner(bool primary);

    TX11SelectionReader(bool primary, TDone done, QObject* parent);
    ~TX11SelectionReader() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void Start();
    void Ask();
    void Answered(std::uint32_t property);
    void ChunkArrived();
    // Reads and deletes the transfer property; false when the server refused.
    bool ReadProperty(std::uint32_t& type, std::uint8_t& format, QByteArray& data);
    void Finish(bool got);
    void Release();

    bool FPrimary;
    TDone FDone;
    xcb_connection_t* FConnection = nullptr;
    std::uint32_t FWindow = 0;        // our requestor, never mapped
    std::uint32_t FOwner = 0;         // the owner's window, watched for its destruction
    std::uint32_t FOwnerEvents = 0;   // what we listened to on it before
    std::uint32_t FSelection = 0, FProperty = 0, FIncr = 0, FUtf8 = 0;
    std::vector<std::uint32_t> FTargets;   // still to ask for, best first
    std::uint32_t FTarget = 0;
    std::uint32_t FDataType = 0;     // the type of the text's property
    bool FIncrTransfer = false;
    bool FFinished = false;
    QByteArray FData;
    QTimer* FDeadline = nullptr;
    QTimer* FOwnerCheck = nullptr;
};
