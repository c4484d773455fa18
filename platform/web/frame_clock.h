// Paces the intro at 70 frames a second from the browser's animation
// callbacks, whatever the display's refresh rate.
#pragma once

namespace intro {

inline constexpr double kFramesPerSecond = 70.0;

// A longer gap between two callbacks means the page was hidden or the
// browser stalled; that time is let go instead of being made up in a rush.
inline constexpr double kLongestCatchUpMs = 100.0;

struct FrameClock {
    bool started = false;
    double lastMs = 0.0;
    // Frames owed but not yet run, in frames; may dip slightly below zero
    // when a frame was run a little early.
    double owed = 0.0;
};

// Called from every animation callback with its time stamp in
// milliseconds; returns how many frames to run now. The first call runs one
// frame at once.
int FramesDue(FrameClock& clock, double nowMs);

}  // namespace intro
