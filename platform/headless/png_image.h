// Pictures of what the intro shows, as 8-bit RGB images written to PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/surface.h"

namespace intro {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row after row
};

// How a frame is enlarged for pictures and video: every pixel `scale`
// times wider and taller (nearest neighbour); with `aspect`, 240 rows per
// scale step instead of 200, the 4:3 picture of the standard display, where
// each pixel is 1.2 times taller than wide (every fifth row is shown twice).
struct FrameScaling {
    int scale = 1;
    bool aspect = false;

    int Width() const { return kFrameWidth * scale; }
    int Height() const { return (aspect ? 240 : kFrameHeight) * scale; }
};

// The frame's colour indices at the scaled size, row after row.
std::vector<std::uint8_t> ScaleFrame(std::span<const std::uint8_t, kFrameBytes> frame, FrameScaling scaling);

// Colour indices in the palette's colours; indices past the palette are black.
RgbImage RenderIndices(std::span<const std::uint8_t> indices, int width, int height, const Palette& palette);

// The frame in the palette's colours, scaled.
RgbImage RenderFrame(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette,
                     FrameScaling scaling = {});

// Every glyph of the font, 16 to a row in code order: on the left as drawn
// in the font, on the right spaced over every other column as the intro
// draws its text.
RgbImage RenderFontSheet(const Font8x8& font, const Palette& palette);

// The PNG file's bytes, or an empty vector with the reason in error.
std::vector<std::uint8_t> EncodePng(const RgbImage& image, std::string& error);

}  // namespace intro
