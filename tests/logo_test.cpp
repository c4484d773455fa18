#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "data/logo_data.h"
#include "data/palette.h"
#include "records/random.h"
#include "logo/logo.h"
#include "logo/logo_icon.h"

namespace intro {
namespace {

struct BuiltLogo {
    BallTable balls{};
    // Must stay below balls: members are initialised in order of declaration, and this initialiser
    // fills the table.
    std::int16_t count = BuildLogo(kLogoGrid, balls);
};

// Leaves ballCount at its default, under which TransformBalls touches no balls; callers with balls
// to turn must set it.
IntroState View(std::int16_t ax, std::int16_t ay, std::int16_t cx = 160, std::int16_t cy = 100,
                std::int16_t d = 230) {
    IntroState s;
    s.angleX = ax;
    s.angleY = ay;
    s.centreX = cx;
    s.centreY = cy;
    s.viewDistance = d;
    return s;
}

TEST(BuildLogo, NumbersBallsInReadingOrder) {
    BuiltLogo logo;
    ASSERT_EQ(logo.count, 78);
    struct Expect { int ball, kind, x, y, z; };
    // Ball numbers count from 1 and table indexes from 0. Depth follows the grid value: 1 gives 0,
    // 2 gives 10 and, in the next test, 3 gives 20.
    for (const Expect e : {Expect{1, 1, -100, -35, 0}, Expect{7, 2, -20, -35, 10}, Expect{78, 1, 80, 45, 0}}) {
        const Ball& b = logo.balls[e.ball - 1];
        EXPECT_EQ(b.kind, e.kind) << e.ball;
        EXPECT_EQ(b.x, e.x) << e.ball;
        EXPECT_EQ(b.y, e.y) << e.ball;
        EXPECT_EQ(b.z, e.z) << e.ball;
    }
}

TEST(BuildLogo, AnyGridFitsAndAnyNonZeroValueIsABall) {
    BallTable balls{};
    LogoGrid full;
    full.fill(3);
    EXPECT_EQ(BuildLogo(full, balls), 198);
    EXPECT_EQ(balls[197].x, 110);
    EXPECT_EQ(balls[197].y, 45);
    EXPECT_EQ(balls[197].z, 20);
    // An empty grid yields no balls, whatever the table still holds from the call before.
    EXPECT_EQ(BuildLogo(LogoGrid{}, balls), 0);
}

// A ball placed by hand, turned and projected alone.
Ball Turned(IntroState view, std::int32_t x, std::int32_t y, std::int32_t z) {
    BallTable balls{};
    balls[0].x = x;
    balls[0].y = y;
    balls[0].z = z;
    // The view is a copy, so the caller's stays as it was; a count of 1 limits the turn to the
    // entry filled above.
    view.ballCount = 1;
    TransformBalls(view, balls);
    return balls[0];
}

TEST(TransformBalls, TurnsAndProjectsExactly) {
    struct Case { std::int16_t ax, ay; std::int32_t x, y, z; std::int32_t rx, ry, rz; std::int16_t sx, sy; };
    // Screen positions are 256 * rx / (rz + distance) plus the centre. In the first case the guard
    // lifts rz from 0 to 1, so -25600 / 231 truncates to -110 and sx is 160 - 110 = 50. In the
    // third, -35 * 111 / 128 is -30.35 and ry becomes -30, where rounding down would give -31.
    const Case cases[] = {
        // At rest only the zero guard changes anything.
        {0, 0, -100, -35, 0, -100, -35, 1, 50, 62},
        {0, 0, 0, 5, 10, 1, 5, 10, 161, 105},
        // Divisions truncate toward zero, never round down.
        {30, 120, -100, -35, 0, 35, -30, 21, 195, 70},
        {30, 300, -100, -35, 0, -35, -30, -38, 114, 60},
        // The depth's sign flips only for angleY 91 to 270.
        {0, 180, -100, 0, 10, 100, 1, 10, 266, 101},
        {0, 90, -100, 0, 10, 10, 1, -10, 171, 101},
        {0, 91, -100, 0, 10, 11, 1, 11, 171, 101},
    };
    for (const Case& c : cases) {
        const Ball b = Turned(View(c.ax, c.ay), c.x, c.y, c.z);
        EXPECT_EQ(b.rx, c.rx) << c.ax << "/" << c.ay;
        EXPECT_EQ(b.ry, c.ry) << c.ax << "/" << c.ay;
        EXPECT_EQ(b.rz, c.rz) << c.ax << "/" << c.ay;
        EXPECT_EQ(b.sx, c.sx) << c.ax << "/" << c.ay;
        EXPECT_EQ(b.sy, c.sy) << c.ax << "/" << c.ay;
    }
}

TEST(TransformBalls, NoDivisionWhenTheDepthCancelsTheDistance) {
    // angleY 90 turns the depth 20 into -20, which cancels a distance of 20.
    const Ball b = Turned(View(0, 90, 160, 100, 20), -200, 3, 20);
    ASSERT_EQ(b.rz, -20);
    // With rz + distance at 0 the product is used undivided: rx is 20, so sx is 20 * 256 + 160 =
    // 5280.
    EXPECT_EQ(b.sx, static_cast<std::int16_t>(b.rx * 256 + 160));
    EXPECT_EQ(b.sy, static_cast<std::int16_t>(b.ry * 256 + 100));
}

TEST(TransformBalls, SnapsAnglesInsteadOfTakingAModulo) {
    struct Case { std::int16_t in, out; };
    // A modulo would turn -6 into 354 and 365 into 5. Snapping to the far end keeps the angle
    // within 0 to 359, the range of the sine and cosine tables.
    for (const Case c : {Case{-6, 359}, Case{-1, 359}, Case{0, 0}, Case{359, 359}, Case{360, 0}, Case{365, 0}}) {
        IntroState s = View(c.in, c.in);
        BallTable balls{};
        TransformBalls(s, balls);  // no balls: only the angles change
        EXPECT_EQ(s.angleX, c.out) << c.in;
        EXPECT_EQ(s.angleY, c.out) << c.in;
    }
}

std::vector<std::int32_t> Depths(const BallTable& balls, int n) {
    std::vector<std::int32_t> d;
    for (int i = 0; i < n; ++i) d.push_back(balls[i].rz * 100 + balls[i].x);  // depth and identity
    return d;
}

TEST(OrderBalls, ExchangeSortFarthestFirstAndNotStable) {
    BallTable balls{};
    const std::int32_t rz[] = {5, 5, 9};  // A, B, C
    for (int i = 0; i < 3; ++i) {
        balls[i].rz = rz[i];
        balls[i].x = i;  // 0 A, 1 B, 2 C
    }
    OrderBalls(balls, 3);
    // C is deeper than A and swaps with it, which drops A behind B; A and B then tie and stay put.
    // Two equal balls alone, as below, never swap, because only a strictly greater depth does.
    EXPECT_EQ(Depths(balls, 3), (std::vector<std::int32_t>{902, 501, 500}));  // C, B, A

    BallTable pair{};
    pair[0].rz = 4;
    pair[1].rz = 4;
    pair[1].x = 1;
    OrderBalls(pair, 2);
    EXPECT_EQ(Depths(pair, 2), (std::vector<std::int32_t>{400, 401}));
}

TEST(OrderBalls, MakesExactlyThePlainExchangeSortsOrder) {
    // Ties are where a different sort would show: depths from a few values,
    // tables of every size up to the full 198, checked against the exchange
    // sort done the slow way on whole records. Every third table is ordered
    // already but for a few balls moved, as a turn leaves it frame to frame.
    // The last rounds take their depths from the ends of the 32-bit range.
    const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::min() + 1, -1, 0, 1,
                                     std::numeric_limits<std::int32_t>::max() - 1,
                                     std::numeric_limits<std::int32_t>::max()};
    RandomSource random = SeedRandom(2024);
    for (int round = 0; round < 400; ++round) {
        const auto count = static_cast<std::int16_t>(Random(random, kGridCells + 1));
        const auto spread = static_cast<std::int32_t>(1 + Random(random, round % 2 ? 4 : 400));
        BallTable balls{};
        for (int n = 0; n < count; ++n) {
            balls[n].rz = round < 300 ? static_cast<std::int32_t>(Random(random, spread)) - spread / 2
                                      : extremes[Random(random, std::size(extremes))];
            balls[n].x = n;  // identity
        }
        if (round % 3 == 0 && round < 300 && count > 0) {
            std::sort(balls.begin(), balls.begin() + count, [](const Ball& a, const Ball& b) { return a.rz > b.rz; });
            for (int moved = 0; moved < 3; ++moved) {
                balls[Random(random, static_cast<std::uint32_t>(count))].rz += static_cast<std::int32_t>(Random(random, 5)) - 2;
            }
        }
        BallTable expected = balls;
        for (int i = 0; i < count; ++i) {
            for (int j = i; j < count; ++j) {
                if (expected[j].rz > expected[i].rz) std::swap(expected[i], expected[j]);
            }
        }
        OrderBalls(balls, count);
        for (int n = 0; n < count; ++n) {
            ASSERT_EQ(balls[n].x, expected[n].x) << "round " << round << ", ball " << n;
            ASSERT_EQ(balls[n].rz, expected[n].rz);
        }
    }
}

// The built-in logo with both angles at 0, centred, at distance 230,
// turned, projected and ordered.
BuiltLogo OrderedAtRest() {
    BuiltLogo logo;
    IntroState s = View(0, 0);
    // Has to come before TransformBalls, which turns only this many balls; OrderBalls then needs
    // the depths that call writes.
    s.ballCount = logo.count;
    TransformBalls(s, logo.balls);
    OrderBalls(logo.balls, logo.count);
    return logo;
}

TEST(OrderBalls, BackLayerFirstAtRest) {
    const BuiltLogo logo = OrderedAtRest();
    // At rest the blue balls lie at depth 10 and the red at 1, lifted from 0 by the guard, so
    // farthest first puts all 34 blue ones ahead.
    for (int i = 0; i < 34; ++i) EXPECT_EQ(logo.balls[i].kind, 2) << i;
    for (int i = 34; i < 78; ++i) EXPECT_EQ(logo.balls[i].kind, 1) << i;
}

TEST(LightBalls, RangeAndShadesOfTheLogoAtRest) {
    BuiltLogo logo = OrderedAtRest();
    const LightRange light = LightBalls(logo.balls, logo.count);
    // Light is (1000 + rz) + (500 + ry) + (500 + rx). The ball at -100, -35 with rz 1 gives 1001 +
    // 465 + 400 = 1866, and the one at 80, 45 gives 1001 + 545 + 580 = 2126.
    EXPECT_EQ(light.least, 1866);
    EXPECT_EQ(light.greatest, 2126);
    EXPECT_EQ(light.range, 260);

    const Ball* nearest = nullptr;
    const Ball* farthest = nullptr;
    for (int i = 0; i < logo.count; ++i) {
        if (logo.balls[i].light == light.least) nearest = &logo.balls[i];
        if (logo.balls[i].light == light.greatest) farthest = &logo.balls[i];
    }
    ASSERT_NE(nearest, nullptr);
    ASSERT_NE(farthest, nullptr);
    EXPECT_EQ(std::pair(nearest->x, nearest->y), std::pair(-100, -35));
    EXPECT_EQ(std::pair(farthest->x, farthest->y), std::pair(80, 45));

    // The nearest ball keeps its sprite's colours, the farthest is 16
    // darker, one 130 above the least 8 darker.
    struct Case { std::int16_t light; std::uint8_t highlight; };
    // The shade is the light above the least, times 16, over the range: 130 * 16 / 260 = 8.
    for (const Case c : {Case{1866, 95}, Case{1866 + 130, 95 - 8}, Case{2126, 95 - 16}}) {
        BallTable one{};
        one[0].sx = 100;
        one[0].sy = 100;
        one[0].kind = 1;
        one[0].light = c.light;
        std::vector<std::uint8_t> pixels(kFrameBytes, 0);
        DrawLogo(FrameBuffer(pixels.data(), kFrameBytes), one, 1, light, 230);
        EXPECT_EQ(pixels[98 * 320 + 99], c.highlight) << c.light;
    }
}

TEST(LightBalls, OneBallGivesRangeOneAndShadeZero) {
    BallTable one{};
    one[0].rx = 7;
    one[0].ry = 8;
    one[0].rz = 9;
    const LightRange light = LightBalls(one, 1);
    EXPECT_EQ(one[0].light, 1009 + 508 + 507);
    // Least and greatest are equal here, yet the range is 1 and not 0, so the shade can be divided
    // by it.
    EXPECT_EQ(light.range, 1);
    EXPECT_EQ(light.least, light.greatest);
}

TEST(DrawLogo, DrawsOnlyBeyondDistanceTen) {
    BallTable one{};
    one[0].sx = 160;
    one[0].sy = 100;
    one[0].kind = 2;
    const LightRange light = LightBalls(one, 1);
    for (const std::int16_t d : {0, 10, 11}) {
        std::vector<std::uint8_t> pixels(kFrameBytes, 0);
        DrawLogo(FrameBuffer(pixels.data(), kFrameBytes), one, 1, light, d);
        EXPECT_EQ(pixels[100 * 320 + 160] != 0, d > 10) << d;
    }
}

// Columns and rows a ball covers, found by drawing it on a blank frame.
struct Extent { int left = 999, right = -1, top = 999, bottom = -1, pixels = 0; };

// Any non-zero pixel counts as drawn, so the shade must not bring a sprite colour down to 0. If
// nothing is drawn, pixels stays 0 and the bounds keep their starting values.
Extent DrawnExtent(std::int16_t x, std::int16_t y, BallKind kind, std::int16_t shade, std::uint8_t* colourAtHighlight = nullptr) {
    std::vector<std::uint8_t> pixels(kFrameBytes, 0);
    DrawBall(FrameBuffer(pixels.data(), kFrameBytes), x, y, kind, shade);
    Extent e;
    for (int i = 0; i < static_cast<int>(kFrameBytes); ++i) {
        if (pixels[i] == 0) continue;
        ++e.pixels;
        e.left = std::min(e.left, i % 320);
        e.right = std::max(e.right, i % 320);
        e.top = std::min(e.top, i / 320);
        e.bottom = std::max(e.bottom, i / 320);
    }
    if (colourAtHighlight) *colourAtHighlight = pixels[(y - 2) * 320 + x - 1];
    return e;
}

TEST(DrawBall, WholeOrNotAtAllAtTheEdges) {
    // A ball covers x - 4 to x + 4 and y - 4 to y + 3. At x 3 it would begin in column -1, and at
    // 316 it would reach column 320, which in a flat frame is column 0 of the next row.
    for (const auto& [x, y] : {std::pair{3, 100}, std::pair{316, 100}, std::pair{100, 3}, std::pair{100, 196}}) {
        EXPECT_EQ(DrawnExtent(x, y, 1, 0).pixels, 0) << x << "," << y;
    }
    EXPECT_EQ(DrawnExtent(4, 100, 1, 0).left, 0);
    EXPECT_EQ(DrawnExtent(315, 100, 1, 0).right, 319);
    EXPECT_EQ(DrawnExtent(100, 4, 1, 0).top, 0);
    EXPECT_EQ(DrawnExtent(100, 195, 1, 0).bottom, 198);
    EXPECT_EQ(DrawnExtent(100, 100, 1, 0).pixels, 60);  // 72 cells less 12 transparent corners
}

TEST(DrawBall, SpriteChoiceAndShade) {
    struct Case { BallKind kind; std::int16_t shade; std::uint8_t highlight; };
    // The highlight is sprite row 3, column 4: 95 red, 63 blue.
    for (const Case c : {Case{1, 0, 95}, Case{1, 16, 79}, Case{0, 0, 95}, Case{3, 0, 95}, Case{2, 0, 63},
                         Case{2, 16, 47}}) {
        // Kind 2 alone picks the blue sprite; 0, 1 and 3 all get the red one. The shade is
        // subtracted from the colour, as in 95 - 16 = 79.
        std::uint8_t colour = 0;
        DrawnExtent(100, 100, c.kind, c.shade, &colour);
        EXPECT_EQ(colour, c.highlight) << int(c.kind) << "/" << c.shade;
    }
    std::vector<std::uint8_t> pixels(kFrameBytes, 0);
    DrawBall(FrameBuffer(pixels.data(), kFrameBytes), 100, 100, 2, 16);
    EXPECT_EQ(pixels[(100 + 3) * 320 + 100 - 2], 48 - 16);  // bottom row's 48 gives 32
}

// At every size of the icon theme: a band across a clear square, whose
// middle row ends in a whole pixel of the rim on both sides, so that the
// backing has an edge on a light panel too; enlarged, the backing and the
// balls keep their own colours.
TEST(ScaleIcon, TheLogoOnARimmedBandAtEverySize) {
    const LogoSquare picture = LogoPicture();
    for (const int size : kIconSizes) {
        const RgbaImage icon = ScaleIcon(picture, size);
        ASSERT_EQ(icon.rgba.size(), static_cast<std::size_t>(size * size * 4));
        auto at = [&](int x, int y) {
            const auto* p = &icon.rgba[static_cast<std::size_t>((y * size + x) * 4)];
            return std::vector<int>(p, p + 4);
        };
        const std::vector<int> rim = {kRimRgb[0], kRimRgb[1], kRimRgb[2], 255};
        EXPECT_EQ(at(0, size / 2), rim) << size;
        EXPECT_EQ(at(size - 1, size / 2), rim) << size;
        for (const int x : {0, size / 2, size - 1}) {
            EXPECT_EQ(at(x, 0)[3], 0) << size << " top";
            EXPECT_EQ(at(x, size - 1)[3], 0) << size << " bottom";
        }
        for (int x = 0; x < size; ++x) EXPECT_EQ(at(x, size / 2)[3], 255) << size << " middle row, " << x;
    }
    const RgbaImage large = ScaleIcon(picture, 512);
    const std::vector<std::uint8_t> backing = {kBackingRgb[0], kBackingRgb[1], kBackingRgb[2], 255};
    // A colour of the balls: that of the frame's first ball pixel.
    const std::size_t index = *std::find_if(picture.frame.begin(), picture.frame.end(), [](auto c) { return c != 0; });
    const std::vector<std::uint8_t> ball = {Widen6To8(kIntroPalette[index * 3]), Widen6To8(kIntroPalette[index * 3 + 1]),
                                            Widen6To8(kIntroPalette[index * 3 + 2]), 255};
    bool backingSeen = false, ballSeen = false;
    for (std::size_t i = 0; i < large.rgba.size(); i += 4) {
        const std::vector<std::uint8_t> p(large.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                          large.rgba.begin() + static_cast<std::ptrdiff_t>(i) + 4);
        backingSeen |= p == backing;
        ballSeen |= p == ball;
    }
    EXPECT_TRUE(backingSeen);
    EXPECT_TRUE(ballSeen);
}

}  // namespace
}  // namespace intro
