// How far the picture may run ahead of what the terminal has shown. Kernel
// buffers and SSH windows can hold seconds of output, so what counts is what
// the terminal has consumed: every frame sent ends with a cursor position
// request, and its answer says the terminal has drawn that frame. A frame
// is sent only while few are unanswered and the oldest of them is recent;
// the others are skipped, so a slow link gets fewer frames, never a queue.
// A terminal that stops answering is paced by the link alone.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace intro {

struct PicturePacing {
    using Clock = std::chrono::steady_clock;
    static constexpr int kMostUnanswered = 3;
    static constexpr auto kOldestUnanswered = std::chrono::milliseconds(60);
    // Unanswered this long, the terminal is taken not to answer at all.
    static constexpr auto kGiveUpAfter = std::chrono::seconds(2);

    bool probing = true;  // false: the terminal does not answer, pace by the link
    std::array<Clock::time_point, kMostUnanswered> sentAt{};  // oldest first
    int unanswered = 0;

    // What the run went through, for the closing report.
    std::uint64_t framesPresented = 0;  // every frame the intro presented
    std::uint64_t framesSent = 0;
    std::uint64_t framesUnchanged = 0;  // nothing to send: the terminal shows it already
    std::uint64_t framesSkipped = 0;    // held back: the terminal was behind
    std::uint64_t answers = 0;
    Clock::duration worstLag{};
    Clock::duration totalLag{};
};

// Whether a frame may be sent now (the connection's own queue empty is
// checked by the caller).
bool MaySendFrame(PicturePacing& pacing, PicturePacing::Clock::time_point now);

// A frame went out, ending with a request, if `pacing.probing`.
void FrameSent(PicturePacing& pacing, PicturePacing::Clock::time_point now);

// The terminal answered a request: its oldest unanswered frame is shown.
void FrameAnswered(PicturePacing& pacing, PicturePacing::Clock::time_point now);

}  // namespace intro
