#include "logo/logo_icon.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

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
    // The backing reaches a tenth of the logo's width beyond it on every
    // side, and rounds its corners by as much; the square is as wide as the
    // backing and centres the logo.
    const int width = right - left, height = bottom - top;
    const int padding = std::max(width, height) / 10;
    square.side = std::max(width, height) + 2 * padding;
    square.x = left - (square.side - width) / 2;
    square.y = top - (square.side - height) / 2;
    square.backingTop = top - square.y - padding;
    square.backingBottom = bottom - square.y + padding;
    square.cornerRadius = padding;
    return square;
}

RgbaImage ScaleIcon(const LogoSquare& picture, int size) {
    RgbaImage icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size * size * 4), 0)};
    const long side = picture.side;
    // The rim: strong where a panel shows the icon small (a sixteenth of
    // it, at least a pixel, which also keeps an edge when a window manager
    // reduces the window's 64-pixel icon to 16), fine in the large sizes (a
    // thirty-second): 4 pixels at 64 and at 128.
    const long rimPixels = size <= 64 ? std::max(1, size / 16) : size / 32;
    const long rim = (rimPixels * side + size - 1) / size;
    // Whether the square's pixel x, y lies inside the backing shrunk by
    // inset on every side: twice the coordinates, so that the pixel's
    // centre is whole.
    auto onBacking = [&](long x, long y, long inset) {
        const long left = 2 * inset, right = 2 * (side - inset);
        const long top = 2 * (picture.backingTop + inset), bottom = 2 * (picture.backingBottom - inset);
        const long radius = 2 * std::max(0L, picture.cornerRadius - inset);
        const long px = 2 * x + 1, py = 2 * y + 1;
        if (px < left || px > right || py < top || py > bottom) return false;
        const long dx = px - std::clamp(px, left + radius, right - radius);
        const long dy = py - std::clamp(py, top + radius, bottom - radius);
        return dx * dx + dy * dy <= radius * radius;
    };
    // The square's pixel at x, y: the ball's colour, else the backing's or
    // its rim's, else clear.
    struct Pixel {
        std::array<std::uint8_t, 4> rgba{};
        bool ball = false;
    };
    auto in = [&](long x, long y) {
        Pixel pixel;
        auto& rgba = pixel.rgba;
        const long fx = picture.x + x, fy = picture.y + y;
        const bool inFrame = fx >= 0 && fx < kFrameWidth && fy >= 0 && fy < kFrameHeight;
        const std::size_t index = inFrame ? picture.frame[static_cast<std::size_t>(fy * kFrameWidth + fx)] : 0;
        if (index != 0 && index < kPaletteEntries) {
            for (std::size_t c = 0; c < 3; ++c) rgba[c] = Widen6To8(kIntroPalette[index * 3 + c]);
            pixel.ball = true;
        } else if (onBacking(x, y, rim)) {
            std::copy(std::begin(kBackingRgb), std::end(kBackingRgb), rgba.begin());
        } else if (onBacking(x, y, 0)) {
            std::copy(std::begin(kRimRgb), std::end(kRimRgb), rgba.begin());
        } else {
            return pixel;
        }
        rgba[3] = 255;
        return pixel;
    };
    for (long y = 0; y < size; ++y) {
        for (long x = 0; x < size; ++x) {
            std::uint8_t* out = &icon.rgba[static_cast<std::size_t>((y * size + x) * 4)];
            if (size >= side) {
                const auto p = in((2 * x + 1) * side / (2 * size), (2 * y + 1) * side / (2 * size)).rgba;
                std::copy(p.begin(), p.end(), out);
                continue;
            }
            // The square's pixels [x0, x1) by [y0, y1) fall into this one:
            // the balls' summed apart from the others', whose colours are
            // weighted by their opacity.
            const long x0 = x * side / size, x1 = std::max(x0 + 1, (x + 1) * side / size);
            const long y0 = y * side / size, y1 = std::max(y0 + 1, (y + 1) * side / size);
            std::int64_t ball[3] = {0, 0, 0}, rest[3] = {0, 0, 0}, restAlpha = 0, balls = 0;
            for (long sy = y0; sy < y1; ++sy) {
                for (long sx = x0; sx < x1; ++sx) {
                    const Pixel p = in(sx, sy);
                    if (p.ball) {
                        ++balls;
                        for (std::size_t c = 0; c < 3; ++c) ball[c] += p.rgba[c];
                    } else {
                        for (std::size_t c = 0; c < 3; ++c) rest[c] += p.rgba[c] * p.rgba[3];
                        restAlpha += p.rgba[3];
                    }
                }
            }
            // The balls stand apart, and reduced, the gaps between them
            // would wash the letters out into the backing: the pixel takes
            // the balls' colour for twice the share of it they cover, up to
            // all of it.
            const std::int64_t count = (y1 - y0) * (x1 - x0), others = count - balls;
            const std::int64_t share = std::min(count, 2 * balls);
            // Means over balls and others as fractions over balls * others
            // (each at least 1: its sums are 0 where it has no pixel).
            const std::int64_t b = std::max<std::int64_t>(balls, 1), o = std::max<std::int64_t>(others, 1);
            const std::int64_t alpha = share * 255 * b * o + (count - share) * restAlpha * b;
            if (alpha == 0) continue;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::int64_t premultiplied = share * 255 * ball[c] * o + (count - share) * rest[c] * b;
                out[c] = static_cast<std::uint8_t>((premultiplied + alpha / 2) / alpha);
            }
            const std::int64_t whole = count * b * o;
            out[3] = static_cast<std::uint8_t>((alpha + whole / 2) / whole);
        }
    }
    return icon;
}

}  // namespace intro
