// What the desktop intro needs from the system it runs on, besides the
// window and the stop signals (stop_signals.h): job control, the terminal
// (or console) it was started from, and standard output. One file implements
// these for each system (host_posix.cpp, ...); nothing else in the desktop
// platform touches the system directly.
#pragma once

#include <string>
#include <string_view>

#ifndef _WIN32
#include <termios.h>
#endif

namespace intro::host {

// Sets the process up for a run, once, after InstallStopHandlers
// (stop_signals.h) and before any thread is started (threads inherit what
// is held back): holds back the requests to suspend (SIGTSTP, Ctrl+Z) and
// the continuations for FollowJobControl, which acts on them between
// frames; GiveBackTerminal lets them act as usual again, TakeTerminal holds
// them back again. On Windows it keeps the C library from turning "\n"
// into "\r\n" on standard output.
void PrepareForRun();

// The starting terminal while the intro holds it: what is needed to give
// it back exactly as it was. Each system keeps here what it needs.
struct StartingTerminal {
    bool held = false;  // how it was is kept here, to be put back
#ifdef _WIN32
    unsigned long inputMode = 0;  // the console's input mode (a DWORD)
#else
    int fd = -1;  // the controlling terminal, open from the first TakeTerminal on
    termios settings{};
    bool raw = false;  // taken by TakeTerminalRaw: taken so again after a continuation
    // The intro plays inside it: it is taken only in its foreground (see
    // TakeTerminal).
    bool playedInside = false;
#endif
};

// Turns off the echo of the terminal (console) the intro was started from,
// so that keys typed there while the window has the keyboard do not
// scribble over the screen the intro leaves in it. That terminal is the
// process's controlling terminal (the console it is attached to), whatever
// standard input and output are. Does nothing when there is none or when
// the process may not change it (it is not in the terminal's foreground).
// The settings found the first time are the ones GiveBackTerminal puts
// back; a later call (after the process was stopped and continued) turns
// the echo off again without forgetting them. When the intro plays inside
// the terminal (playedInside) and is in its background (`intro --terminal
// &`, or continued with `bg`), the process first stops, as the terminal
// stops a background process that changes it, until it is continued in the
// foreground; a process group the terminal cannot stop (no shell with job
// control) goes on.
void TakeTerminal(StartingTerminal& terminal);

#ifndef _WIN32
// As TakeTerminal, for the intro played inside the terminal: raw input, so
// that each key is read as it is typed, nothing echoed, and Ctrl+C, Ctrl+Z
// and Ctrl+\ read as bytes instead of raising signals. Output is left as it
// was (a newline still starts a line).
void TakeTerminalRaw(StartingTerminal& terminal);
#endif

// Puts back the settings the first TakeTerminal found, exactly as they
// were, and throws away the input typed into the terminal meanwhile (also
// when TakeTerminal could not change anything). Does nothing to a terminal
// the process may not change. Afterwards terminal.held is false and
// nothing of the terminal is held open.
void GiveBackTerminal(StartingTerminal& terminal);

// Called between frames while the intro holds the terminal. On a request
// to suspend (Ctrl+Z typed in the terminal, SIGTSTP) it gives the terminal
// back as GiveBackTerminal does, suspends the process as the request's
// default action would, and returns once the process is continued. After a
// continuation (`fg`, `bg`, SIGCONT, also after a stop it could not see,
// such as SIGSTOP) it takes the terminal again as it was taken (TakeTerminal
// or TakeTerminalRaw), so that the intro's settings hold whenever it runs
// in the terminal's foreground. Returns whether the process was continued,
// after which the terminal's screen may show anything. On a system without
// job control it does nothing.
bool FollowJobControl(StartingTerminal& terminal);

#ifndef _WIN32
// Whether a request to suspend waits for FollowJobControl: the intro inside
// the terminal gives the screen back before it is suspended.
bool SuspendRequested();
#endif

// Whether standard output is a terminal (a console): where the end screen
// is left when the intro was started from one.
bool StandardOutputIsTerminal();

// Hides the console window made for this program alone (on Windows, when
// it was started from Explorer or a shortcut), which would stand empty
// beside the intro's window and closes with it anyway. Does nothing to a
// console the program was started from, nor on other systems.
void HideOwnConsole();

// Writes text to standard output, all of it, in as few writes as the
// system allows (one, unless it takes less at a time), unchanged but for
// the line ends: on Windows each "\n" goes out as "\r\n", as stderr's do.
// Returns an empty string when all of it was
// written, otherwise the system's reason for the failure, in words, for
// the line on stderr.
std::string WriteStandardOutput(std::string_view text);

#ifdef _WIN32
// Why Windows made no window, when it made none: in words for "cannot open
// a display: ...". Windows gives no reason of its own; under Wine it is
// mostly that no X display could be reached.
std::string NoWindowReason();
#endif

// Whether a graphics processor may draw for this process at all. Asked
// before SDL loads an OpenGL (or Direct3D) library to find out: loading
// Mesa only to learn that it rasterises on the processor costs some 50 MB
// and a tenth of a second. False means there is certainly none (on Linux:
// no DRM render node, /dev/dri/renderD*, that the process may open, as in
// a VM without 3D or a container); true only that there may be one, and
// the renderer SDL then opens is still checked for a rasteriser in software.
bool GraphicsProcessorReachable();

}  // namespace intro::host
