// The 70 Hz clock that stands in for the display's retrace, run against a
// simulated time so that every case is exact.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "platform/host/frame_pacer.h"

namespace intro {
namespace {

using Clock = FramePacer::Clock;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

const Clock::time_point kStart = Clock::time_point(seconds(1000));

// Refresh n of a schedule begun at `from`, in whole nanoseconds.
Clock::time_point Due(Clock::time_point from, std::int64_t n) {
    return from + nanoseconds(n * 1'000'000'000 / kRefreshesPerSecond);
}

struct Loop {
    std::vector<Clock::time_point> frameStarts;  // when each wait returned
};

// Plays `frames` frames: each does `work(n)` of work, then waits for its
// refresh, waking `oversleep` after the moment it asked for (as a real sleep
// does), or at once when that moment has passed.
Loop Play(FramePacer& pacer, int frames, const std::function<Clock::duration(int)>& work,
          Clock::duration oversleep) {
    Loop loop;
    Clock::time_point now = kStart;
    for (int n = 0; n < frames; ++n) {
        const Clock::time_point due = NextRefresh(pacer, now);
        if (due > now) now = due + oversleep;
        loop.frameStarts.push_back(now);
        now += work(n);
    }
    return loop;
}

int FramesWithin(const Loop& loop, Clock::time_point from, Clock::time_point to) {
    int count = 0;
    for (const auto t : loop.frameStarts) count += (t >= from && t < to) ? 1 : 0;
    return count;
}

TEST(FramePacer, RefreshesFallOnTheExactSeventiethsOfASecond) {
    FramePacer pacer;
    EXPECT_EQ(NextRefresh(pacer, kStart), kStart) << "the first frame is shown at once";
    for (std::int64_t n = 1; n <= 7000; ++n) {
        const auto due = NextRefresh(pacer, Due(kStart, n));
        ASSERT_EQ(due, Due(kStart, n)) << "refresh " << n;
    }
    EXPECT_EQ(pacer.refresh, 7000);
    EXPECT_EQ(Due(kStart, 7000) - kStart, seconds(100)) << "no rounding carried over 100 s";
}

TEST(FramePacer, ScheduleHoldsAfterDaysOfPlay) {
    FramePacer pacer;
    NextRefresh(pacer, kStart);
    const std::int64_t tenDays = 70LL * 86400 * 10;
    pacer.refresh = tenDays - 1;
    EXPECT_EQ(NextRefresh(pacer, kStart), kStart + seconds(86400 * 10));
}

// Over any stretch the count of frames stays at 70 a second, however the
// frames' work and the sleeps' lateness vary.
TEST(FramePacer, SeventyFramesASecondWithoutDrift) {
    struct Case {
        const char* name;
        std::function<Clock::duration(int)> work;
        Clock::duration oversleep;
    };
    const std::vector<Case> cases = {
        {"light frames, punctual sleeps", [](int) { return microseconds(300); }, {}},
        {"sleeps that wake 2 ms late", [](int) { return microseconds(300); }, milliseconds(2)},
        {"work of 0 to 13 ms", [](int n) { return microseconds((n * 7919) % 13000); }, microseconds(500)},
        {"every 50th frame 40 ms long",
         [](int n) { return n % 50 == 49 ? milliseconds(40) : microseconds(500); }, microseconds(100)},
    };
    for (const Case& c : cases) {
        FramePacer pacer;
        const Loop loop = Play(pacer, 70 * 60 + 10, c.work, c.oversleep);
        for (int second = 0; second + 10 <= 60; second += 5) {
            const auto from = kStart + seconds(second);
            const int frames = FramesWithin(loop, from, from + seconds(10));
            EXPECT_NEAR(frames, 700, 1) << c.name << ", from second " << second;
        }
        EXPECT_EQ(pacer.start, kStart) << c.name << ": the schedule was never restarted";
    }
}

TEST(FramePacer, LateFramesCatchUpWithoutWaiting) {
    FramePacer pacer;
    NextRefresh(pacer, kStart);
    // A frame overran by three refreshes: the frames that follow do not wait
    // until they are back on the schedule, which stays where it was.
    const auto late = Due(kStart, 4) + milliseconds(1);
    EXPECT_EQ(NextRefresh(pacer, late), Due(kStart, 1));
    EXPECT_EQ(NextRefresh(pacer, late + milliseconds(1)), Due(kStart, 2));
    EXPECT_EQ(NextRefresh(pacer, late + milliseconds(2)), Due(kStart, 3));
    EXPECT_EQ(NextRefresh(pacer, late + milliseconds(3)), Due(kStart, 4));
    EXPECT_EQ(NextRefresh(pacer, late + milliseconds(4)), Due(kStart, 5)) << "back on schedule: waits again";
}

TEST(FramePacer, AFarLateFrameRestartsTheScheduleFromNow) {
    struct Case {
        const char* name;
        Clock::duration lateness;  // past refresh 1
        bool restarts;
    };
    const std::vector<Case> cases = {
        {"seven refreshes late", Due(kStart, 7) - kStart, false},
        {"just over seven refreshes late", Due(kStart, 7) - kStart + nanoseconds(1), true},
        {"a suspend of a minute", seconds(60), true},
    };
    for (const Case& c : cases) {
        FramePacer pacer;
        NextRefresh(pacer, kStart);
        const auto now = Due(kStart, 1) + c.lateness;
        const auto due = NextRefresh(pacer, now);
        if (c.restarts) {
            EXPECT_EQ(due, now) << c.name;
            EXPECT_EQ(NextRefresh(pacer, now), Due(now, 1)) << c.name << ": a steady 70 Hz from then on";
        } else {
            EXPECT_EQ(due, Due(kStart, 1)) << c.name;
            EXPECT_EQ(pacer.start, kStart) << c.name;
        }
    }
}

}  // namespace
}  // namespace intro
