// The stop signals through sigaction(2), SIGPIPE ignored.
#include "platform/host/stop_signals.h"

#include <csignal>

namespace intro::host {
namespace {

StopRequests requests;

extern "C" void RecordStop(int signal) {
    int none = 0;
    // Succeeds only while first is still 0: SIGINT and then SIGTERM leave first at SIGINT and
    // count at 2.
    requests.first.compare_exchange_strong(none, signal);
    requests.count.fetch_add(1);
}

}  // namespace

const StopRequests& InstallStopHandlers(std::span<const StopSignal> signals) {
    std::signal(SIGPIPE, SIG_IGN);
    // Zeroed, so sa_flags lacks SA_RESTART and interrupted blocking calls return.
    struct sigaction action {};
    action.sa_handler = RecordStop;
    sigemptyset(&action.sa_mask);
    for (const StopSignal& stop : signals) {
        struct sigaction found {};
        // A null new action only queries the current one.
        if (stop.keptIgnored && sigaction(stop.number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
        sigaction(stop.number, &action, nullptr);
    }
    return requests;
}

}  // namespace intro::host
