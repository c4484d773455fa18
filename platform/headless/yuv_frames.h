// Pictures of colour indices as the planes of 4:2:0 video (yuv420p), the
// form H.264 and VP9 encode, made here straight from the few colours an
// index can have instead of by ffmpeg from RGB: half the bytes through the
// pipe, and no colour conversion of every pixel.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace intro {

// Each index's colour in BT.601's limited range: luma, and the two chroma
// components scaled by 64, so that four of them sum without rounding.
struct YuvColours {
    std::array<std::uint8_t, 256> luma{};
    std::array<std::int32_t, 256> blue{};
    std::array<std::int32_t, 256> red{};
};

// From 8-bit RGB, 3 bytes an index for up to 256 indices; the rest black.
YuvColours ToYuvColours(std::span<const std::uint8_t> rgb);

// The picture of `source` (sourceWidth by sourceHeight indices) scaled to
// width by height as ScaleIndices scales it, as yuv420p: the luma plane,
// then the blue and the red chroma planes at half the width and height
// (rounded up), each chroma sample the mean of the 2-by-2 pixels it stands
// for. Made from the source straight, without the scaled picture in
// between. `planes` is resized.
void ToYuv420(std::span<const std::uint8_t> source, int sourceWidth, int sourceHeight, int width, int height,
              const YuvColours& colours, std::vector<std::uint8_t>& planes);

}  // namespace intro
