// Everything the intro needs of the machine it runs on. The core reaches the
// display, the keyboard, the clock and memory only through this interface;
// each platform folder implements it and has its own main. What most
// machines do alike (the clock, the frame's memory, the 8x8 font) has its
// default here, and a platform overrides only what it does otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "display/surface.h"

namespace intro {

struct Intro;

// The system's wall clock in microseconds.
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

    // The time of day in microseconds; by default the wall clock.
    virtual std::uint64_t TimeOfDay() { return WallClockMicroseconds(); }

    // Memory for the one frame, kFrameBytes; null when it cannot be had. By
    // default from the heap, held until ReleaseFrame or the platform's end.
    virtual std::uint8_t* AllocateFrame();
    virtual void ReleaseFrame(std::uint8_t* pixels);

    // Display. EnterGraphicsMode switches to 320x200 in 256 colours, starting
    // black, and returns false when the platform has no such display.
    virtual bool EnterGraphicsMode() = 0;
    // By default the intro's own font.
    virtual const Font8x8& ReadFont8x8();
    virtual void LoadPalette(const Palette& palette) = 0;
    // Returns at the start of the display's next refresh; one return per
    // refresh, never two in the same one.
    virtual void WaitForRefresh() = 0;
    virtual void CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) = 0;
    // 80x25 colour text; every cell a space in light grey on black, the
    // cursor at the top left.
    virtual void EnterTextMode() = 0;
    // The text mode's screen, finished: every cell and the cursor, handed
    // over once, at the end, after the keyboard is given back.
    virtual void ShowTextScreen(const TextScreen& screen) = 0;

    // Called once start-up has finished, before the first frame.
    virtual void StartedUp(const Intro&) {}
    // Called after every frame; returning false ends the run there, through
    // the normal shut-down (a closed window, a signal, a frame limit).
    virtual bool FrameFinished(const Intro&) { return true; }

private:
    std::unique_ptr<std::uint8_t[]> frame_;  // the default allocation's
};

}  // namespace intro
