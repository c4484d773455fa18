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

namespace {

// The changed areas are reported in tiles of frame pixels, whole tiles each:
// a window system copies areas on the screen at a cost per pixel and a
// cost per area, and tiles of this size keep the sum of the two least for
// a moving logo (some twice the pixels that changed, thirty areas a frame).
constexpr int kTileSize = 8;
constexpr int kTileColumns = kFrameWidth / kTileSize;
constexpr int kTileRows = (kFrameHeight + kTileSize - 1) / kTileSize;
static_assert(kFrameWidth % kTileSize == 0);

// Unchanged pixels between two changed ones of a row are drawn again with
// them (the same colour) up to this many: fewer, longer runs.
constexpr int kLongestGap = 4;

using TileRow = std::array<bool, kTileColumns>;

// The first column from `from` on where the two frame rows differ, or the
// width: eight columns at a time while they are the same.
int NextDifference(const std::uint8_t* in, const std::uint8_t* before, int from) {
    for (; from + 8 <= kFrameWidth; from += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, in + from, 8);
        std::memcpy(&b, before + from, 8);
        if (a != b) break;
    }
    while (from < kFrameWidth && in[from] == before[from]) ++from;
    return from;
}

// One area per run of changed tiles in a row of tiles; a run over the same
// columns as an area that ends where this row of tiles starts extends it.
void ReportTiles(const WindowPicture& window, const std::array<TileRow, kTileRows>& tiles,
                 std::vector<WindowArea>& changed) {
    const PictureRect& p = window.picture;
    const auto pictureRow = [&](int y) { return p.y + window.firstPictureRow[static_cast<std::size_t>(y)]; };
    const auto pictureColumn = [&](int x) { return p.x + window.firstPictureColumn[static_cast<std::size_t>(x)]; };
    for (int ty = 0; ty < kTileRows; ++ty) {
        const int top = pictureRow(ty * kTileSize);
        const int bottom = pictureRow(std::min((ty + 1) * kTileSize, kFrameHeight));
        const TileRow& row = tiles[static_cast<std::size_t>(ty)];
        for (int tx = 0; tx < kTileColumns;) {
            if (!row[static_cast<std::size_t>(tx)]) {
                ++tx;
                continue;
            }
            const int from = tx;
            while (tx < kTileColumns && row[static_cast<std::size_t>(tx)]) ++tx;
            const WindowArea area{pictureColumn(from * kTileSize), top, pictureColumn(tx * kTileSize), bottom};
            if (area.top == area.bottom || area.left == area.right) continue;
            const auto above = std::find_if(changed.begin(), changed.end(), [&](const WindowArea& a) {
                return a.left == area.left && a.right == area.right && a.bottom == area.top;
            });
            if (above != changed.end()) above->bottom = area.bottom;
            else changed.push_back(area);
        }
    }
}

}  // namespace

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
    std::array<TileRow, kTileRows> tiles{};
    for (int source = 0; source < kFrameHeight; ++source) {
        const std::uint8_t* in = frame.data() + source * kFrameWidth;
        std::uint8_t* before = window.shown.data() + source * kFrameWidth;
        if (!everything && std::memcmp(in, before, kFrameWidth) == 0) continue;
        const int top = p.y + window.firstPictureRow[static_cast<std::size_t>(source)];
        const int bottom = p.y + window.firstPictureRow[static_cast<std::size_t>(source) + 1];
        TileRow& tileRow = tiles[static_cast<std::size_t>(source / kTileSize)];
        // Each run of changed frame columns [first, end), drawn into the
        // first window row of this frame row and copied to the others.
        for (int first = 0; first < kFrameWidth;) {
            if (!everything && in[first] == before[first]) {
                first = NextDifference(in, before, first + 1);
                continue;
            }
            int end = first + 1;
            for (int gap = 0; end + gap < kFrameWidth && gap <= kLongestGap;) {
                if (everything || in[end + gap] != before[end + gap]) {
                    end += gap + 1;
                    gap = 0;
                } else {
                    ++gap;
                }
            }
            std::memcpy(before + first, in + first, static_cast<std::size_t>(end - first));
            for (int t = first / kTileSize; t <= (end - 1) / kTileSize; ++t) tileRow[static_cast<std::size_t>(t)] = true;
            const int left = p.x + window.firstPictureColumn[static_cast<std::size_t>(first)];
            const int right = p.x + window.firstPictureColumn[static_cast<std::size_t>(end)];
            if (top < bottom && left < right) {
                std::uint32_t* out = row(top) + p.x;
                for (int x = first; x < end; ++x) {
                    const auto column = static_cast<std::size_t>(x);
                    std::fill(out + window.firstPictureColumn[column], out + window.firstPictureColumn[column + 1],
                              colours[in[x]]);
                }
                const auto bytes = static_cast<std::size_t>(right - left) * sizeof(std::uint32_t);
                for (int y = top + 1; y < bottom; ++y) std::memcpy(row(y) + left, row(top) + left, bytes);
            }
            first = end;
        }
    }
    if (!everything) ReportTiles(window, tiles, changed);
    window.shownValid = true;
}

}  // namespace intro
