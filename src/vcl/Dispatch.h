// The one point through which the class library runs every event handler. It
// catches whatever the handler throws and hands it to the exception sink (the
// application object installs one that shows the error box), so a failing command
// never ends the program.
#pragma once

#include "vcl/Classes.h"

#include <exception>
#include <functional>

using TExceptionSink = std::function<void(std::exception_ptr)>;

// Replaces the sink; returns the previous one. With no sink, failures go to stderr.
TExceptionSink SetExceptionSink(TExceptionSink sink);

// Runs handler(sender) when a handler is bound; exceptions go to the sink.
void DispatchEvent(const TNotifyEvent& handler, TObject* sender);
// Runs any piece of library code that may throw on behalf of the program.
void DispatchCall(const std::function<void()>& call);
