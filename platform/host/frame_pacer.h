// The desktop's stand-in for the display's vertical retrace: a steady clock
// of 70 refreshes a second, the standard adapter's rate in the intro's mode.
#pragma once

#include <chrono>
#include <cstdint>

namespace intro {

inline constexpr std::int64_t kRefreshesPerSecond = 70;

// Refresh n falls at start + n/70 s, computed from n and not by adding up
// periods, so rounding never accumulates into drift. A frame that finds its
// refresh already past is not held back, so late frames catch up; once the
// schedule is more than kResyncAfter refreshes behind (a process stopped
// and continued, a stalled machine) it starts again from now instead of
// racing through the missed refreshes.
struct FramePacer {
    using Clock = std::chrono::steady_clock;
    static constexpr std::int64_t kResyncAfter = 7;  // 0.1 s

    Clock::time_point start{};
    std::int64_t refresh = 0;
    bool started = false;
};

// The moment until which the frame loop must wait for its next refresh; now
// or earlier means no wait. The first call starts the schedule at now.
FramePacer::Clock::time_point NextRefresh(FramePacer& pacer, FramePacer::Clock::time_point now);

// When the refresh after the one NextRefresh last gave is due, if it is not
// restarted.
FramePacer::Clock::time_point FollowingRefresh(const FramePacer& pacer);

// Sleeps until the next refresh; never spins.
void WaitForNextRefresh(FramePacer& pacer);

}  // namespace intro
