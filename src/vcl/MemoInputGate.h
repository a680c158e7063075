// The gate of the editing area's input: while a paste waits for another
// program's answer, whatever would act on the text or open a window waits behind
// it, in the order it came, and is replayed once the paste has landed, failed or
// been given up. Keys and input-method events, clicks, drags and the context
// menu's event (each kept as a copy), the area's own commands, text typed outside
// the key handler, and calls held for others (the window's menu and tool
// buttons, the accessible text's edits) all pass the same gate.
#pragma once

#include "core/EditCommand.h"

#include <QEvent>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class TBusyCursor;

// What the gate asks of the area it guards: to act on what waited, in its turn,
// and to give the waiting paste up.
class TGatedArea {
public:
    virtual ~TGatedArea() = default;
    virtual void ReplayEvent(QEvent& event) = 0;
    virtual void ReplayCommand(core::TEditCommand command, bool extend) = 0;
    virtual void ReplayTyped(const std::string& bytes) = 0;
    // Escape was pressed during the wait.
    virtual void GiveUpWait() = 0;
};

class TMemoInputGate {
public:
    struct TCommand {
        core::TEditCommand Command;
        bool Extend;
    };
    struct TTyped {
        std::string Bytes;
    };
    // One piece of input: an event (copied only when it has to wait), a
    // command, typed text, or a call held for someone else.
    using TInput = std::variant<const QEvent*, TCommand, TTyped, std::function<void()>>;

    explicit TMemoInputGate(TGatedArea& area);
    ~TMemoInputGate();
    TMemoInputGate(const TMemoInputGate&) = delete;
    TMemoInputGate& operator=(const TMemoInputGate&) = delete;

    // True when input may act now. While a paste waits it is queued instead (an
    // Escape key gives the wait up), and false is returned.
    bool Admit(TInput input);

    // --- The wait

    bool Waiting() const { return FWaiting; }
    // Where the waiting paste lands, for a middle click; none for a paste in
    // place of the selection.
    std::optional<std::size_t> WaitAt() const { return FWaitAt; }
    // A paste is asked for: input waits from now.
    void Begin(std::optional<std::size_t> at);
    // The paste's answer takes a while: the pointer says that something is on
    // its way, and the window's menu commands and tool buttons wait too (Open
    // must not open its dialog over a paste that has not landed).
    void Show();
    // The paste landed, failed or was given up: input acts at once again.
    void End();
    // Replays what waited, up to the next paste that has to wait.
    void Replay();

private:
    using TPending = std::variant<std::unique_ptr<QEvent>, TCommand, TTyped, std::function<void()>>;

    TGatedArea& FArea;
    // What the window's command holder reaches the gate through: it goes with
    // the gate, and a holder that outlives the gate lets every command run.
    std::shared_ptr<TMemoInputGate*> FSelf;
    bool FWaiting = false;
    std::optional<std::size_t> FWaitAt;
    std::unique_ptr<TBusyCursor> FBusy;
    std::deque<TPending> FPending;
};
