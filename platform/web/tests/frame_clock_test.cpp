#include "platform/web/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace intro {
namespace {

struct Tally {
    int frames = 0;
    // Over every callback but the first one fed.
    int fewestPerCallback = INT_MAX;
    int mostPerCallback = 0;
    double firstMs = 0.0;
    double lastMs = 0.0;

    // What 70 a second makes of the time from the first callback fed to the last.
    double FramesAtSeventyASecond() const { return (lastMs - firstMs) * 70.0 / 1000.0; }
};

// Feeds the clock callbacks one period apart from startMs on, each time
// stamp off by up to jitterMs in a fixed pattern, until endMs.
void Feed(FrameClock& clock, double startMs, double endMs, double periodMs, double jitterMs,
          Tally& tally) {
    for (int k = 0;; ++k) {
        const double offset = jitterMs * static_cast<double>((k * 7919) % 11 - 5) / 5.0;
        const double now = startMs + k * periodMs + offset;
        if (now > endMs) break;
        const int due = FramesDue(clock, now);
        tally.frames += due;
        if (k == 0) {
            tally.firstMs = now;
        } else {
            tally.fewestPerCallback = std::min(tally.fewestPerCallback, due);
            tally.mostPerCallback = std::max(tally.mostPerCallback, due);
        }
        tally.lastMs = now;
    }
}

struct Display {
    const char* name;
    double periodMs;
    double jitterMs;
    int fewestPerCallback;
    int mostPerCallback;
};

TEST(FrameClock, RunsSeventyFramesASecondOnEveryDisplay) {
    const Display displays[] = {
        {"60 Hz", 1000.0 / 60, 0.3, 1, 2},
        {"70 Hz, one frame per refresh despite jitter", 1000.0 / 70, 0.5, 1, 1},
        {"75 Hz", 1000.0 / 75, 0.3, 0, 1},
        {"144 Hz", 1000.0 / 144, 0.2, 0, 1},
        {"30 Hz", 1000.0 / 30, 0.5, 2, 3},
        {"20 Hz", 1000.0 / 20, 0.5, 3, 4},
    };
    for (const Display& d : displays) {
        SCOPED_TRACE(d.name);
        FrameClock clock;
        Tally tally;
        Feed(clock, 1000.0, 11000.0, d.periodMs, d.jitterMs, tally);
        // The first callback runs a frame at once.
        EXPECT_NEAR(tally.frames, 1 + tally.FramesAtSeventyASecond(), 1.0);
        EXPECT_EQ(tally.fewestPerCallback, d.fewestPerCallback);
        EXPECT_EQ(tally.mostPerCallback, d.mostPerCallback);
    }
}

TEST(FrameClock, ResumesAfterAPauseWithoutMakingUpTheMissedTime) {
    FrameClock clock;
    Tally before;
    Feed(clock, 0.0, 1000.0, 1000.0 / 60, 0.0, before);
    // The tab was hidden for half a minute: no callbacks at all.
    Tally after;
    Feed(clock, 31000.0, 32000.0, 1000.0 / 60, 0.0, after);
    EXPECT_NEAR(before.frames, 1 + before.FramesAtSeventyASecond(), 1.0);
    // The first callback after the pause runs one frame, maybe two: one
    // period, plus what was owed before it.
    EXPECT_NEAR(after.frames, 1 + after.FramesAtSeventyASecond(), 1.0);
    EXPECT_LE(after.frames, 72);
}

TEST(FrameClock, TimeStampsThatRepeatOrGoBackRunNothingAndCauseNoRushLater) {
    FrameClock clock;
    EXPECT_EQ(FramesDue(clock, 500.0), 1);
    EXPECT_EQ(FramesDue(clock, 500.0), 0);
    EXPECT_EQ(FramesDue(clock, 400.0), 0);
    // One period after the step back, one frame; not one for the 100 ms lost.
    EXPECT_EQ(FramesDue(clock, 400.0 + 1000.0 / 70), 1);
    EXPECT_EQ(FramesDue(clock, 400.0 + 2000.0 / 70), 1);
}

}  // namespace
}  // namespace intro
