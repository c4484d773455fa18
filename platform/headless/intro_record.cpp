#include <signal.h>

#include <atomic>

#include "platform/headless/recorder.h"

namespace {

// The first signal that asked the run to stop; 0 while none has.
std::atomic<int> stopSignal{0};

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
}

}  // namespace

int main(int argc, char** argv) {
    // Not restarted: a write blocked on a pipe or a wait for ffmpeg returns,
    // and the run sees the signal. A signal ignored from the start (under
    // nohup) stays ignored.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
    // A reader that quits is a write error with its reason, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    return intro::RecordMain(argc, argv, stopSignal);
}
