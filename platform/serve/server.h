// The service's one event loop: the listening sockets, every caller's
// connection, and the 70 Hz clock that steps every caller's intro.
#pragma once

#include <atomic>
#include <vector>

#include "platform/serve/log.h"
#include "platform/serve/options.h"

namespace intro::serve {

// The signals the service takes, counted by their handlers.
struct ServeSignals {
    const std::atomic<int>& end;      // SIGTERM and SIGINT
    const std::atomic<int>& hangUps;  // SIGHUP
};

// Serves callers from `listeners` (or, with `inetd`, the one connection on
// standard input and output) until `signals.end` counts one:
// then every caller is shown the way out and the end screen, and the loop
// returns once all are gone; at two it closes them at once. A SIGHUP is
// logged and reopens the log where that means anything (syslog); the
// service goes on. Returns the exit status.
int Serve(const std::vector<int>& listeners, bool inetd, const ServeOptions& options, ServiceLog& log,
          ServeSignals signals);

}  // namespace intro::serve
