// The intro's 70 frames a second against simulated monitors of other rates:
// which frames are presented, which refresh shows each, and that waiting for
// the monitor never moves the intro's own clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "platform/desktop/monitor_pacing.h"

namespace intro {
namespace {

using Clock = FramePacer::Clock;
using std::chrono::microseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

const Clock::time_point kStart = Clock::time_point(seconds(1000));
constexpr int kTenMinutes = 70 * 600;

Clock::time_point Due(std::int64_t n) { return kStart + nanoseconds(n * 1'000'000'000 / kRefreshesPerSecond); }

Clock::duration PeriodOf(double hertz) { return nanoseconds(static_cast<std::int64_t>(1e9 / hertz)); }

// The next frame's work: 0.5 to 5.5 ms.
Clock::duration Work(int n) { return microseconds(500 + (n * 7919) % 5000); }
constexpr Clock::duration kMostWork = microseconds(5500);

// A monitor as the program cannot see it: its true refreshes. A fixed one
// refreshes every `period` from `phase` on; a variable one refreshes when a
// frame is presented, but no sooner than `period` after its last refresh.
struct Monitor {
    std::string name;
    Clock::duration period;
    int reportedRate;  // what the display mode says; 0 unknown
    bool variable = false;
    Clock::duration phase = microseconds(3100);
};

struct Present {
    std::int64_t frame;
    Clock::time_point ready;  // when the frame was finished and handed over
    Clock::time_point shown;  // the refresh that put it on the screen
};

struct Playback {
    std::vector<Clock::time_point> frameStarts;
    std::vector<Present> presents;
    FramePacer pacer;
};

// The frame loop as sdl_platform runs it: wait for the frame's time, then
// present it, in step with the monitor, if a refresh comes before the next
// frame is due. A present returns at the refresh that shows it; a second
// present for the same refresh waits for the one after.
Playback Play(const Monitor& monitor, int frames, Clock::duration oversleep) {
    Playback run;
    MonitorRefresh refresh;
    SetRefreshRate(refresh, monitor.reportedRate);
    Clock::time_point now = kStart;
    Clock::time_point lastFlip = kStart + (monitor.variable ? Clock::duration::zero() : monitor.phase) - monitor.period;
    for (int n = 0; n < frames; ++n) {
        const Clock::time_point due = NextRefresh(run.pacer, now);
        if (due > now) now = due + oversleep;
        run.frameStarts.push_back(now);
        if (n == 0 || RefreshComesBefore(refresh, now, FollowingRefresh(run.pacer))) {
            Clock::time_point flip;
            if (monitor.variable) {
                flip = std::max(now, lastFlip + monitor.period);
            } else {
                const auto periods = (std::max(now, lastFlip + nanoseconds(1)) - lastFlip + monitor.period -
                                      nanoseconds(1)) / monitor.period;
                flip = lastFlip + periods * monitor.period;
            }
            run.presents.push_back({n, now, flip});
            lastFlip = flip;
            now = flip;
            NoteRefresh(refresh, now);
        }
        now += Work(n);
    }
    return run;
}

const std::vector<Monitor>& Monitors() {
    static const std::vector<Monitor> monitors = {
        {"60 Hz", PeriodOf(60), 60},
        {"59.94 Hz, said to be 60", PeriodOf(59.94), 60},
        {"75 Hz", PeriodOf(75), 75},
        {"120 Hz", PeriodOf(120), 120},
        {"144 Hz", PeriodOf(144), 144},
        {"70 Hz", PeriodOf(70), 70},
        {"variable up to 144 Hz", PeriodOf(144), 144, true},
        {"75 Hz of unknown rate", PeriodOf(75), 0},
    };
    return monitors;
}

// However the monitor refreshes, the intro's schedule of seventieths of a
// second holds for ten minutes: no present returns after the next frame is
// due, so a frame starts late only by the work done after the present that
// came before it, and the lateness never adds up.
TEST(MonitorPacing, TheSeventyHertzClockIsUntouchedForTenMinutes) {
    for (const Monitor& monitor : Monitors()) {
        SCOPED_TRACE(monitor.name);
        const Playback run = Play(monitor, kTenMinutes + 1, {});
        ASSERT_EQ(run.frameStarts.size(), static_cast<std::size_t>(kTenMinutes + 1));
        for (int n = 0; n <= kTenMinutes; ++n) {
            const auto start = run.frameStarts[static_cast<std::size_t>(n)];
            ASSERT_GE(start, Due(n)) << "frame " << n;
            ASSERT_LT(start - Due(n), kMostWork) << "frame " << n;
        }
        EXPECT_LT(run.frameStarts.back() - kStart - seconds(600), kMostWork);
        EXPECT_EQ(run.pacer.start, kStart) << "the schedule was restarted";
        // A monitor whose rate is rounded is measured in its first seconds.
        const bool exact = monitor.variable || monitor.period == PeriodOf(monitor.reportedRate);
        for (const Present& p : run.presents) {
            if (exact || p.ready > kStart + seconds(2)) {
                ASSERT_LT(p.shown, Due(p.frame + 1) + microseconds(exact ? 0 : 1)) << "frame " << p.frame;
            }
        }
    }
}

// Frames shown per refresh. A monitor slower than 70 Hz shows a new frame at
// every refresh, the newest finished; a faster one shows every frame, at the
// first refresh after its time; a variable one shows each at once.
TEST(MonitorPacing, EachRefreshShowsTheNewestFrame) {
    for (const Monitor& monitor : Monitors()) {
        SCOPED_TRACE(monitor.name);
        const Playback run = Play(monitor, kTenMinutes + 1, {});
        const auto& presents = run.presents;
        const Clock::duration assumed = PeriodOf(monitor.reportedRate > 0 ? monitor.reportedRate : kAssumedRefreshRate);
        const bool fast = monitor.variable || assumed <= PeriodOf(70);
        if (fast) {
            ASSERT_EQ(presents.size(), run.frameStarts.size()) << "a frame was skipped";
        }
        for (std::size_t i = 0; i < presents.size(); ++i) {
            const Present& p = presents[i];
            ASSERT_GE(p.shown, p.ready);
            // Shown at the first refresh after it was ready, or at once.
            const Clock::duration latest = monitor.variable ? Clock::duration(1) : monitor.period;
            ASSERT_LT(p.shown - p.ready, latest) << "frame " << p.frame;
            // The newest: the frame after it was not ready yet at that refresh.
            if (p.frame < kTenMinutes) {
                ASSERT_LT(p.shown, run.frameStarts[static_cast<std::size_t>(p.frame) + 1]) << "frame " << p.frame;
            }
            // No refresh of a slower monitor goes without a new frame.
            if (i > 0 && !fast && monitor.reportedRate > 0) {
                ASSERT_EQ(p.shown - presents[i - 1].shown, monitor.period) << "frame " << p.frame;
            }
        }
        const double seconds = 600.0;
        const double refreshes = monitor.variable ? presents.size() : seconds / std::chrono::duration<double>(monitor.period).count();
        const double perSecond = static_cast<double>(presents.size()) / seconds;
        // For the record (--gtest_output): frames shown a second and new
        // frames per refresh.
        std::string key = monitor.name;
        std::replace_if(key.begin(), key.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        RecordProperty("frames_a_second_" + key, std::to_string(perSecond));
        RecordProperty("new_frames_per_refresh_" + key, std::to_string(static_cast<double>(presents.size()) / refreshes));
        if (monitor.reportedRate > 0) {
            const double expected = std::min(70.0, 1.0 / std::chrono::duration<double>(monitor.period).count());
            EXPECT_NEAR(perSecond, expected, 0.01) << "frames shown a second";
        } else {
            // Taken for 60 Hz: at least 60 frames a second, and no more
            // than a refresh of the presumed rate can take.
            EXPECT_GE(perSecond, 60.0);
            EXPECT_LE(perSecond, 70.0);
        }
    }
}

// Sleeps that wake late now and then put the next frame past a refresh the
// plan counted on; that refresh shows the frame before once more, and the
// clock is still untouched.
TEST(MonitorPacing, LateWakingCostsARareRepeatOnly) {
    const Monitor monitor{"60 Hz", PeriodOf(60), 60};
    const Playback run = Play(monitor, kTenMinutes + 1, microseconds(200));
    int repeats = 0;
    for (std::size_t i = 1; i < run.presents.size(); ++i) {
        repeats += run.presents[i].shown - run.presents[i - 1].shown > monitor.period ? 1 : 0;
    }
    EXPECT_LT(repeats, 600 * 60 / 50) << "more than one refresh in 50 without a new frame";
    EXPECT_EQ(run.pacer.start, kStart);
    EXPECT_EQ(run.frameStarts.back() - kStart, seconds(600) + microseconds(200));
}

TEST(MonitorPacing, NothingIsSkippedBeforeARefreshIsSeen) {
    MonitorRefresh refresh;
    SetRefreshRate(refresh, 50);
    EXPECT_TRUE(RefreshComesBefore(refresh, kStart, kStart + nanoseconds(1)));
    NoteRefresh(refresh, kStart);
    EXPECT_TRUE(RefreshComesBefore(refresh, kStart, kStart + nanoseconds(1))) << "a refresh at the very moment";
    EXPECT_FALSE(RefreshComesBefore(refresh, kStart + nanoseconds(1), kStart + PeriodOf(50)));
    EXPECT_TRUE(RefreshComesBefore(refresh, kStart + nanoseconds(1), kStart + PeriodOf(50) + nanoseconds(1)));
    // After an hour the phase is still counted exactly.
    const auto hour = kStart + seconds(3600);
    EXPECT_TRUE(RefreshComesBefore(refresh, hour - nanoseconds(1), hour + nanoseconds(1)));
    EXPECT_FALSE(RefreshComesBefore(refresh, hour + nanoseconds(1), hour + PeriodOf(50)));
}

}  // namespace
}  // namespace intro
