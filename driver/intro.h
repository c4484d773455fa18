// The intro's spine: start-up, the frame loop and shut-down.
#pragma once

#include <cstdint>
#include <optional>

#include "display/display.h"
#include "display/surface.h"
#include "driver/escape_watcher.h"
#include "records/intro_state.h"
#include "records/random.h"
#include "records/ball.h"
#include "records/exit_status.h"
#include "motion/motion.h"

namespace intro {

class Platform;


// What the last frame drew on the background, and the frame it drew in: the
// next frame puts the background back on these areas alone. A frame drawn in
// before by anything else (or by nothing yet) is cleared whole.
struct DrawnAreas {
    const std::uint8_t* pixels = nullptr;
    FrameArea line;
    FrameArea melt;
    FrameArea logo;
};

// Everything one run holds. Nothing lives outside it, so any number of runs
// can share a process.
struct Intro {
    IntroState state;
    EscapeWatcher watcher;
    std::uint64_t seed = 0;
    RandomSource random;
    MoveScript moveScript{};
    BallTable balls{};
    const Font8x8* font = nullptr;
    std::uint8_t* framePixels = nullptr;
    DrawnAreas drawn;
    // Decoded at shut-down, then handed to the platform's text mode.
    TextScreen endScreen;

    FrameBuffer Frame() const { return FrameBuffer(framePixels, kFrameBytes); }
};

enum class StartUpResult { Ready, NoDisplay, NoFrameBuffer };

// Prepares the run in its fixed order and tells the platform it has started
// up. The random source is seeded from `seed` when one is given, otherwise
// from the platform's clock, read once. On failure the keyboard has been
// given back, and a display already in graphics mode is back in text mode.
StartUpResult StartUp(Intro& intro, Platform& platform, std::optional<std::uint64_t> seed);

// Waits for the display's next refresh and puts the whole frame on it.
void PresentFrame(Platform& platform, FrameBuffer frame);

// One pass of the frame loop, presented on the display.
void RunFrame(Intro& intro, Platform& platform);

// One frame and the end rule: the frame, then the platform's FrameFinished.
// Returns whether the run goes on; once it does not, ShutDown is next.
bool StepIntro(Intro& intro, Platform& platform);

// Releases the frame, returns to text mode, gives the keyboard back and
// hands the end screen, with the cursor under it, to the text mode.
void ShutDown(Intro& intro, Platform& platform);

// The whole program: start-up, frames until the intro is done (or the
// platform ends the run), shut-down. Returns the exit status.
int RunIntro(Platform& platform, std::optional<std::uint64_t> seed);

}  // namespace intro
