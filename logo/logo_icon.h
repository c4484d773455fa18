// The program's icon: the ball logo at rest, drawn by the intro's own
// renderer, on a light rounded backing with a grey rim across a transparent
// square, at any size: for the icon theme's files (intro-icon) and for the
// desktop window's own icon. The balls are dark, and the backing keeps them
// readable on a dark panel as well as a light one.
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
    // The backing, in the square's pixels: the square's full width, rows
    // [backingTop, backingBottom), its corners rounded by cornerRadius.
    int backingTop = 0, backingBottom = 0, cornerRadius = 0;
};

// The backing's colours: near white inside, and a rim of mid grey that
// stands apart from a light panel and a dark one alike.
inline constexpr std::uint8_t kBackingRgb[3] = {0xf8, 0xf8, 0xf8};
inline constexpr std::uint8_t kRimRgb[3] = {0x70, 0x70, 0x70};

LogoSquare LogoPicture();

// The square at size by size pixels, transparent outside the backing:
// enlarged, each icon pixel shows the square's pixel under its centre, so
// the balls keep their crisp pixels; reduced, each icon pixel is the
// average of the square's pixels it covers, weighted by their opacity, so
// that no detail flickers away, with the balls' share of it doubled, so
// that the gaps between them do not pale the letters.
RgbaImage ScaleIcon(const LogoSquare& picture, int size);

}  // namespace intro
