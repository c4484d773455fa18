// What the desktop intro needs from the system it runs on, besides the
// window: the signals (or console events) that end a run, the terminal (or
// console) it was started from, and standard output. One file implements
// these for each system (host_posix.cpp, ...); nothing else in the desktop
// platform touches the system directly.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <termios.h>
#endif

namespace intro::host {

// Installs the handlers of the requests to end the run: on POSIX SIGINT and
// SIGTERM. A handler records the request as the signal's number (on a
// system without signals, the number of the POSIX signal it stands for:
// SIGINT for an interrupt from the keyboard, SIGTERM for a request to
// close) and does nothing else; the first request is the one kept, later
// ones do not change it. The run reads the returned flag after each frame
// and ends through its normal shut-down; the program's exit status is then
// 128 + that number. A handler that must keep the process alive until the
// program has finished (a console being closed) may wait until the process
// exits.
// Also makes a write to a closed pipe a failed write instead of a death.
// Called once, before anything else of the run.
const std::atomic<int>& InstallStopHandlers();

#ifndef _WIN32
// For the intro played inside the terminal: SIGQUIT and SIGHUP (the
// terminal, or a caller, gone) recorded in the same flag as SIGINT and
// SIGTERM. Called after InstallStopHandlers.
void AddTerminalStopSignals();
#endif

// The starting terminal while the intro holds it: what is needed to give
// it back exactly as it was. Each system keeps here what it needs.
struct StartingTerminal {
    bool held = false;  // its settings were changed and are to be put back
#ifdef _WIN32
    unsigned long inputMode = 0;  // the console's input mode (a DWORD)
#else
    termios settings{};
#endif
};

// Turns off the echo of the terminal (console) the intro was started from,
// so that keys typed there while the window has the keyboard do not
// scribble over the screen the intro leaves in it. Does nothing when there
// is no such terminal or when the process may not change it (it is not in
// the terminal's foreground). Records what GiveBackTerminal needs in
// terminal.
void TakeTerminal(StartingTerminal& terminal);

#ifndef _WIN32
// As TakeTerminal, for the intro played inside the terminal: raw input, so
// that each key is read as it is typed, nothing echoed, and Ctrl+C, Ctrl+Z
// and Ctrl+\ read as bytes instead of raising signals. Output is left as it
// was (a newline still starts a line).
void TakeTerminalRaw(StartingTerminal& terminal);
#endif

// Puts back the settings TakeTerminal changed, exactly as they were, and
// throws away the input typed into the terminal meanwhile (also when
// TakeTerminal could not change anything). Does nothing to a terminal the
// process may not change. Afterwards terminal.held is false; calling it
// again does nothing more than the throwing away.
void GiveBackTerminal(StartingTerminal& terminal);

// Writes text to standard output, all of it, in as few writes as the
// system allows (one, unless it takes less at a time), unchanged (no
// translation of line ends). Returns an empty string when all of it was
// written, otherwise the system's reason for the failure, in words, for
// the line on stderr.
std::string WriteStandardOutput(std::string_view text);

}  // namespace intro::host
