#include "logo/logo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "data/logo_data.h"
#include "data/trig.h"
#include "display/byte_lanes.h"
#include "records/wrap.h"

namespace intro {
namespace {

constexpr std::int16_t kLightX = -500;
constexpr std::int16_t kLightY = -500;
constexpr std::int16_t kLightZ = -1000;

// Below 0 snaps to 359, above 359 to 0: no modulo.
constexpr std::int16_t WrapAngle(std::int16_t angle) {
    if (angle < 0) return 359;
    if (angle > 359) return 0;
    return angle;
}

constexpr std::int32_t NonZero(std::int32_t v) { return v == 0 ? 1 : v; }

// A sprite row as sixteen byte lanes, the nine columns and seven lanes
// that are left alone, with 0xFF in the lanes the row paints.
struct SpriteLanes {
    std::array<std::array<std::uint8_t, kByteLanes>, kSpriteRows> pixels{};
    std::array<std::array<std::uint8_t, kByteLanes>, kSpriteRows> paints{};
};

constexpr SpriteLanes ToLanes(const BallSprite& sprite) {
    SpriteLanes lanes;
    for (int r = 0; r < kSpriteRows; ++r) {
        for (int c = 0; c < kSpriteColumns; ++c) {
            const std::uint8_t p = sprite[static_cast<std::size_t>(r * kSpriteColumns + c)];
            lanes.pixels[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = p;
            lanes.paints[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = p != 0 ? 0xFF : 0x00;
        }
    }
    return lanes;
}

constexpr SpriteLanes kRedLanes = ToLanes(kRedBallSprite);
constexpr SpriteLanes kBlueLanes = ToLanes(kBlueBallSprite);

// DrawBall's work, here for DrawLogo's loop to take in without a call a ball.
inline bool PaintBall(FrameBuffer frame, std::int16_t x, std::int16_t y, BallKind kind, std::int16_t shade) {
    if (x < 4 || x > 315 || y < 4 || y > 195) return false;
    const SpriteLanes& sprite = kind == 2 ? kBlueLanes : kRedLanes;
    // Subtracting the low 8 bits of the shade gives the same low 8 bits as
    // subtracting the shade itself.
    const auto darken = static_cast<std::uint8_t>(shade);
    // Sixteen bytes from the sprite's left column on: with x at most 315 and
    // y at most 195 they end at most 7 bytes into the next row, inside the
    // frame, and the lanes the row does not paint are written back as read.
    // The eight rows unrolled: no counting between them.
    std::uint8_t* const topLeft = frame.data() + (y - 4) * kFrameWidth + (x - 4);
#pragma GCC unroll 8
    for (int r = 0; r < kSpriteRows; ++r) {
        std::uint8_t* row = topLeft + r * kFrameWidth;
        const ByteLanes paints = LoadLanes(sprite.paints[static_cast<std::size_t>(r)].data());
        const ByteLanes pixels = LoadLanes(sprite.pixels[static_cast<std::size_t>(r)].data()) - darken;
        StoreLanes(row, BlendLanes(LoadLanes(row), pixels, paints));
    }
    return true;
}

}  // namespace

std::int16_t BuildLogo(const LogoGrid& grid, BallTable& balls) {
    std::int16_t count = 0;
    for (int r = 1; r <= kGridRows; ++r) {
        for (int c = 1; c <= kGridColumns; ++c) {
            const BallKind v = grid[static_cast<std::size_t>((r - 1) * kGridColumns + c - 1)];
            if (v == 0) continue;
            Ball& ball = balls[static_cast<std::size_t>(count)];
            ++count;
            ball.kind = v;
            ball.x = Wrap16(10 * c - 110);
            ball.y = Wrap16(10 * r - 45);
            ball.z = Wrap16(10 * v - 10);
        }
    }
    return count;
}

void TransformBalls(IntroState& state, BallTable& balls) {
    state.angleX = WrapAngle(state.angleX);
    state.angleY = WrapAngle(state.angleY);
    const std::int32_t sinX = SinTab[static_cast<std::size_t>(state.angleX)];
    const std::int32_t cosX = CosTab[static_cast<std::size_t>(state.angleX)];
    const std::int32_t sinY = SinTab[static_cast<std::size_t>(state.angleY)];
    const std::int32_t cosY = CosTab[static_cast<std::size_t>(state.angleY)];
    const std::int32_t distance = state.viewDistance;
    const std::int32_t centreX = state.centreX;
    const std::int32_t centreY = state.centreY;
    // The depth's sign flips past 90 and flips back past 270.
    const bool flipDepth = state.angleY > 90 && state.angleY <= 270;
    // Read once: the balls' fields are stored through a reference the
    // compiler cannot tell apart from the state's.
    const int count = state.ballCount;

    for (int n = 0; n < count; ++n) {
        Ball& b = balls[static_cast<std::size_t>(n)];
        // Turn about X, with the zero guard between the two turns.
        std::int32_t rx = NonZero(b.x);
        const std::int32_t ry = NonZero(Div32(Sub32(Mul32(cosX, b.y), Mul32(sinX, b.z)), 128));
        std::int32_t rz = NonZero(Div32(Add32(Mul32(sinX, b.y), Mul32(cosX, b.z)), 128));
        // Turn about Y; the new rz takes the new rx.
        rx = Div32(Add32(Mul32(cosY, rx), Mul32(sinY, rz)), 128);
        rz = Div32(Sub32(Mul32(cosY, rz), Mul32(sinY, rx)), 128);
        if (flipDepth) rz = Neg32(rz);
        b.rx = rx;
        b.ry = ry;
        b.rz = rz;

        const std::int32_t divisor = Add32(distance, rz);
        std::int32_t px = Shl8(rx);
        std::int32_t py = Shl8(ry);
        if (divisor != 0) {
            px = Div32(px, divisor);
            py = Div32(py, divisor);
        }
        b.sx = Wrap16(Add32(px, centreX));
        b.sy = Wrap16(Add32(py, centreY));
    }
}

void OrderBalls(BallTable& balls, std::int16_t ballCount) {
    // The exchange sort, run on one key a ball: its depth, then 255 less its
    // place, then the place its record came from. Pass i walks right from i
    // and exchanges the ball held at i with each ball that is deeper than it:
    // the deepest ball right of i ends at i, and the balls it passed over move
    // one step along the chain of exchanges. Of two balls as deep, the one
    // further left has the greater key, so the held ball (always the one from
    // the left) keeps its place on a tie as it does in the plain sort, and
    // each step is a minimum and a maximum of two keys, without a branch. A
    // pass has nothing to do when the ball at i is as deep as the deepest
    // right of it, and it is over at the first ball as deep as that: with the
    // greatest depth from each place on kept at hand, only the passes that
    // exchange are walked, each only as far as its last exchange, at j. The
    // ball left at j is the deepest of those the pass leaves from i + 1 to j
    // (each is the lesser of its own and one held before it), so from each of
    // those places on the greatest depth is the greater of its depth and the
    // greatest from j + 1 on, one value for them all. The order carries over
    // from frame to frame, so most passes are skipped and the rest are short.
    // The records themselves are then moved once, into the order the
    // exchanges left, the changed places only.
    const int count = ballCount;
    std::array<std::int64_t, kGridCells> key;
    // deepestFrom[p]: the greatest depth at p or right of it, times 2^16, so
    // that the keys of the shallower balls are exactly those below it.
    std::array<std::int64_t, kGridCells + 1> deepestFrom;
    const auto placeBits = [](std::size_t place) { return static_cast<std::int64_t>(255 - place) << 8; };
    deepestFrom[static_cast<std::size_t>(std::max(count, 0))] = std::numeric_limits<std::int64_t>::min();
    for (int n = count - 1; n >= 0; --n) {
        const auto at = static_cast<std::size_t>(n);
        const std::int64_t depth = static_cast<std::int64_t>(balls[at].rz) * 65536;
        key[at] = depth + placeBits(at) + n;
        deepestFrom[at] = std::max(depth, deepestFrom[at + 1]);
    }
    int firstChanged = count;
    int lastChanged = -1;
    for (int i = 0; i + 1 < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const std::int64_t deepest = deepestFrom[at + 1];
        if (key[at] >= deepest) continue;
        std::int64_t held = key[at];
        std::size_t j = at;
        do {
            ++j;
            const std::int64_t k = key[j];
            const std::int64_t dropped = std::min(held, k);
            held = std::max(held, k);
            key[j] = (dropped & ~std::int64_t{0xFF00}) | placeBits(j);
        } while (held < deepest);
        key[at] = (held & ~std::int64_t{0xFF00}) | placeBits(at);
        firstChanged = std::min(firstChanged, i);
        lastChanged = std::max(lastChanged, static_cast<int>(j));
        const std::int64_t deepestOn = std::max(key[j] & ~std::int64_t{0xFFFF}, deepestFrom[j + 1]);
        for (std::size_t p = at + 1; p <= j; ++p) deepestFrom[p] = deepestOn;
    }
    if (lastChanged < 0) return;
    // Place n takes the record from place key[n] & 0xFF, all within the
    // changed places: from a copy of those, kept as bytes (a table of records
    // would be filled with their defaults first, every frame).
    const auto first = static_cast<std::size_t>(firstChanged);
    const auto last = static_cast<std::size_t>(lastChanged);
    alignas(Ball) std::array<std::uint8_t, sizeof(Ball) * kGridCells> changed;
    std::memcpy(changed.data(), &balls[first], sizeof(Ball) * (last - first + 1));
    for (std::size_t n = first; n <= last; ++n) {
        const auto from = static_cast<std::size_t>(key[n] & 0xFF) - first;
        std::memcpy(&balls[n], changed.data() + sizeof(Ball) * from, sizeof(Ball));
    }
}

LightRange LightBalls(BallTable& balls, std::int16_t ballCount) {
    LightRange light;
    for (int n = 0; n < ballCount; ++n) {
        Ball& b = balls[static_cast<std::size_t>(n)];
        std::int16_t d = Add16(Add16(AbsDiff(Wrap16(b.rz), kLightZ), AbsDiff(Wrap16(b.ry), kLightY)),
                               AbsDiff(Wrap16(b.rx), kLightX));
        if (d < 0) d = Neg16(d);
        b.light = d;
        if (d > light.greatest) light.greatest = d;
        if (d < light.least) light.least = d;
    }
    light.range = Sub16(light.greatest, light.least);
    if (light.range == 0) light.range = 1;
    return light;
}

// Where the processor has AVX-512, a sprite row's blend is one instruction
// instead of three.
#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("arch=x86-64-v4", "default")))
#endif
FrameArea DrawLogo(FrameBuffer frame, const BallTable& balls, std::int16_t ballCount,
                   const LightRange& light, std::int16_t viewDistance) {
    if (viewDistance <= 10) return {};
    std::int32_t left = kFrameWidth;
    std::int32_t right = -1;
    std::int32_t top = kFrameHeight;
    std::int32_t bottom = -1;
    for (int n = 0; n < ballCount; ++n) {
        const Ball& b = balls[static_cast<std::size_t>(n)];
        // 16-bit difference and product, then a signed division of the
        // 16-bit value; the clamp is taken before narrowing to a shade.
        const std::int32_t scaled = Mul16(Sub16(b.light, light.least), 16);
        std::int32_t shade = Div32(scaled, light.range);
        if (shade < 0) shade = 0;
        if (shade > 16) shade = 16;
        if (!PaintBall(frame, b.sx, b.sy, b.kind, static_cast<std::int16_t>(shade))) continue;
        left = std::min<std::int32_t>(left, b.sx);
        right = std::max<std::int32_t>(right, b.sx);
        top = std::min<std::int32_t>(top, b.sy);
        bottom = std::max<std::int32_t>(bottom, b.sy);
    }
    if (bottom < 0) return {};
    // A sprite paints columns x - 4 to x + 4 of rows y - 4 to y + 3.
    return FrameArea{.first = (top - 4) * kFrameWidth + left - 4,
                     .width = right - left + kSpriteColumns,
                     .rows = bottom - top + kSpriteRows};
}

bool DrawBall(FrameBuffer frame, std::int16_t x, std::int16_t y, BallKind kind, std::int16_t shade) {
    return PaintBall(frame, x, y, kind, shade);
}

}  // namespace intro
