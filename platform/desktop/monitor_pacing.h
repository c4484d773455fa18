// Which of the intro's 70 frames a second go to a monitor that refreshes
// at its own rate. Presenting in step with the monitor's refresh keeps the
// picture from tearing, but a present then waits for the next refresh; the
// intro's own clock (frame_pacer.h) must not be slowed by that.
//
// A frame is presented only when the monitor refreshes before the next
// frame is due. On a slower monitor each refresh thus shows the newest
// finished frame and the frames no refresh would show are skipped; on a
// faster one (or one with a variable rate up to at least 70 Hz) every frame
// is presented and goes out at the first refresh after its time, which
// comes before the next frame's.
#pragma once

#include "platform/host/frame_pacer.h"

namespace intro {

// A monitor whose rate is unknown is taken to be the commonest one: too low
// a guess skips frames a faster monitor could have shown, too high a guess
// would let the waits for its refresh slow the intro down.
inline constexpr int kAssumedRefreshRate = 60;

// The rate a monitor reports is rounded (59.94 Hz is said to be 60) and the
// refreshes seen are measured over at least this many of them to find the
// true period; a measure further than kMostPeriodError from the reported
// period is not believed.
inline constexpr std::int64_t kRefreshesToMeasure = 60;
inline constexpr double kMostPeriodError = 0.02;

struct MonitorRefresh {
    FramePacer::Clock::duration reported{};  // the period of the reported rate
    FramePacer::Clock::duration period{};    // the period believed
    // When a refresh last happened: a present in step with the refresh has
    // just returned. Nothing is skipped until one has been seen.
    FramePacer::Clock::time_point last{};
    bool seen = false;
    // The refreshes since `first` in an unbroken run of refreshes seen.
    FramePacer::Clock::time_point first{};
    std::int64_t refreshesSinceFirst = 0;
};

// The monitor's rate in refreshes a second; 0 or less: unknown. A new rate
// (the window went to another monitor) is measured anew.
void SetRefreshRate(MonitorRefresh& monitor, int rate);

// A refresh happened at `at`.
void NoteRefresh(MonitorRefresh& monitor, FramePacer::Clock::time_point at);

// Whether the frame finished at `now` is to be presented: whether the
// monitor refreshes at or after `now` and before `next`, when the next frame
// is due.
bool RefreshComesBefore(const MonitorRefresh& monitor, FramePacer::Clock::time_point now,
                        FramePacer::Clock::time_point next);

}  // namespace intro
