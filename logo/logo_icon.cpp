#include "logo/logo_icon.h"

#include <algorithm>
#include <array>

#include "data/logo_data.h"
#include "data/palette.h"
#include "logo/logo.h"

namespace intro {

LogoSquare LogoPicture() {
    // The logo as the intro shows it when it has not turned yet: in the
    // middle of the frame at its resting distance, on colour 0.
    LogoSquare square{std::vector<std::uint8_t>(kFrameBytes, 0)};
    BallTable balls{};
    IntroState state;
    state.ballCount = BuildLogo(kLogoGrid, balls);
    state.centreX = kFrameWidth / 2;
    state.centreY = kFrameHeight / 2;
    state.viewDistance = 230;
    TransformBalls(state, balls);
    OrderBalls(balls, state.ballCount);
    const LightRange light = LightBalls(balls, state.ballCount);
    DrawLogo(FrameBuffer(square.frame.data(), kFrameBytes), balls, state.ballCount, light, state.viewDistance);

    int left = kFrameWidth, right = 0, top = kFrameHeight, bottom = 0;
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            if (square.frame[static_cast<std::size_t>(y * kFrameWidth + x)] == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    // A square with a margin of a twentieth around the logo, which is
    // centred in it.
    square.side = std::max(right - left, bottom - top) * 21 / 20;
    square.x = left - (square.side - (right - left)) / 2;
    square.y = top - (square.side - (bottom - top)) / 2;
    return square;
}

RgbaImage ScaleIcon(const LogoSquare& picture, int size) {
    RgbaImage icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size * size * 4), 0)};
    const long side = picture.side;
    // The square's pixel at x, y: the ball's colour, or clear.
    auto in = [&](long x, long y) {
        std::array<std::uint8_t, 4> rgba{};
        const long fx = picture.x + x, fy = picture.y + y;
        if (fx < 0 || fx >= kFrameWidth || fy < 0 || fy >= kFrameHeight) return rgba;
        const std::size_t index = picture.frame[static_cast<std::size_t>(fy * kFrameWidth + fx)];
        if (index == 0 || index >= kPaletteEntries) return rgba;
        for (std::size_t c = 0; c < 3; ++c) rgba[c] = Widen6To8(kIntroPalette[index * 3 + c]);
        rgba[3] = 255;
        return rgba;
    };
    for (long y = 0; y < size; ++y) {
        for (long x = 0; x < size; ++x) {
            std::uint8_t* out = &icon.rgba[static_cast<std::size_t>((y * size + x) * 4)];
            if (size >= side) {
                const auto p = in((2 * x + 1) * side / (2 * size), (2 * y + 1) * side / (2 * size));
                std::copy(p.begin(), p.end(), out);
                continue;
            }
            // The square's pixels [x0, x1) by [y0, y1) fall into this one.
            const long x0 = x * side / size, x1 = std::max(x0 + 1, (x + 1) * side / size);
            const long y0 = y * side / size, y1 = std::max(y0 + 1, (y + 1) * side / size);
            long sum[4] = {0, 0, 0, 0};
            for (long sy = y0; sy < y1; ++sy) {
                for (long sx = x0; sx < x1; ++sx) {
                    const auto p = in(sx, sy);
                    for (std::size_t c = 0; c < 3; ++c) sum[c] += p[c] * p[3];
                    sum[3] += p[3];
                }
            }
            const long count = (x1 - x0) * (y1 - y0);
            if (sum[3] == 0) continue;
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]);
            out[3] = static_cast<std::uint8_t>((sum[3] + count / 2) / count);
        }
    }
    return icon;
}

}  // namespace intro
