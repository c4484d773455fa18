#include "logo/logo.h"

#include <array>
#include <cstring>
#include <utility>

#include "data/logo_data.h"
#include "data/trig.h"
#include "driver/wrap.h"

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

// Eight bytes handled as the lanes of one 64-bit word; no lane carries or
// borrows into the next, so the byte order of the word does not matter.
constexpr std::uint64_t kLowBits = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// 0xFF in every lane whose byte is not 0, 0x00 elsewhere.
constexpr std::uint64_t NonZeroLanes(std::uint64_t v) {
    const std::uint64_t high = (((v & ~kHighBits) + ~kHighBits) | v) & kHighBits;
    return (high >> 7) * 0xFF;
}

// Every lane of a minus the same lane of b, modulo 256.
constexpr std::uint64_t SubtractLanes(std::uint64_t a, std::uint64_t b) {
    return ((a | kHighBits) - (b & ~kHighBits)) ^ ((a ^ ~b) & kHighBits);
}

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
    // each record came from: for each i the scan only has to find, from left
    // to right, every ball deeper than the one at i, and it skips eight balls
    // at a time while none is. The exchanges are exactly those of the plain
    // sort; the records themselves are then moved once, into the order the
    // exchanges left.
    std::array<std::int32_t, kGridCells> depth;
    std::array<std::uint8_t, kGridCells> from;
    for (int n = 0; n < ballCount; ++n) {
        depth[static_cast<std::size_t>(n)] = balls[static_cast<std::size_t>(n)].rz;
        from[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(n);
    }
    bool exchanged = false;
    for (int i = 0; i < ballCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        for (int j = NextDeeper(depth, i + 1, ballCount, depth[at]); j < ballCount;
             j = NextDeeper(depth, j + 1, ballCount, depth[at])) {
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
    const BallSprite& sprite = kind == 2 ? kBlueBallSprite : kRedBallSprite;
    // Subtracting the low 8 bits of the shade gives the same low 8 bits as
    // subtracting the shade itself.
    const auto darken = static_cast<std::uint8_t>(shade);
    const std::uint64_t darkenLanes = kLowBits * darken;
    for (int r = 0; r < kSpriteRows; ++r) {
        std::uint8_t* row = frame.data() + (y - 4 + r) * kFrameWidth + (x - 4);
        const std::uint8_t* p = sprite.data() + r * kSpriteColumns;
        // Columns 0 to 7 as eight byte lanes at once, then column 8.
        std::uint64_t pixels;
        std::uint64_t frameBytes;
        std::memcpy(&pixels, p, 8);
        std::memcpy(&frameBytes, row, 8);
        const std::uint64_t opaque = NonZeroLanes(pixels);
        frameBytes = (frameBytes & ~opaque) | (SubtractLanes(pixels, darkenLanes) & opaque);
        std::memcpy(row, &frameBytes, 8);
        if (p[8] != 0) row[8] = static_cast<std::uint8_t>(p[8] - darken);
    }
}

}  // namespace intro
