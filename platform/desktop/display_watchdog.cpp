#include "platform/desktop/display_watchdog.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "driver/intro.h"
#include "platform/desktop/display_server.h"
#include "platform/host/program_text.h"

namespace intro {
namespace {

using Clock = std::chrono::steady_clock;

// How often the watchdog looks: often while the display opens, where a
// signal is to end the process at once, seldom while the intro plays.
constexpr std::chrono::milliseconds kOpeningLook{10};
constexpr std::chrono::milliseconds kRunLook{250};

}  // namespace

DisplayWatchdog::DisplayWatchdog(const std::atomic<int>& stopSignal)
    : stopSignal_(stopSignal), thread_([this] { Watch(); }) {}

DisplayWatchdog::~DisplayWatchdog() {
    {
        const std::lock_guard lock(mutex_);
        over_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void DisplayWatchdog::WatchRun(int socket) {
    const std::lock_guard lock(mutex_);
    opening_ = false;
    socket_ = socket;
}

void DisplayWatchdog::Watch() {
    std::unique_lock lock(mutex_);
    const Clock::time_point openingDeadline = Clock::now() + kOpeningTime;
    std::optional<Clock::time_point> signalSeen;
    while (!over_) {
        wake_.wait_for(lock, opening_ ? kOpeningLook : kRunLook);
        if (over_) break;
        const Clock::time_point now = Clock::now();
        const int signal = stopSignal_.load();
        if (signal != 0 && !signalSeen) signalSeen = now;
        const bool graceOver = signalSeen && now - *signalSeen >= kSignalGrace;
        if (opening_ && graceOver) std::_Exit(kExitSignalBase + signal);
        if (opening_ && now >= openingDeadline) {
            WriteErrorText("intro: cannot open a display: no answer from it within " +
                           std::to_string(kOpeningTime.count()) + " seconds\n");
            std::_Exit(kExitFailed);
        }
        if (!opening_ && graceOver && !cut_.load()) {
            // Noted first: the main thread may learn of the cut at once.
            cut_.store(true);
            CutDisplayConnection(socket_);
        }
    }
}

}  // namespace intro
