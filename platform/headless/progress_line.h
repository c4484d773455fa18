// intro-record's progress line on stderr.
#pragma once

#include <chrono>
#include <cstdint>

namespace intro {

// The progress line on stderr, when stderr is a terminal: from one second
// into the run, redrawn four times a second, wiped at the end.
class ProgressLine {
public:
    explicit ProgressLine(std::uint64_t total);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { Wipe(); }

    // Takes the line off the terminal, before any message that follows it.
    void Wipe();
    void Update(std::uint64_t done);

private:
    using Clock = std::chrono::steady_clock;
    std::uint64_t total_;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

}  // namespace intro
