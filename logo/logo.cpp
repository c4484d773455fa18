#include "logo/logo.h"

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
    for (int i = 0; i < ballCount; ++i) {
        for (int j = i; j < ballCount; ++j) {
            Ball& bi = balls[static_cast<std::size_t>(i)];
            Ball& bj = balls[static_cast<std::size_t>(j)];
            if (bj.rz > bi.rz) std::swap(bi, bj);
        }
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
    for (int r = 0; r < kSpriteRows; ++r) {
        for (int c = 0; c < kSpriteColumns; ++c) {
            const std::uint8_t p = sprite[static_cast<std::size_t>(r * kSpriteColumns + c)];
            if (p == 0) continue;
            const int index = (y - 4 + r) * kFrameWidth + (x - 4 + c);
            frame[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(p - shade);
        }
    }
}

}  // namespace intro
