// The single event-dispatch point of the class library.
#include "vcl/Dispatch.h"

#include <cstdio>
#include <new>
#include <utility>

namespace {

// Built on first use, so a sink can be set even during static initialisation.
TExceptionSink& Sink()
{
    static TExceptionSink sink;
    return sink;
}

void Report(std::exception_ptr error)
{
    if (Sink()) {
        Sink()(error);
        return;
    }
    try {
        // An exception_ptr cannot be read directly; rethrowing it gives access to what().
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown failure\n");
    }
}

TCommandHolder& Holder()
{
    static TCommandHolder holder;
    return holder;
}

} // namespace

TExceptionSink SetExceptionSink(TExceptionSink sink)
{
    return std::exchange(Sink(), std::move(sink));
}

void DispatchCall(const std::function<void()>& call)
{
    try {
        call();
    } catch (...) {
        Report(std::current_exception());
    }
}

void DispatchEvent(const TNotifyEvent& handler, TObject* sender)
{
    if (handler)
        DispatchCall([&] { handler(sender); });
}

void SetCommandHolder(TCommandHolder holder)
{
    Holder() = std::move(holder);
}

void DispatchCommand(const TNotifyEvent& handler, TObject* sender)
{
    // An unbound handler is dropped here, so the holder is never given an empty command.
    if (!handler)
        return;
    // The handler is captured by value because the holder may run the command after this call
    // returns; sender is only a pointer and must still exist then. Going through DispatchEvent
    // keeps a late failure reaching the sink.
    if (Holder() && Holder()([handler, sender] { DispatchEvent(handler, sender); }))
        return;
    DispatchEvent(handler, sender);
}
