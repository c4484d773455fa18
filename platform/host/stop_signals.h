// The signals of every program, set up in one place: the ones that ask a
// run to end, recorded for the program to act on, and a reader that is
// gone, which makes a write fail instead of killing the program.
#pragma once

#include <atomic>
#include <span>

namespace intro::host {

// A signal that asks the program to end. On Windows, the console's events
// stand for two of them: Ctrl+C and Ctrl+Break for SIGINT; the console
// closed, logging off and shutting down for SIGTERM.
struct StopSignal {
    int number;
    // Ignored as the process starts (nohup ignores SIGHUP; a shell without
    // job control ignores SIGINT and SIGQUIT in its background jobs), it
    // stays ignored.
    bool keptIgnored;
};

// The requests to end so far, written by the handlers alone.
struct StopRequests {
    std::atomic<int> first{0};  // the first request's signal, 0 while none; later ones leave it
    std::atomic<int> count{0};  // how many requests have come
};

// Called first in main, before any thread is started. A write to a pipe or
// a socket whose reader is gone fails (EPIPE, "Broken pipe") and is
// reported as any failed write, instead of SIGPIPE ending the program. Each
// of `signals` then gets a handler that records the request in the returned
// requests and does nothing else; the program reads them where it can end
// through its own shut-down (after a frame, in its event loop). The handler
// is not restarted: a blocking read, write or wait it interrupts returns
// (EINTR), so that the program sees the request soon. A console event
// handler waits after a close, logoff or shutdown until the process exits,
// as Windows ends the process as soon as it returns. Every other signal
// keeps its default action.
const StopRequests& InstallStopHandlers(std::span<const StopSignal> signals);

}  // namespace intro::host
