// Everything the intro needs of the machine it runs on. The core reaches the
// display, the keyboard, the clock and memory only through this interface;
// each platform folder implements it and has its own main.
#pragma once

#include <chrono>
#include <cstdint>

#include "display/surface.h"

namespace intro {

struct Intro;

// The system's wall clock in microseconds, the time of day that platforms
// without a clock of their own seed the random source from.
inline std::uint64_t WallClockMicroseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

class Platform {
public:
    virtual ~Platform() = default;

    // Keyboard: from TakeKeyboard to ReleaseKeyboard every key event goes to
    // the intro and none to anything else. NextScanCode hands over the
    // pending events one at a time, in order of arrival, as PC scan codes
    // (press: the key's code; release: the code with bit 7 set).
    virtual void TakeKeyboard() = 0;
    virtual void ReleaseKeyboard() = 0;
    virtual bool NextScanCode(std::uint8_t& code) = 0;

    // The time of day, read once to seed the random source.
    virtual std::uint64_t TimeOfDay() = 0;

    // Memory for the one frame, kFrameBytes; null when it cannot be had.
    virtual std::uint8_t* AllocateFrame() = 0;
    virtual void ReleaseFrame(std::uint8_t* pixels) = 0;

    // Display. EnterGraphicsMode switches to 320x200 in 256 colours, starting
    // black, and returns false when the platform has no such display.
    virtual bool EnterGraphicsMode() = 0;
    virtual const Font8x8& ReadFont8x8() = 0;
    virtual void LoadPalette(const Palette& palette) = 0;
    // Returns at the start of the display's next refresh; one return per
    // refresh, never two in the same one.
    virtual void WaitForRefresh() = 0;
    virtual void CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) = 0;
    // 80x25 colour text; every cell a space in light grey on black.
    virtual void EnterTextMode() = 0;
    virtual void PlaceCursor(int row, int column) = 0;
    virtual TextPage& TextPageCells() = 0;

    // Called once start-up has finished, before the first frame.
    virtual void StartedUp(const Intro&) {}
    // Called after every frame; returning false ends the run there, through
    // the normal shut-down (a closed window, a signal, a frame limit).
    virtual bool FrameFinished(const Intro&) { return true; }
};

}  // namespace intro
