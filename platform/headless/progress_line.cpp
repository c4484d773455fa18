/*
 * Estimates the time a run has left from its average speed so far, redrawing one terminal line in
 * place.
 */
#include "platform/headless/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace intro {

ProgressLine::ProgressLine(std::uint64_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::Wipe() {
    if (drawn_) std::fputs("\r\x1b[K", stderr);
    drawn_ = false;
    // Later calls to Update draw nothing, so messages printed after a wipe stay intact.
    shown_ = false;
}

void ProgressLine::Update(std::uint64_t done) {
    if (!shown_) return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed < 1.0 || now - lastDrawn_ < std::chrono::milliseconds(250)) return;
    lastDrawn_ = now;
    const double fps = static_cast<double>(done) / elapsed;
    // The clamp keeps a done beyond the total from wrapping the unsigned difference.
    const double left = fps > 0 ? static_cast<double>(total_ - std::min(done, total_)) / fps : 0;
    std::fprintf(stderr, "\rintro-record: frame %" PRIu64 " of %" PRIu64 ", %.0f frames a second, %.0f s left\x1b[K",
                 done, total_, fps, left);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace intro
