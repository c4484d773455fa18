// The frame scaled into a window's pixels on the processor, for displays
// without a graphics processor: nearest neighbour, 4:3, black bars, and
// only what changed since the last frame is drawn again.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "display/surface.h"

namespace intro {

struct PictureRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The largest 4:3 rectangle centred in a window of this size: the frame on
// the standard display's screen, each pixel 1.2 times as tall as wide.
PictureRect FitPicture(int windowWidth, int windowHeight);

// A rectangle of window pixels, left and top included, right and bottom not.
struct WindowArea {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What the window's pixels show, and how frame pixels map onto them.
struct WindowPicture {
    int windowWidth = 0, windowHeight = 0;
    PictureRect picture;
    // The picture columns that show frame column c are [c] to [c + 1], the
    // picture rows that show frame row r likewise.
    std::array<int, kFrameWidth + 1> firstPictureColumn{};
    std::array<int, kFrameHeight + 1> firstPictureRow{};
    std::array<std::uint8_t, kFrameBytes> shown{};           // the frame the window shows
    bool shownValid = false;                                 // false: draw everything, bars included
};

// Sizes the mapping for the window; a new size means a full redraw.
void FitWindow(WindowPicture& window, int windowWidth, int windowHeight);

// Draws into the window's pixels (32 bits a pixel, `pitch` bytes a row)
// what differs from what the window shows, through `colours`, with `black`
// in the bars: of each frame row that changed, the span from its first to
// its last changed pixel. Sets `changed` to the areas of the window that
// hold new pixels, one for each run of changed frame rows.
void ScaleFrame(std::span<const std::uint8_t, kFrameBytes> frame, const std::array<std::uint32_t, 256>& colours,
                std::uint32_t black, WindowPicture& window, std::uint8_t* pixels, int pitch,
                std::vector<WindowArea>& changed);

}  // namespace intro
