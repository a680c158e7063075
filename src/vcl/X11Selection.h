// Reading an X11 selection (CLIPBOARD or PRIMARY) from another program without
// ever blocking the window: the selection protocol spoken over Qt's own xcb
// connection, its answers picked out of Qt's event stream by a native event
// filter while the event loop keeps running. Qt's own clipboard waits for the
// owner synchronously, seconds at a time, and an owner that is stopped or hung
// would freeze the window for all of that. Beside the reader, the watch that
// learns which forms the clipboard's owner offers, so that the context menu can
// say whether there is text to paste without waiting for anyone.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
struct xcb_connection_t;

// One transfer of one selection's text. It asks the owner for UTF8_STRING,
// then STRING, then TEXT, and takes only text: a property of 8-bit units
// whose type is what was asked for (TEXT may come as STRING, UTF8_STRING or
// COMPOUND_TEXT); anything else is no text. It takes large texts in INCR
// chunks, each checked the same way, and never takes more than the area could
// hold: a text that grows past its room is given up as soon as it does, and no
// property is read beyond it. It gives up when the owner's window is
// destroyed, another program takes the selection, the owner stays silent for
// Patience milliseconds (each chunk of a large transfer starts that wait
// anew), or the transfer has lasted TotalPatience milliseconds in all. A zero
// byte ends the text (the area keeps nothing after it), and the transfer with
// it. The result is delivered once, from the event loop, never from inside
// the constructor. Destroying the object (its parent going away, or the user
// giving the paste up) ends the transfer silently.
class TX11SelectionReader : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Called with the text, or with nothing when the owner gave none, had none
    // in a text form, gave more than its room, died or did not answer in time.
    using TDone = std::function<void(bool got, const QString& text)>;

    // The most bytes of the owner's text that could still fit the area, for
    // UTF-8 (UTF8_STRING) and for the single-byte forms (STRING, and
    // COMPOUND_TEXT in its initial Latin-1 state): the room the area has left,
    // times the most the conversion to its code page can shrink such bytes.
    struct TRoom {
        std::size_t Utf8;
        std::size_t Latin1;
    };

    static constexpr int Patience = 2000;
    static constexpr int TotalPatience = 30000;
    static constexpr int OwnerCheckInterval = 200;

    // True when the application runs on X11 through xcb, where this reader works.
    static bool Available();
    // True when some program owns the selection (a question to the X server,
    // never to the owner). primary chooses PRIMARY over CLIPBOARD.
    static bool HasOwner(bool primary);
    // For tests: the two waits in milliseconds, in place of Patience and
    // TotalPatience, for the readers made from now on; zero puts the default back.
    static void SetPatience(int silence, int total);

    TX11SelectionReader(bool primary, TRoom room, TDone done, QObject* parent);
    ~TX11SelectionReader() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void Start();
    void Ask();
    void Answered(std::uint32_t property);
    void ChunkArrived();
    // True when a property of this type answers the target asked for.
    bool AnswersTarget(std::uint32_t type) const;
    // The room for text of this type (the larger of the two while the type is
    // not known yet).
    std::size_t RoomFor(std::uint32_t type) const;
    // Reads the transfer property, deleting it, and keeps its value in FChunks
    // when it is text of the right type that fits; false ends the transfer
    // (Finish has been called). empty tells whether the property was empty.
    bool TakeProperty(bool& empty);
    void Keep(const char* value, std::size_t length);
    void Finish(bool got);
    void Release();

    bool FPrimary;
    TRoom FRoom;
    TDone FDone;
    xcb_connection_t* FConnection = nullptr;
    std::uint32_t FWindow = 0;        // our requestor, never mapped
    std::uint32_t FOwner = 0;         // the owner's window, watched for its destruction
    std::uint32_t FOwnerEvents = 0;   // what we listened to on it before
    std::uint32_t FSelection = 0, FProperty = 0, FIncr = 0, FUtf8 = 0, FText = 0, FCompound = 0;
    std::vector<std::uint32_t> FTargets;   // still to ask for, best first
    std::uint32_t FTarget = 0;
    std::uint32_t FDataType = 0;     // the type of the text's property (0: none yet)
    bool FIncrTransfer = false;
    bool FFinished = false;
    std::vector<QByteArray> FChunks;   // the text as it came, chunk by chunk
    std::size_t FKept = 0;             // the bytes in FChunks
    QTimer* FDeadline = nullptr;
    QTimer* FTotalDeadline = nullptr;
    QTimer* FOwnerCheck = nullptr;
};

// Which forms the CLIPBOARD's owner offers, asked of it (its TARGETS) each time
// the clipboard changes hands, in the background: OffersText answers at once
// from what the owner last said, and says no while it has not answered, so that
// a stopped or slow owner never holds anything up.
class TX11ClipboardTargets : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The one watch of the application, made on first use; null off X11.
    static TX11ClipboardTargets* Instance();

    // True when the present owner has said that it offers text in a form the
    // reader takes (UTF8_STRING, STRING or TEXT).
    bool OffersText();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    explicit TX11ClipboardTargets(QObject* parent);
    ~TX11ClipboardTargets() override;
    // Asks the present owner for its TARGETS (forgetting what the last one said).
    void Ask();
    void Answered(std::uint32_t property);

    xcb_connection_t* FConnection = nullptr;
    std::uint32_t FWindow = 0;
    std::uint32_t FSelection = 0, FProperty = 0, FTargetsAtom = 0;
    std::vector<std::uint32_t> FTextTargets;
    std::uint32_t FAskedOwner = 0;     // whom the last question went to
    bool FWaiting = false;
    bool FOffersText = false;
    QTimer* FDeadline = nullptr;
};
