// The stop signals as console control events. Windows has no SIGPIPE: a
// write to a pipe whose reader is gone always fails.
#include "platform/host/stop_signals.h"

#include <csignal>

#include <windows.h>

namespace intro::host {
namespace {

StopRequests requests;
// Which of the requests the program takes; set before the handler is.
bool takesInterrupt = false;
bool takesTermination = false;

void RecordStop(int signal) {
    int none = 0;
    requests.first.compare_exchange_strong(none, signal);
    requests.count.fetch_add(1);
}

// Runs on a thread of its own that Windows starts for each event. FALSE
// leaves the event to the next handler, Windows's own: the process ends.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (!takesInterrupt) return FALSE;
            RecordStop(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (!takesTermination) return FALSE;
            // Windows ends the process as soon as this returns: it waits
            // here instead, while the program ends through its shut-down
            // (the intro writes its end screen), until the process exits.
            RecordStop(SIGTERM);
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

const StopRequests& InstallStopHandlers(std::span<const StopSignal> signals) {
    for (const StopSignal& stop : signals) {
        takesInterrupt = takesInterrupt || stop.number == SIGINT;
        takesTermination = takesTermination || stop.number == SIGTERM;
    }
    if (takesInterrupt || takesTermination) SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    return requests;
}

}  // namespace intro::host
