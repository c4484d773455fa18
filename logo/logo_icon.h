// The program's icon: the ball logo at rest, drawn by the intro's own
// renderer, on a transparent square, at any size: for the icon theme's
// files (intro-icon) and for the desktop window's own icon.
#pragma once

#include <cstdint>
#include <vector>

namespace intro {

// An 8-bit RGB image with transparency: 4 bytes a pixel, alpha last.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The sizes of the icon theme's folders, in pixels.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// The logo at rest in the intro's frame, and the square just large enough
// for it, one pixel of the frame to a pixel of the square: the square is
// read straight from the frame, so that no picture of it is ever made
// (the window's icon is drawn at start-up, where memory counts).
struct LogoSquare {
    std::vector<std::uint8_t> frame;  // the frame's colour indices, 0 where no ball is
    int x = 0, y = 0;                 // the square's top left corner in the frame, maybe outside it
    int side = 0;
};

LogoSquare LogoPicture();

// The square at size by size pixels, transparent where no ball is:
// enlarged, each icon pixel shows the square's pixel under its centre, so
// the balls keep their crisp pixels; reduced, each icon pixel is the
// average of the square's pixels it covers, weighted by their opacity, so
// that no detail flickers away.
RgbaImage ScaleIcon(const LogoSquare& picture, int size);

}  // namespace intro
