/*
 * Keeps a schedule of refreshes on the steady clock, held wholly in the caller's FramePacer.
 * NextRefresh moves it on by one refresh a call, so it is called once a frame; FollowingRefresh
 * only looks ahead.
 */
#include "platform/host/frame_pacer.h"

#include <thread>

namespace intro {
namespace {

FramePacer::Clock::time_point RefreshTime(const FramePacer& pacer, std::int64_t n) {
    using std::chrono::nanoseconds;
    // Whole seconds and the remainder apart, so n * 1e9 cannot overflow
    // however long the intro plays.
    const std::int64_t seconds = n / kRefreshesPerSecond;
    const std::int64_t rest = n % kRefreshesPerSecond;
    // For n = 71 this is 1 s plus 1/70 s, 1.014285714 s, cut to whole nanoseconds.
    const auto offset = std::chrono::seconds(seconds) +
                        nanoseconds(rest * 1'000'000'000 / kRefreshesPerSecond);
    return pacer.start + std::chrono::duration_cast<FramePacer::Clock::duration>(offset);
}

}  // namespace

FramePacer::Clock::time_point NextRefresh(FramePacer& pacer, FramePacer::Clock::time_point now) {
    if (!pacer.started) {
        pacer.started = true;
        pacer.start = now;
        pacer.refresh = 0;
        return now;
    }
    ++pacer.refresh;
    const auto due = RefreshTime(pacer, pacer.refresh);
    // Subtracting start leaves the bare length of kResyncAfter refreshes, 0.1 s; a frame exactly
    // that late still keeps the old schedule.
    if (now - due > RefreshTime(pacer, FramePacer::kResyncAfter) - pacer.start) {
        pacer.start = now;
        pacer.refresh = 0;
        return now;
    }
    return due;
}

FramePacer::Clock::time_point FollowingRefresh(const FramePacer& pacer) {
    return RefreshTime(pacer, pacer.refresh + 1);
}

void WaitForNextRefresh(FramePacer& pacer) {
    const auto due = NextRefresh(pacer, FramePacer::Clock::now());
    std::this_thread::sleep_until(due);
}

}  // namespace intro
