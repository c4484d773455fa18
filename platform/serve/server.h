// The service's one event loop: the listening sockets, every caller's
// connection, and the 70 Hz clock that steps every caller's intro.
#pragma once

#include <atomic>
#include <vector>

#include "platform/serve/options.h"

namespace intro::serve {

// Serves callers from `listeners` (or, with `inetd`, the one connection on
// standard input and output) until `signals` counts one:
// then every caller is shown the way out and the end screen, and the loop
// returns once all are gone; at two it closes them at once. Returns the
// exit status.
int Serve(const std::vector<int>& listeners, bool inetd, const ServeOptions& options, const std::atomic<int>& signals);

}  // namespace intro::serve
