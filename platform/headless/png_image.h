// Pictures of what the intro shows, as 8-bit RGB images written to PNG.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/surface.h"
#include "display/text_mode.h"
#include "logo/logo_icon.h"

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

// Every index in order: the table that keeps indices as they are.
inline constexpr std::array<std::uint8_t, 256> kEveryIndex = [] {
    std::array<std::uint8_t, 256> indices{};
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i);
    return indices;
}();

// The `sourceWidth` by `sourceHeight` indices of `source` at `width` by
// `height`, nearest neighbour: pixel (x, y) shows source pixel
// (x * sourceWidth / width, y * sourceHeight / height), written to `out`
// as the entry of `table` for its index (ScaleIndices: one byte a pixel;
// ScaleToRgb: the three bytes at 3 * index).
void ScaleIndices(std::span<const std::uint8_t> source, int sourceWidth, int sourceHeight, int width, int height,
                  std::span<const std::uint8_t, 256> table, std::uint8_t* out);
void ScaleToRgb(std::span<const std::uint8_t> source, int sourceWidth, int sourceHeight, int width, int height,
                std::span<const std::uint8_t, 768> table, std::uint8_t* out);

// The frame's colour indices at the scaled size, row after row.
std::vector<std::uint8_t> ScaleFrame(std::span<const std::uint8_t, kFrameBytes> frame, FrameScaling scaling);

// Colour indices in the palette's colours; indices past the palette are black.
RgbImage RenderIndices(std::span<const std::uint8_t> indices, int width, int height, const Palette& palette);

// The frame in the palette's colours, scaled.
RgbImage RenderFrame(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette,
                     FrameScaling scaling = {});

// The text mode's dots (text colours 0 to 15) at another size, nearest
// neighbour: legible from 720x400 up.
std::vector<std::uint8_t> ScaleTextMode(std::span<const std::uint8_t, kTextModeDots> dots, int width, int height);

// Text colour indices in the text mode's sixteen colours.
RgbImage RenderTextColours(std::span<const std::uint8_t> indices, int width, int height);

// The screen as the text mode shows it, 720x400, at that blink state.
RgbImage RenderTextMode(const TextScreen& screen, TextModeBlink blink);

// Every glyph of both fonts, 16 to a row in code order. At the top the 8x8
// font: on the left as drawn, on the right spaced over every other column
// as the intro draws its text. Below it the 8x16 font, each glyph in its
// 9x16 cell as the text mode shows it, white on blue, the 9th column
// repeating the 8th for C0h to DFh.
RgbImage RenderFontSheet(const Font8x8& font, const Font8x16& textFont, const Palette& palette);

// The PNG file's bytes, or an empty vector with the reason in error.
std::vector<std::uint8_t> EncodePng(const RgbImage& image, std::string& error);
std::vector<std::uint8_t> EncodePng(const RgbaImage& image, std::string& error);

}  // namespace intro
