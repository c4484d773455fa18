// The exit statuses of every program of the intro, each named once. What a
// status means in detail is each program's own (its table in
// platform/host/option_table.h lists it for the usage, the manual pages and
// the docs); the names here say what the number stands for everywhere.
#pragma once

namespace intro {

inline constexpr int kExitOk = 0;
// The work could not be done: no display, an output that could not be
// written, a socket that could not be listened on, memory that ran out.
inline constexpr int kExitFailed = 1;
// The command line asks for something the program does not take.
inline constexpr int kExitBadOptions = 2;
// intro-crunch: the input is no screen of its form, or the output's form
// cannot hold it.
inline constexpr int kExitBadScreen = 3;
// Ended by a signal: this plus the signal's number (129 SIGHUP, 130 SIGINT,
// 131 SIGQUIT, 143 SIGTERM).
inline constexpr int kExitSignalBase = 128;
// The intro could not get the memory of its frame.
inline constexpr int kExitNoFrameBuffer = 203;

}  // namespace intro
