#include "platform/desktop/frame_scaler.h"

#include <algorithm>
#include <cstring>

namespace intro {

PictureRect FitPicture(int windowWidth, int windowHeight, PictureShape shape) {
    // The frame's shape in lowest terms, and once over in window pixels.
    const long across = shape.squarePixels ? 8 : 4;
    const long down = shape.squarePixels ? 5 : 3;
    const long unitWidth = kFrameWidth;
    const long unitHeight = shape.squarePixels ? kFrameHeight : kFrameWidth * 3 / 4;
    const long w = windowWidth;
    const long h = windowHeight;
    PictureRect r;
    const long times = std::min(w / unitWidth, h / unitHeight);
    if (shape.fit == FitMode::Fill) {
        r.width = windowWidth;
        r.height = windowHeight;
    } else if (shape.fit == FitMode::Integer && times > 0) {
        r.width = static_cast<int>(unitWidth * times);
        r.height = static_cast<int>(unitHeight * times);
    } else if (w * down > h * across) {
        r.height = windowHeight;
        r.width = static_cast<int>(h * across / down);
    } else {
        r.width = windowWidth;
        r.height = static_cast<int>(w * down / across);
    }
    r.x = (windowWidth - r.width) / 2;
    r.y = (windowHeight - r.height) / 2;
    return r;
}

namespace {

// Each picture pixel shows the frame pixel under its centre: picture pixel
// i of n shows frame pixel (2i + 1) * frameSize / 2n. Entry s is the first
// picture pixel that shows frame pixel s or a later one.
template <std::size_t N>
void FirstPicturePixels(std::array<int, N>& first, long pictureSize) {
    constexpr long kFrameSize = static_cast<long>(N) - 1;
    long i = 0;
    for (long source = 0; source <= kFrameSize; ++source) {
        while (i < pictureSize && (2 * i + 1) * kFrameSize / (2 * pictureSize) < source) ++i;
        first[static_cast<std::size_t>(source)] = static_cast<int>(i);
    }
}

}  // namespace

void FitWindow(WindowPicture& window, int windowWidth, int windowHeight, PictureShape shape) {
    if (window.windowWidth == windowWidth && window.windowHeight == windowHeight &&
        window.shape.fit == shape.fit && window.shape.squarePixels == shape.squarePixels) {
        return;
    }
    window.windowWidth = windowWidth;
    window.windowHeight = windowHeight;
    window.shape = shape;
    window.picture = FitPicture(windowWidth, windowHeight, shape);
    window.shownValid = false;
    FirstPicturePixels(window.firstPictureColumn, window.picture.width);
    FirstPicturePixels(window.firstPictureRow, window.picture.height);
}

void ScaleFrame(std::span<const std::uint8_t, kFrameBytes> frame, const std::array<std::uint32_t, 256>& colours,
                std::uint32_t black, WindowPicture& window, std::uint8_t* pixels, int pitch,
                std::vector<WindowArea>& changed) {
    const PictureRect& p = window.picture;
    auto row = [&](int y) { return reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch); };
    changed.clear();

    const bool everything = !window.shownValid;
    if (everything) {
        for (int y = 0; y < window.windowHeight; ++y) std::fill_n(row(y), window.windowWidth, black);
        changed.push_back({0, 0, window.windowWidth, window.windowHeight});
    }
    for (int source = 0; source < kFrameHeight; ++source) {
        const std::uint8_t* in = frame.data() + source * kFrameWidth;
        std::uint8_t* before = window.shown.data() + source * kFrameWidth;
        // The frame columns [first, end) to draw.
        int first = 0;
        int end = kFrameWidth;
        if (!everything) {
            if (std::memcmp(in, before, kFrameWidth) == 0) continue;
            while (in[first] == before[first]) ++first;
            while (in[end - 1] == before[end - 1]) --end;
        }
        std::memcpy(before + first, in + first, static_cast<std::size_t>(end - first));
        const int top = p.y + window.firstPictureRow[static_cast<std::size_t>(source)];
        const int bottom = p.y + window.firstPictureRow[static_cast<std::size_t>(source) + 1];
        const int left = p.x + window.firstPictureColumn[static_cast<std::size_t>(first)];
        const int right = p.x + window.firstPictureColumn[static_cast<std::size_t>(end)];
        if (top == bottom || left == right) continue;
        std::uint32_t* out = row(top) + p.x;
        for (int x = first; x < end; ++x) {
            const auto column = static_cast<std::size_t>(x);
            std::fill(out + window.firstPictureColumn[column], out + window.firstPictureColumn[column + 1],
                      colours[in[x]]);
        }
        // The other window rows of this frame row are copies of the first.
        const auto bytes = static_cast<std::size_t>(right - left) * sizeof(std::uint32_t);
        for (int y = top + 1; y < bottom; ++y) std::memcpy(row(y) + left, row(top) + left, bytes);
        if (everything) continue;
        if (!changed.empty() && changed.back().bottom == top) {
            WindowArea& area = changed.back();
            area.bottom = bottom;
            area.left = std::min(area.left, left);
            area.right = std::max(area.right, right);
        } else {
            changed.push_back({left, top, right, bottom});
        }
    }
    window.shownValid = true;
}

}  // namespace intro
