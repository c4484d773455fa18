/*
 * Turns pictures of one-byte colour indices into planar 4:2:0 video samples by table lookup.
 * ToYuvColours does the floating-point colour arithmetic once per palette entry, so ToYuv420 needs
 * only lookups and integer sums for the pixels. The tables hold nothing of the picture and serve
 * until the palette changes.
 */
#include "platform/headless/yuv_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace intro {

YuvColours ToYuvColours(std::span<const std::uint8_t> rgb) {
    YuvColours c;
    // Luma 16 with both chromas at 128 is black in limited range; indices past the end of a short
    // palette keep it.
    c.blue.fill(128 * 64);
    c.red.fill(128 * 64);
    c.luma.fill(16);
    for (std::size_t i = 0; i < std::min<std::size_t>(rgb.size() / 3, 256); ++i) {
        const double r = rgb[3 * i] / 255.0, g = rgb[3 * i + 1] / 255.0, b = rgb[3 * i + 2] / 255.0;
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        c.luma[i] = static_cast<std::uint8_t>(std::lround(16 + 219 * y));
        // Dividing by 1.772 brings b - y into -0.5 to 0.5: pure blue has y = 0.114, which gives
        // 128 + 112 = 240, stored as 15360.
        c.blue[i] = static_cast<std::int32_t>(std::lround(64 * (128 + 224 * (b - y) / 1.772)));
        c.red[i] = static_cast<std::int32_t>(std::lround(64 * (128 + 224 * (r - y) / 1.402)));
    }
    return c;
}

void ToYuv420(std::span<const std::uint8_t> indices, int width, int height, const YuvColours& colours,
              std::vector<std::uint8_t>& planes) {
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    planes.resize(w * h + 2 * cw * ch);
    std::uint8_t* luma = planes.data();
    std::uint8_t* blue = luma + w * h;
    std::uint8_t* red = blue + cw * ch;
    // A scaled picture repeats its rows: a row (a pair of rows for chroma)
    // the same as the one before gives the same samples.
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* in = indices.data() + y * w;
        std::uint8_t* out = luma + y * w;
        if (y > 0 && std::memcmp(in, in - w, w) == 0) {
            std::memcpy(out, out - w, w);
            continue;
        }
        for (std::size_t x = 0; x < w; ++x) out[x] = colours.luma[in[x]];
    }
    for (std::size_t y = 0; y < ch; ++y) {
        const std::uint8_t* top = indices.data() + 2 * y * w;
        const std::uint8_t* bottom = 2 * y + 1 < h ? top + w : top;
        // Both rows must match the pair before. With an odd height the last row has no partner, so
        // it is computed.
        if (y > 0 && 2 * y + 1 < h && std::memcmp(top - 2 * w, top, 2 * w) == 0) {
            std::memcpy(blue + y * cw, blue + (y - 1) * cw, cw);
            std::memcpy(red + y * cw, red + (y - 1) * cw, cw);
            continue;
        }
        for (std::size_t x = 0; x < cw; ++x) {
            // With an odd width the last column counts twice: for w = 5 and x = 2, left and right
            // are both 4.
            const std::size_t left = 2 * x, right = std::min(2 * x + 1, w - 1);
            const std::uint8_t four[4] = {top[left], top[right], bottom[left], bottom[right]};
            std::int32_t b = 0, r = 0;
            for (const std::uint8_t i : four) {
                b += colours.blue[i];
                r += colours.red[i];
            }
            // The mean of four values scaled by 64, rounded: / 256.
            blue[y * cw + x] = static_cast<std::uint8_t>((b + 128) / 256);
            red[y * cw + x] = static_cast<std::uint8_t>((r + 128) / 256);
        }
    }
}

}  // namespace intro
