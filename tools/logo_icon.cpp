/*
 * Makes the icon in two steps that share only an RgbaImage. LogoPicture draws the logo into a
 * frame of colour indices, finds the rectangle it fills and copies that into a transparent square.
 * ScaleIcon then brings such a square to the size asked for, by picking pixels when enlarging and
 * by averaging them when reducing.
 */
#include "tools/logo_icon.h"

#include <algorithm>
#include <array>

#include "data/logo_data.h"
#include "data/palette.h"
#include "logo/logo.h"

namespace intro {

RgbaImage LogoPicture() {
    // The logo as the intro shows it when it has not turned yet: in the
    // middle of the frame at its resting distance, on colour 0.
    std::array<std::uint8_t, kFrameBytes> frame{};
    BallTable balls{};
    IntroState state;
    // The count returned here limits every later step. The balls are transformed before they are
    // ordered and lit, and drawing comes last because it needs the light range.
    state.ballCount = BuildLogo(kLogoGrid, balls);
    state.centreX = kFrameWidth / 2;
    state.centreY = kFrameHeight / 2;
    state.viewDistance = 230;
    TransformBalls(state, balls);
    OrderBalls(balls, state.ballCount);
    const LightRange light = LightBalls(balls, state.ballCount);
    DrawLogo(FrameBuffer(frame), balls, state.ballCount, light, state.viewDistance);

    // Left and top are inclusive, right and bottom exclusive. They start at opposite extremes so
    // that the first painted pixel sets all four; at least one such pixel is required.
    int left = kFrameWidth, right = 0, top = kFrameHeight, bottom = 0;
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            if (frame[static_cast<std::size_t>(y * kFrameWidth + x)] == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    // A square with a margin of a twentieth around the logo, which is
    // centred in it.
    const int side = std::max(right - left, bottom - top) * 21 / 20;
    // A logo of 100 by 80 gives a side of 105 and offsets of 2 and 12; an odd pixel left over
    // falls to the right or bottom.
    const int offsetX = (side - (right - left)) / 2;
    const int offsetY = (side - (bottom - top)) / 2;
    RgbaImage picture{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side * side * 4), 0)};
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::size_t index = frame[static_cast<std::size_t>(y * kFrameWidth + x)];
            // Colour 0 is the background and keeps its alpha of 0. An index beyond the palette is
            // skipped too, as it would read past the table.
            if (index == 0 || index >= kPaletteEntries) continue;
            std::uint8_t* out = &picture.rgba[static_cast<std::size_t>(((y - top + offsetY) * side + x - left + offsetX) * 4)];
            for (std::size_t c = 0; c < 3; ++c) out[c] = Widen6To8(kIntroPalette[index * 3 + c]);
            out[3] = 255;
        }
    }
    return picture;
}

RgbaImage ScaleIcon(const RgbaImage& picture, int size) {
    RgbaImage icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size * size * 4), 0)};
    // Only the width is used, so the picture has to be square.
    const long side = picture.width;
    auto in = [&](long x, long y) { return &picture.rgba[static_cast<std::size_t>((y * side + x) * 4)]; };
    for (long y = 0; y < size; ++y) {
        for (long x = 0; x < size; ++x) {
            std::uint8_t* out = &icon.rgba[static_cast<std::size_t>((y * size + x) * 4)];
            if (size >= side) {
                // With a side of 100 and a size of 256, x = 0 reads column 0 and x = 255 column
                // 99, so the centre never leaves the picture.
                const std::uint8_t* p = in((2 * x + 1) * side / (2 * size), (2 * y + 1) * side / (2 * size));
                std::copy(p, p + 4, out);
                continue;
            }
            // The picture pixels [x0, x1) by [y0, y1) fall into this one.
            const long x0 = x * side / size, x1 = std::max(x0 + 1, (x + 1) * side / size);
            // From 100 down to 16, row 0 covers 0 to 5 and row 1 covers 6 to 11; the blocks meet
            // without gap or overlap.
            const long y0 = y * side / size, y1 = std::max(y0 + 1, (y + 1) * side / size);
            long sum[4] = {0, 0, 0, 0};
            for (long sy = y0; sy < y1; ++sy) {
                for (long sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = in(sx, sy);
                    for (int c = 0; c < 3; ++c) sum[c] += p[c] * p[3];
                    sum[3] += p[3];
                }
            }
            const long count = (x1 - x0) * (y1 - y0);
            // A block with no opacity stays transparent, and the division below never has a zero
            // divisor.
            if (sum[3] == 0) continue;
            // Divides by the summed alpha, so clear pixels do not darken the edge: two opaque
            // pixels of 200 and two clear ones give 200 with alpha 128.
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]);
            out[3] = static_cast<std::uint8_t>((sum[3] + count / 2) / count);
        }
    }
    return icon;
}

}  // namespace intro
