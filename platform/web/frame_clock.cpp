#include "platform/web/frame_clock.h"

#include <cmath>

namespace intro {
namespace {

// A frame due within this part of a period runs now. On a display that
// refreshes at about 70 Hz the time stamps jitter around one period apart;
// without the slack, callbacks would alternate between no frame and two.
constexpr double kEarlySlack = 0.1;

constexpr double kFramePeriodMs = 1000.0 / kFramesPerSecond;

}  // namespace

int FramesDue(FrameClock& clock, double nowMs) {
    if (!clock.started) {
        clock.started = true;
        clock.lastMs = nowMs;
        clock.owed = 0.0;
        return 1;
    }
    double elapsedMs = nowMs - clock.lastMs;
    clock.lastMs = nowMs;
    if (elapsedMs < 0.0) elapsedMs = 0.0;
    // Back from a pause: carry on with the next frame as if one period had passed.
    if (elapsedMs > kLongestCatchUpMs) elapsedMs = kFramePeriodMs;
    clock.owed += elapsedMs / kFramePeriodMs;
    const double due = std::floor(clock.owed + kEarlySlack);
    clock.owed -= due;
    return static_cast<int>(due);
}

}  // namespace intro
