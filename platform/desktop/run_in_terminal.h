// The intro played inside a terminal, from the desktop program's command
// line: the local terminal in raw mode, or a board caller's connection as a
// door, with the terminal given back on every way out and the end screen
// left in it.
#pragma once

#include "platform/desktop/options.h"
#include "platform/host/stop_signals.h"

namespace intro {

// Whether `intro` without --terminal should play in the terminal after no
// display could be opened: standard input and output are both a terminal.
bool StartedFromTerminal();

// Plays the intro as the options ask and returns the program's exit status
// (see the usage). stops: what the stop handlers record; one more signal
// while the end screen goes out ends the run at once.
int RunInTerminal(const DesktopOptions& options, const host::StopRequests& stops);

}  // namespace intro
