#include <csignal>

#include "platform/headless/recorder.h"
#include "platform/host/stop_signals.h"

namespace {

// A signal ignored from the start (under nohup) stays ignored.
constexpr intro::host::StopSignal kStopSignals[] = {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}};

}  // namespace

int main(int argc, char** argv) {
    // A write blocked on a pipe or a wait for ffmpeg returns when a signal
    // comes, and the run sees it; a reader that quits is a write error with
    // its reason, not a silent death.
    return intro::RecordMain(argc, argv, intro::host::InstallStopHandlers(kStopSignals).first);
}
