// The gate of the editing area's input and the queue behind a waiting paste.
#include "vcl/MemoInputGate.h"

#include "vcl/BusyCursor.h"
#include "vcl/Dispatch.h"

#include <QKeyEvent>

#include <utility>

TMemoInputGate::TMemoInputGate(TGatedArea& area) : FArea(area), FSelf(std::make_shared<TMemoInputGate*>(this)) {}

TMemoInputGate::~TMemoInputGate() = default;

bool TMemoInputGate::Admit(TInput input)
{
    if (!FWaiting)
        return true;
    // A click would move the place where the paste lands, a double click make
    // it replace a word, a command or the context menu act on the text before
    // it: each acts after it, in its place among the keys typed meanwhile.
    if (const auto* event = std::get_if<const QEvent*>(&input)) {
        // Escape gives the waiting paste up; what came after it follows.
        if ((*event)->type() == QEvent::KeyPress) {
            const auto* key = static_cast<const QKeyEvent*>(*event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                FArea.GiveUpWait();
                return false;
            }
        }
        FPending.emplace_back(std::unique_ptr<QEvent>((*event)->clone()));
    } else if (auto* command = std::get_if<TCommand>(&input)) {
        FPending.emplace_back(*command);
    } else if (auto* typed = std::get_if<TTyped>(&input)) {
        FPending.emplace_back(std::move(*typed));
    } else {
        FPending.emplace_back(std::move(std::get<std::function<void()>>(input)));
    }
    return false;
}

void TMemoInputGate::Begin(std::optional<std::size_t> at)
{
    FWaiting = true;
    FWaitAt = at;
}

void TMemoInputGate::Show()
{
    SetCommandHolder([self = std::weak_ptr<TMemoInputGate*>(FSelf)](std::function<void()> command) {
        const std::shared_ptr<TMemoInputGate*> gate = self.lock();
        return gate && !(*gate)->Admit(std::move(command));
    });
    if (!FBusy)
        FBusy = std::make_unique<TBusyCursor>();
}

void TMemoInputGate::End()
{
    FWaiting = false;
    FWaitAt.reset();
    FBusy.reset();
}

void TMemoInputGate::Replay()
{
    while (!FPending.empty() && !FWaiting) {
        TPending next = std::move(FPending.front());
        FPending.pop_front();
        if (const auto* command = std::get_if<TCommand>(&next))
            FArea.ReplayCommand(command->Command, command->Extend);
        else if (const auto* typed = std::get_if<TTyped>(&next))
            FArea.ReplayTyped(typed->Bytes);
        else if (const auto* call = std::get_if<std::function<void()>>(&next))
            DispatchCall(*call);
        else
            FArea.ReplayEvent(*std::get<std::unique_ptr<QEvent>>(next));
    }
}
