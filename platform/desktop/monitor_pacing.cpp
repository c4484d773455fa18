#include "platform/desktop/monitor_pacing.h"

#include <cmath>

namespace intro {

void SetRefreshRate(MonitorRefresh& monitor, int rate) {
    using std::chrono::nanoseconds;
    const std::int64_t perSecond = rate > 0 ? rate : kAssumedRefreshRate;
    const auto period = std::chrono::duration_cast<FramePacer::Clock::duration>(nanoseconds(1'000'000'000 / perSecond));
    if (period == monitor.reported) return;
    monitor.reported = period;
    monitor.period = period;
    monitor.first = monitor.last;
    monitor.refreshesSinceFirst = 0;
}

void NoteRefresh(MonitorRefresh& monitor, FramePacer::Clock::time_point at) {
    if (monitor.seen && monitor.period > FramePacer::Clock::duration::zero()) {
        // Whole periods since the last refresh; one far from a whole number
        // is a break in the run (a late return, a change of phase).
        const double periods = std::chrono::duration<double>(at - monitor.last) / monitor.period;
        const double whole = std::round(periods);
        if (whole < 1 || std::abs(periods - whole) > 0.25) {
            monitor.first = at;
            monitor.refreshesSinceFirst = 0;
        } else {
            monitor.refreshesSinceFirst += static_cast<std::int64_t>(whole);
        }
        if (monitor.refreshesSinceFirst >= kRefreshesToMeasure) {
            const auto measured = (at - monitor.first) / monitor.refreshesSinceFirst;
            const double error = std::chrono::duration<double>(measured - monitor.reported) / monitor.reported;
            monitor.period = std::abs(error) <= kMostPeriodError ? measured : monitor.reported;
        }
    } else {
        monitor.first = at;
        monitor.refreshesSinceFirst = 0;
    }
    monitor.last = at;
    monitor.seen = true;
}

bool RefreshComesBefore(const MonitorRefresh& monitor, FramePacer::Clock::time_point now,
                        FramePacer::Clock::time_point next) {
    if (!monitor.seen || monitor.period <= FramePacer::Clock::duration::zero() || now <= monitor.last) return true;
    // The first refresh at or after now, counted in whole periods from the
    // last one seen.
    const auto periods = (now - monitor.last + monitor.period - FramePacer::Clock::duration(1)) / monitor.period;
    return monitor.last + periods * monitor.period < next;
}

}  // namespace intro
