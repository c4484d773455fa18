/*
 * Turns a table of RGB colours into luma and chroma tables once, then builds each picture by table
 * lookup alone. ToYuvColours does the floating-point work; ToYuv420 takes its result, writes luma
 * through ScaleIndices and averages the chroma itself in integers. The three planes lie back to
 * back in one buffer, so the chroma pointers hold only after the resize.
 */
#include "platform/headless/yuv_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/headless/png_image.h"

namespace intro {

YuvColours ToYuvColours(std::span<const std::uint8_t> rgb) {
    YuvColours c;
    // Black is luma 16 with both chromas at the neutral 128, here times 64; indices past the end
    // of rgb keep these values.
    c.blue.fill(128 * 64);
    c.red.fill(128 * 64);
    c.luma.fill(16);
    for (std::size_t i = 0; i < std::min<std::size_t>(rgb.size() / 3, 256); ++i) {
        const double r = rgb[3 * i] / 255.0, g = rgb[3 * i + 1] / 255.0, b = rgb[3 * i + 2] / 255.0;
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        c.luma[i] = static_cast<std::uint8_t>(std::lround(16 + 219 * y));
        // Pure blue has y = 0.114, so (b - y) / 1.772 is 0.5 and the entry is 64 * (128 + 112) =
        // 15360, the top of the range.
        c.blue[i] = static_cast<std::int32_t>(std::lround(64 * (128 + 224 * (b - y) / 1.772)));
        c.red[i] = static_cast<std::int32_t>(std::lround(64 * (128 + 224 * (r - y) / 1.402)));
    }
    return c;
}

void ToYuv420(std::span<const std::uint8_t> source, int sourceWidth, int sourceHeight, int width, int height,
              const YuvColours& colours, std::vector<std::uint8_t>& planes) {
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const auto sw = static_cast<std::size_t>(sourceWidth), sh = static_cast<std::size_t>(sourceHeight);
    const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    planes.resize(w * h + 2 * cw * ch);
    std::uint8_t* blue = planes.data() + w * h;
    std::uint8_t* red = blue + cw * ch;
    ScaleIndices(source, sourceWidth, sourceHeight, width, height, colours.luma, planes.data());
    // Chroma sample x stands for the picture's columns 2x and 2x + 1 (the
    // last one twice when the width is odd): these source columns.
    std::vector<std::size_t> left(cw), right(cw);
    for (std::size_t x = 0; x < cw; ++x) {
        left[x] = 2 * x * sw / w;
        right[x] = std::min(2 * x + 1, w - 1) * sw / w;
    }
    // Each source column's two rows summed, then two columns of those.
    std::vector<std::int32_t> blueSums(sw), redSums(sw);
    // The division by h must come before the multiplication by sw, so that the offset is a whole
    // number of rows: with sh 200 and h 400, y = 3 gives row 1.
    const auto sourceRow = [&](std::size_t y) { return source.data() + y * sh / h * sw; };
    const std::uint8_t* lastTop = nullptr;
    const std::uint8_t* lastBottom = nullptr;
    for (std::size_t y = 0; y < ch; ++y) {
        const std::uint8_t* top = sourceRow(2 * y);
        const std::uint8_t* bottom = sourceRow(std::min(2 * y + 1, h - 1));
        // Rows alike those of the samples above give the same samples.
        if (lastTop != nullptr && std::memcmp(top, lastTop, sw) == 0 && std::memcmp(bottom, lastBottom, sw) == 0) {
            // lastTop is null for the first chroma row, so y is at least 1 here and the row above
            // is already filled.
            std::memcpy(blue + y * cw, blue + (y - 1) * cw, cw);
            std::memcpy(red + y * cw, red + (y - 1) * cw, cw);
            continue;
        }
        lastTop = top;
        lastBottom = bottom;
        for (std::size_t x = 0; x < sw; ++x) {
            blueSums[x] = colours.blue[top[x]] + colours.blue[bottom[x]];
            redSums[x] = colours.red[top[x]] + colours.red[bottom[x]];
        }
        for (std::size_t x = 0; x < cw; ++x) {
            // The mean of four values scaled by 64, rounded: / 256.
            blue[y * cw + x] = static_cast<std::uint8_t>((blueSums[left[x]] + blueSums[right[x]] + 128) / 256);
            red[y * cw + x] = static_cast<std::uint8_t>((redSums[left[x]] + redSums[right[x]] + 128) / 256);
        }
    }
}

}  // namespace intro
