#include "platform/desktop/frame_scaler.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace intro {
namespace {

// Frame pixels are widened into the spare row this many window pixels at
// a time; the row is longer by as many, for the last store to run over.
constexpr int kStoreWidth = 4;

}  // namespace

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
    window.spareRow.assign(static_cast<std::size_t>(window.picture.width + kStoreWidth), 0);
}

namespace {

// The changed areas are reported in tiles of frame pixels, whole tiles each.
// The areas go to the window system as the clip of one copy, which costs it
// per pixel and a little per area; tiles of this size keep the sum of the
// two least for a moving logo (about 1.6 times the pixels that changed,
// some fifty areas a frame).
constexpr int kTileSize = 4;
constexpr int kTileColumns = kFrameWidth / kTileSize;
constexpr int kTileRows = (kFrameHeight + kTileSize - 1) / kTileSize;
static_assert(kFrameWidth % kTileSize == 0);

// Unchanged pixels between two changed ones of a row are drawn again with
// them (the same colour) up to this many: fewer, longer runs.
constexpr int kLongestGap = 4;

// A row of bits, bit i in word i / 64 at i % 64: the columns of a frame row
// that differ from the row shown, or the tiles of a row of tiles where
// anything changed.
template <int Bits>
struct BitRow {
    std::array<std::uint64_t, (Bits + 63) / 64> words{};
};
using ColumnMask = BitRow<kFrameWidth>;
using TileRow = BitRow<kTileColumns>;

// The first bit from `from` on that is `set` (or clear), or Bits.
template <int Bits>
int NextBit(const BitRow<Bits>& row, int from, bool set) {
    for (int word = from / 64; from < Bits; ++word, from = word * 64) {
        const std::uint64_t w = row.words[static_cast<std::size_t>(word)];
        const std::uint64_t bits = (set ? w : ~w) >> (from % 64);
        if (bits != 0) return std::min(from + std::countr_zero(bits), Bits);
    }
    return Bits;
}

// Sets bits first to last, both included.
template <int Bits>
void SetBits(BitRow<Bits>& row, int first, int last) {
    for (int word = first / 64; word <= last / 64; ++word) {
        const int from = std::max(first, word * 64) % 64;
        const int to = std::min(last, word * 64 + 63) % 64;
        row.words[static_cast<std::size_t>(word)] |= (~std::uint64_t{0} >> (63 - to + from)) << from;
    }
}

ColumnMask ChangedColumns(const std::uint8_t* in, const std::uint8_t* before) {
    static_assert(kFrameWidth % 8 == 0);
    ColumnMask mask{};
    for (int x = 0; x < kFrameWidth; x += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, in + x, 8);
        std::memcpy(&b, before + x, 8);
        std::uint64_t d = a ^ b;
        if (d == 0) continue;
        // Each byte's low bit set when the byte differs, gathered into 8 bits.
        d |= d >> 4;
        d |= d >> 2;
        d |= d >> 1;
        d &= 0x0101010101010101u;
        if constexpr (std::endian::native == std::endian::big) d = __builtin_bswap64(d);
        const std::uint64_t bits = (d * 0x0102040810204080u) >> 56;
        mask.words[static_cast<std::size_t>(x / 64)] |= bits << (x % 64);
    }
    return mask;
}

// One area per run of changed tiles in a row of tiles, as bands: the areas
// of a row of tiles share its top and bottom and go left to right, and a
// row whose runs are those of the row just above extends that row's areas.
// That is the form the X server keeps a region in, which it then takes as
// it is instead of sorting and merging the areas itself.
void ReportTiles(const WindowPicture& window, const std::array<TileRow, kTileRows>& tiles,
                 std::vector<WindowArea>& changed) {
    const PictureRect& p = window.picture;
    const auto pictureRow = [&](int y) { return p.y + window.firstPictureRow[static_cast<std::size_t>(y)]; };
    const auto pictureColumn = [&](int x) { return p.x + window.firstPictureColumn[static_cast<std::size_t>(x)]; };
    std::size_t bandAbove = 0;  // where the areas of the last band start
    std::size_t bandAboveSize = 0;
    for (int ty = 0; ty < kTileRows; ++ty) {
        const int top = pictureRow(ty * kTileSize);
        const int bottom = pictureRow(std::min((ty + 1) * kTileSize, kFrameHeight));
        // A row of no size (a picture shorter than the frame) leaves the
        // band above open.
        if (top == bottom) continue;
        const TileRow& row = tiles[static_cast<std::size_t>(ty)];
        const std::size_t band = changed.size();
        for (int from = NextBit(row, 0, true); from < kTileColumns;) {
            const int to = NextBit(row, from, false);
            const WindowArea area{pictureColumn(from * kTileSize), top, pictureColumn(to * kTileSize), bottom};
            from = NextBit(row, to, true);
            if (area.left < area.right) changed.push_back(area);
        }
        const std::size_t size = changed.size() - band;
        const bool asAbove =
            size > 0 && size == bandAboveSize && changed[bandAbove].bottom == top &&
            std::equal(changed.begin() + static_cast<std::ptrdiff_t>(band), changed.end(),
                       changed.begin() + static_cast<std::ptrdiff_t>(bandAbove),
                       [](const WindowArea& a, const WindowArea& b) { return a.left == b.left && a.right == b.right; });
        if (asAbove) {
            changed.resize(band);
            for (std::size_t i = bandAbove; i < band; ++i) changed[i].bottom = bottom;
        } else {
            bandAbove = band;
            bandAboveSize = size;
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
    ColumnMask all{};
    all.words.fill(~std::uint64_t{0});
    for (int source = 0; source < kFrameHeight; ++source) {
        const std::uint8_t* in = frame.data() + source * kFrameWidth;
        std::uint8_t* before = window.shown.data() + source * kFrameWidth;
        if (!everything && std::memcmp(in, before, kFrameWidth) == 0) continue;
        const ColumnMask mask = everything ? all : ChangedColumns(in, before);
        const int top = p.y + window.firstPictureRow[static_cast<std::size_t>(source)];
        const int bottom = p.y + window.firstPictureRow[static_cast<std::size_t>(source) + 1];
        TileRow& tileRow = tiles[static_cast<std::size_t>(source / kTileSize)];
        // Each run of changed frame columns [first, end), widened once into
        // the spare row, which stays in the cache, and copied from there
        // into each window row of this frame row.
        for (int first = NextBit(mask, 0, true); first < kFrameWidth;) {
            int end = NextBit(mask, first, false);
            int next = NextBit(mask, end, true);
            while (next < kFrameWidth && next - end <= kLongestGap) {
                end = NextBit(mask, next, false);
                next = NextBit(mask, end, true);
            }
            std::memcpy(before + first, in + first, static_cast<std::size_t>(end - first));
            SetBits(tileRow, first / kTileSize, (end - 1) / kTileSize);
            const int left = window.firstPictureColumn[static_cast<std::size_t>(first)];
            const int right = window.firstPictureColumn[static_cast<std::size_t>(end)];
            if (top < bottom && left < right) {
                // Four pixels a store, the last store of each frame pixel
                // running over into the next one's, which follows, and
                // the last one's into the spare row's slack.
                std::uint32_t* spare = window.spareRow.data();
                for (int x = first; x < end; ++x) {
                    const auto column = static_cast<std::size_t>(x);
                    const std::uint32_t c = colours[in[x]];
                    const std::array<std::uint32_t, kStoreWidth> four{c, c, c, c};
                    std::uint32_t* out = spare + window.firstPictureColumn[column];
                    std::uint32_t* const stop = spare + window.firstPictureColumn[column + 1];
                    do {
                        std::memcpy(out, four.data(), sizeof four);
                        out += kStoreWidth;
                    } while (out < stop);
                }
                const auto bytes = static_cast<std::size_t>(right - left) * sizeof(std::uint32_t);
                for (int y = top; y < bottom; ++y) std::memcpy(row(y) + p.x + left, spare + left, bytes);
            }
            first = next;
        }
    }
    if (!everything) ReportTiles(window, tiles, changed);
    window.shownValid = true;
}

}  // namespace intro
