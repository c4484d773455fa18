// Keeps the intro from hanging on a display server that does not answer.
// A thread watches the main thread while it waits on the server:
// - While the display is being opened: past kOpeningTime the process ends
//   with "cannot open a display" (status 1); a stop signal that the opening
//   does not get past within kSignalGrace ends it with 128 + the signal.
//   The terminal is not touched before the display is open, so there is
//   nothing to give back.
// - While the window is open: a run that has not ended kSignalGrace after a
//   stop signal is waiting on a server that no longer answers; the watchdog
//   cuts the connection, which ends that wait as a lost display does, and
//   the run goes on to its normal shut-down.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace intro {

inline constexpr std::chrono::seconds kOpeningTime{5};
inline constexpr std::chrono::seconds kSignalGrace{1};

class DisplayWatchdog {
public:
    // Starts watching the opening of the display.
    explicit DisplayWatchdog(const std::atomic<int>& stopSignal);
    // Stops watching.
    ~DisplayWatchdog();
    DisplayWatchdog(const DisplayWatchdog&) = delete;
    DisplayWatchdog& operator=(const DisplayWatchdog&) = delete;

    // The display is open: from now on watches the run, whose connection to
    // the server is socket (-1 when unknown: then nothing can be cut).
    void WatchRun(int socket);
    // Whether the watchdog cut the connection.
    bool CutConnection() const { return cut_.load(); }

private:
    void Watch();

    const std::atomic<int>& stopSignal_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool opening_ = true;
    bool over_ = false;
    int socket_ = -1;
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

}  // namespace intro
