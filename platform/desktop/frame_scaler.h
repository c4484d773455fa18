// Where the frame goes in a window, and the frame scaled into a window's
// pixels on the processor, for displays without a graphics processor:
// nearest neighbour, black bars, and only what changed since the last frame
// is drawn again.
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

// How the picture fills the window.
enum class FitMode {
    Aspect,   // the largest picture of the frame's shape, black bars around
    Integer,  // the largest whole multiple of the frame's shape, black around
    Fill,     // the whole window, stretched
};

struct PictureShape {
    FitMode fit = FitMode::Aspect;
    // The frame's shape: 320 by 240, each pixel 1.2 times as tall as wide as
    // on the standard display's 4:3 screen, or with square pixels 320 by 200.
    bool squarePixels = false;
};

// The picture's rectangle, centred, in a window of this size. A window too
// small for the frame's shape once over shows it as Aspect does.
PictureRect FitPicture(int windowWidth, int windowHeight, PictureShape shape = {});

// A rectangle of window pixels, left and top included, right and bottom not.
struct WindowArea {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What the window's pixels show, and how frame pixels map onto them.
struct WindowPicture {
    int windowWidth = 0, windowHeight = 0;
    PictureShape shape;
    PictureRect picture;
    // The picture columns that show frame column c are [c] to [c + 1], the
    // picture rows that show frame row r likewise.
    std::array<int, kFrameWidth + 1> firstPictureColumn{};
    std::array<int, kFrameHeight + 1> firstPictureRow{};
    // A row of the picture's width, where a run of frame pixels is widened
    // before it is copied into each window row that shows it.
    std::vector<std::uint32_t> spareRow;
    std::array<std::uint8_t, kFrameBytes> shown{};           // the frame the window shows
    bool shownValid = false;                                 // false: draw everything, bars included
};

// Sizes the mapping for the window; a new size or shape means a full redraw.
void FitWindow(WindowPicture& window, int windowWidth, int windowHeight, PictureShape shape = {});

// Draws into the window's pixels (32 bits a pixel, `pitch` bytes a row)
// what differs from what the window shows, through `colours`, with `black`
// in the bars: the frame pixels that changed (and the few unchanged ones
// between two that are close), nothing else. Sets `changed` to areas of the
// window that cover every new pixel: the whole window after a full redraw,
// otherwise the window pixels of the 4-by-4 tiles of frame pixels where
// anything changed, runs of tiles side by side in one area. The areas are
// in bands, top to bottom: the areas of a band have its top and bottom and
// go left to right without overlapping, and rows of tiles one under the
// other with the same runs make one band.
void ScaleFrame(std::span<const std::uint8_t, kFrameBytes> frame, const std::array<std::uint32_t, 256>& colours,
                std::uint32_t black, WindowPicture& window, std::uint8_t* pixels, int pitch,
                std::vector<WindowArea>& changed);

}  // namespace intro
