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

// Whoever makes the window's input wait (a paste that waits for another
// program) holds back the commands of the menus and the tool buttons with it:
// the holder takes a command to run in its turn and returns true, or returns
// false to have it run now.
using TCommandHolder = std::function<bool(std::function<void()> command)>;
void SetCommandHolder(TCommandHolder holder);
// Runs handler(sender) as DispatchEvent does, or later, when the holder takes it.
void DispatchCommand(const TNotifyEvent& handler, TObject* sender);
