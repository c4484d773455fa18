// The frame scaled into a window's pixels: where the picture sits, which
// frame pixel each window pixel shows, and which rows are drawn again.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/desktop/frame_scaler.h"

namespace intro {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kUntouched = 0xDEADBEEFu;

// Colour i is i + 1, so that no frame colour is black or untouched.
std::array<std::uint32_t, 256> Colours() {
    std::array<std::uint32_t, 256> c{};
    std::iota(c.begin(), c.end(), 1u);
    return c;
}

std::array<std::uint8_t, kFrameBytes> PatternFrame() {
    std::array<std::uint8_t, kFrameBytes> f{};
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) f[y * kFrameWidth + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
    return f;
}

struct Window {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Window(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), kUntouched) {}
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(pixels.data()); }
    int Pitch() const { return width * 4; }
};

TEST(FitPicture, EachModeAndShape) {
    constexpr PictureShape kAspect{}, kInteger{FitMode::Integer, false}, kFill{FitMode::Fill, false};
    constexpr PictureShape kSquare{FitMode::Aspect, true}, kSquareInteger{FitMode::Integer, true};
    struct Case {
        int width, height;
        PictureShape shape;
        PictureRect expected;
    };
    const std::vector<Case> cases = {
        {960, 720, kAspect, {0, 0, 960, 720}},
        {1280, 720, kAspect, {160, 0, 960, 720}},   // bars left and right
        {960, 1000, kAspect, {0, 140, 960, 720}},   // bars above and below
        {1001, 750, kAspect, {0, 0, 1000, 750}},    // an odd column left over at the right
        {320, 200, kAspect, {27, 0, 266, 200}},
        {1, 1, kAspect, {0, 0, 1, 0}},
        {1000, 700, kSquare, {0, 37, 1000, 625}},   // 16:10
        {1280, 720, kSquare, {64, 0, 1152, 720}},
        // Whole multiples: of 320x240 the window's narrower way decides.
        {960, 720, kInteger, {0, 0, 960, 720}},
        {1000, 700, kInteger, {180, 110, 640, 480}},
        {1919, 1080, kInteger, {319, 60, 1280, 960}},
        {1920, 1080, kInteger, {320, 60, 1280, 960}},
        {2560, 1440, kInteger, {320, 0, 1920, 1440}},
        {1000, 700, kSquareInteger, {20, 50, 960, 600}},
        {1920, 1080, kSquareInteger, {160, 40, 1600, 1000}},
        // Smaller than once over: as large as fits, as Aspect shows it.
        {319, 600, kInteger, {0, 180, 319, 239}},
        {400, 239, kInteger, {41, 0, 318, 239}},
        {300, 100, kSquareInteger, {70, 0, 160, 100}},
        {1000, 700, kFill, {0, 0, 1000, 700}},
        {1, 1, kFill, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const PictureRect r = FitPicture(c.width, c.height, c.shape);
        const auto label = testing::Message() << c.width << "x" << c.height << " fit " << static_cast<int>(c.shape.fit)
                                              << (c.shape.squarePixels ? " square" : "");
        EXPECT_EQ(r.x, c.expected.x) << label;
        EXPECT_EQ(r.y, c.expected.y) << label;
        EXPECT_EQ(r.width, c.expected.width) << label;
        EXPECT_EQ(r.height, c.expected.height) << label;
    }
}

// Every window pixel holds the frame pixel under its centre, or black in
// the bars; nothing is left unwritten on a first draw.
TEST(ScaleFrame, EveryWindowPixelShowsTheFramePixelUnderItsCentre) {
    const auto frame = PatternFrame();
    const auto colours = Colours();
    struct Case {
        int w, h;
        PictureShape shape;
    };
    for (const auto& [w, h, shape] : {Case{960, 720, {}}, Case{1280, 720, {}}, Case{700, 900, {}}, Case{333, 201, {}},
                                      Case{1000, 700, {FitMode::Integer, false}}, Case{1000, 700, {FitMode::Fill, false}},
                                      Case{1000, 700, {FitMode::Integer, true}}, Case{777, 555, {FitMode::Aspect, true}}}) {
        Window window(w, h);
        WindowPicture picture;
        FitWindow(picture, w, h, shape);
        std::vector<WindowArea> changed;
        ScaleFrame(frame, colours, kBlack, picture, window.Bytes(), window.Pitch(), changed);
        const PictureRect p = FitPicture(w, h, shape);
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint32_t expected = kBlack;
                if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) {
                    // Centre of the window pixel, in frame pixels.
                    const double fx = (x - p.x + 0.5) * kFrameWidth / p.width;
                    const double fy = (y - p.y + 0.5) * kFrameHeight / p.height;
                    expected = colours[frame[static_cast<int>(fy) * kFrameWidth + static_cast<int>(fx)]];
                }
                if (window.At(x, y) != expected && ++wrong <= 3) ADD_FAILURE() << w << "x" << h << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(wrong, 0) << w << "x" << h;
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0].left, 0);
        EXPECT_EQ(changed[0].top, 0);
        EXPECT_EQ(changed[0].right, w);
        EXPECT_EQ(changed[0].bottom, h);
    }
}

TEST(ScaleFrame, OnlyWhatChangedIsDrawnAgain) {
    const auto colours = Colours();
    auto frame = PatternFrame();
    Window window(960, 720);
    WindowPicture picture;
    FitWindow(picture, 960, 720);
    std::vector<WindowArea> changed;
    ScaleFrame(frame, colours, kBlack, picture, window.Bytes(), window.Pitch(), changed);

    std::fill(window.pixels.begin(), window.pixels.end(), kUntouched);
    ScaleFrame(frame, colours, kBlack, picture, window.Bytes(), window.Pitch(), changed);
    EXPECT_TRUE(changed.empty()) << "the same frame again draws nothing";
    EXPECT_EQ(window.At(500, 500), kUntouched);

    // Changes in frame rows 10 and 11 at columns 5, 300 and 302, in row 13
    // at columns 6 and 301, in row 17 at column 5 and in row 199 at column
    // 0: at 3 window columns and 3.6 window rows a frame pixel, the 4-by-4
    // tiles of rows 8 to 11 are window rows 29 to 42, of rows 12 to 15 rows
    // 43 to 57, of rows 16 to 19 rows 58 to 71, of rows 196 to 199 rows 706
    // to 719; tile 0 is window columns 0 to 11, tile 1 columns 12 to 23,
    // tile 75 (frame columns 300 to 303) columns 900 to 911. The rows of
    // tiles 2 and 3 change in the same tiles and make one band; row 4 does
    // not, and makes a band of its own under it.
    frame[10 * kFrameWidth + 5] ^= 1;
    frame[11 * kFrameWidth + 300] ^= 1;
    frame[11 * kFrameWidth + 302] ^= 1;
    frame[13 * kFrameWidth + 6] ^= 1;
    frame[13 * kFrameWidth + 301] ^= 1;
    frame[17 * kFrameWidth + 5] ^= 1;
    frame[199 * kFrameWidth] ^= 1;
    ScaleFrame(frame, colours, kBlack, picture, window.Bytes(), window.Pitch(), changed);
    const auto same = [](const WindowArea& a, const WindowArea& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    const std::vector<WindowArea> expected = {
        {12, 29, 24, 58}, {900, 29, 912, 58}, {12, 58, 24, 72}, {0, 706, 12, 720}};
    ASSERT_EQ(changed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(same(changed[i], expected[i])) << i << ": " << changed[i].left << "," << changed[i].top << " to "
                                                   << changed[i].right << "," << changed[i].bottom;
    }
    // Frame pixel (x, y) covers window columns 3x to 3x + 2; row 10 covers
    // window rows 36 to 39, row 11 rows 40 to 42, row 199 rows 716 to 719.
    // Column 301 lies between two changes and is drawn with them.
    for (const auto& [x, y, fx, fy] : {std::array{15, 36, 5, 10}, std::array{17, 39, 5, 10}, std::array{900, 40, 300, 11},
                                      std::array{903, 42, 301, 11}, std::array{908, 41, 302, 11},
                                      std::array{20, 47, 6, 13}, std::array{904, 48, 301, 13},
                                      std::array{16, 62, 5, 17}, std::array{2, 719, 0, 199}}) {
        EXPECT_EQ(window.At(x, y), colours[frame[fy * kFrameWidth + fx]]) << x << "," << y;
    }
    // Nothing else was written, not even inside the areas.
    for (const auto& [x, y] : {std::pair{15, 35}, std::pair{14, 36}, std::pair{18, 36}, std::pair{500, 38},
                              std::pair{899, 40}, std::pair{909, 40}, std::pair{15, 43}, std::pair{3, 719},
                              std::pair{12, 29}, std::pair{23, 57}, std::pair{17, 47}}) {
        EXPECT_EQ(window.At(x, y), kUntouched) << x << "," << y;
    }

    // Another shape for the same window draws everything again.
    FitWindow(picture, 960, 720, {FitMode::Integer, true});
    ScaleFrame(frame, colours, kBlack, picture, window.Bytes(), window.Pitch(), changed);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(window.At(0, 0), kBlack);  // 960x600 now, bars above and below

    // A new window size draws everything, bars included.
    Window wider(1280, 720);
    FitWindow(picture, 1280, 720);
    ScaleFrame(frame, colours, kBlack, picture, wider.Bytes(), wider.Pitch(), changed);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].right, 1280);
    EXPECT_EQ(changed[0].bottom, 720);
    EXPECT_EQ(wider.At(0, 0), kBlack);
    EXPECT_EQ(wider.At(1279, 719), kBlack);
    EXPECT_EQ(wider.At(160, 0), colours[frame[0]]);
}

// Frame after frame of scattered changes, near and far apart and at the
// edges: the window drawn again only where it changed shows the same as one
// drawn whole, every pixel that changed lies in a reported area, and the
// areas are in bands.
TEST(ScaleFrame, DrawnAgainAsIfDrawnWhole) {
    const auto colours = Colours();
    auto frame = PatternFrame();
    for (const auto& [w, h] : {std::pair{960, 720}, std::pair{1001, 750}, std::pair{333, 201}}) {
        Window window(w, h);
        WindowPicture picture;
        FitWindow(picture, w, h);
        std::vector<WindowArea> changed;
        ScaleFrame(frame, colours, kBlack, picture, window.Bytes(), window.Pitch(), changed);
        std::uint32_t seed = 12345;
        const auto next = [&seed](std::uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        for (int step = 0; step < 20; ++step) {
            for (int n = 0; n < 40; ++n) {
                // A block of up to 12 by 6 pixels somewhere, clipped at the edges.
                const int x0 = static_cast<int>(next(kFrameWidth)), y0 = static_cast<int>(next(kFrameHeight));
                const int bw = 1 + static_cast<int>(next(12)), bh = 1 + static_cast<int>(next(6));
                for (int y = y0; y < std::min(y0 + bh, kFrameHeight); ++y)
                    for (int x = x0; x < std::min(x0 + bw, kFrameWidth); ++x) frame[y * kFrameWidth + x] += 1;
            }
            const std::vector<std::uint32_t> before = window.pixels;
            ScaleFrame(frame, colours, kBlack, picture, window.Bytes(), window.Pitch(), changed);
            Window whole(w, h);
            WindowPicture fresh;
            FitWindow(fresh, w, h);
            std::vector<WindowArea> all;
            ScaleFrame(frame, colours, kBlack, fresh, whole.Bytes(), whole.Pitch(), all);
            ASSERT_TRUE(window.pixels == whole.pixels) << w << "x" << h << ", step " << step;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    if (window.At(x, y) == before[static_cast<std::size_t>(y * w + x)]) continue;
                    const bool covered = std::any_of(changed.begin(), changed.end(), [&](const WindowArea& a) {
                        return x >= a.left && x < a.right && y >= a.top && y < a.bottom;
                    });
                    ASSERT_TRUE(covered) << w << "x" << h << ", step " << step << ": " << x << "," << y;
                }
            }
            // In bands, as the X server is told they are: an area either
            // shares the top and bottom of the one before and lies right of
            // it, or lies wholly below it.
            for (std::size_t i = 1; i < changed.size(); ++i) {
                const WindowArea& a = changed[i - 1];
                const WindowArea& b = changed[i];
                const bool sameBand = b.top == a.top && b.bottom == a.bottom && b.left >= a.right;
                ASSERT_TRUE(sameBand || b.top >= a.bottom) << w << "x" << h << ", step " << step << ", area " << i;
                ASSERT_TRUE(b.left < b.right && b.top < b.bottom) << w << "x" << h << ", step " << step << ", area " << i;
            }
        }
    }
}

}  // namespace
}  // namespace intro
