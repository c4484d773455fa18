#include "logo/logo.h"

#include <array>
#include <cstring>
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

// The first index from `from` on, before `end`, whose depth exceeds `than`;
// end when there is none. Blocks of eight are tested in one go, without a
// branch per ball, which compiles to vector compares.
int NextDeeper(const std::array<std::int32_t, kGridCells>& depth, int from, int end, std::int32_t than) {
    int j = from;
    for (; j + 8 <= end; j += 8) {
        int any = 0;
        for (int k = 0; k < 8; ++k) any |= depth[static_cast<std::size_t>(j + k)] > than;
        if (any != 0) break;
    }
    for (; j < end; ++j) {
        if (depth[static_cast<std::size_t>(j)] > than) return j;
    }
    return end;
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

    for (int n = 0; n < state.ballCount; ++n) {
        Ball& b = balls[static_cast<std::size_t>(n)];
        // Turn about X, with the zero guard between the two turns.
        std::int32_t rx = NonZero(b.x);
        const std::int32_t ry = NonZero(Div32(Sub32(Mul32(cosX, b.y), Mul32(sinX, b.z)), 128));
        std::int32_t rz = NonZero(Div32(Add32(Mul32(sinX, b.y), Mul32(cosX, b.z)), 128));
        // Turn about Y; the new rz takes the new rx.
        rx = Div32(Add32(Mul32(cosY, rx), Mul32(sinY, rz)), 128);
        rz = Div32(Sub32(Mul32(cosY, rz), Mul32(sinY, rx)), 128);
        if (state.angleY > 90) rz = Neg32(rz);
        if (state.angleY > 270) rz = Neg32(rz);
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
        b.sx = Wrap16(Add32(px, state.centreX));
        b.sy = Wrap16(Add32(py, state.centreY));
    }
}

void OrderBalls(BallTable& balls, std::int16_t ballCount) {
    // The exchange sort, run on a compact copy of the depths with the place
    // each record came from. Pass i exchanges the ball at i with each ball to
    // its right that is deeper than the one at i by then, so it ends with the
    // deepest of places i on at i, and the balls from i on are always the
    // deepest but i of the table: the pass has nothing to do when the ball at
    // i is as deep as the i-th deepest, and stops once it is. The order
    // carries over from frame to frame, so the depths sorted anew by
    // insertion cost a pass over the table, and most passes are skipped. The
    // exchanges are exactly those of the plain sort; the records themselves
    // are then moved once, into the order the exchanges left.
    std::array<std::int32_t, kGridCells> depth;
    std::array<std::int32_t, kGridCells> deepest;  // the depths, deepest first
    std::array<std::uint8_t, kGridCells> from;
    for (int n = 0; n < ballCount; ++n) {
        const std::int32_t d = balls[static_cast<std::size_t>(n)].rz;
        depth[static_cast<std::size_t>(n)] = d;
        from[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(n);
        int k = n;
        for (; k > 0 && deepest[static_cast<std::size_t>(k - 1)] < d; --k) {
            deepest[static_cast<std::size_t>(k)] = deepest[static_cast<std::size_t>(k - 1)];
        }
        deepest[static_cast<std::size_t>(k)] = d;
    }
    bool exchanged = false;
    for (int i = 0; i < ballCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        for (int j = i + 1; depth[at] != deepest[at]; ++j) {
            j = NextDeeper(depth, j, ballCount, depth[at]);
            std::swap(depth[at], depth[static_cast<std::size_t>(j)]);
            std::swap(from[at], from[static_cast<std::size_t>(j)]);
            exchanged = true;
        }
    }
    if (!exchanged) return;
    // Place n takes the record from place from[n]: follow each cycle of that
    // permutation with one spare record, marking each place done.
    for (int start = 0; start < ballCount; ++start) {
        if (from[static_cast<std::size_t>(start)] == start) continue;
        const Ball spare = balls[static_cast<std::size_t>(start)];
        auto n = static_cast<std::size_t>(start);
        while (from[n] != start) {
            const std::size_t next = from[n];
            balls[n] = balls[next];
            from[n] = static_cast<std::uint8_t>(n);
            n = next;
        }
        balls[n] = spare;
        from[n] = static_cast<std::uint8_t>(n);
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

void DrawLogo(FrameBuffer frame, const BallTable& balls, std::int16_t ballCount,
              const LightRange& light, std::int16_t viewDistance) {
    if (viewDistance <= 10) return;
    for (int n = 0; n < ballCount; ++n) {
        const Ball& b = balls[static_cast<std::size_t>(n)];
        // 16-bit difference and product, then a signed division of the
        // 16-bit value; the clamp is taken before narrowing to a shade.
        const std::int32_t scaled = Mul16(Sub16(b.light, light.least), 16);
        std::int32_t shade = Div32(scaled, light.range);
        if (shade < 0) shade = 0;
        if (shade > 16) shade = 16;
        DrawBall(frame, b.sx, b.sy, b.kind, static_cast<std::int16_t>(shade));
    }
}

void DrawBall(FrameBuffer frame, std::int16_t x, std::int16_t y, BallKind kind, std::int16_t shade) {
    if (x < 4 || x > 315 || y < 4 || y > 195) return;
    const SpriteLanes& sprite = kind == 2 ? kBlueLanes : kRedLanes;
    // Subtracting the low 8 bits of the shade gives the same low 8 bits as
    // subtracting the shade itself.
    const auto darken = static_cast<std::uint8_t>(shade);
    // Sixteen bytes from the sprite's left column on: with x at most 315 and
    // y at most 195 they end at most 7 bytes into the next row, inside the
    // frame, and the lanes the row does not paint are written back as read.
    for (int r = 0; r < kSpriteRows; ++r) {
        std::uint8_t* row = frame.data() + (y - 4 + r) * kFrameWidth + (x - 4);
        const ByteLanes paints = LoadLanes(sprite.paints[static_cast<std::size_t>(r)].data());
        const ByteLanes pixels = LoadLanes(sprite.pixels[static_cast<std::size_t>(r)].data()) - darken;
        StoreLanes(row, BlendLanes(LoadLanes(row), pixels, paints));
    }
}

}  // namespace intro
