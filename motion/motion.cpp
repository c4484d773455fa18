/*
 * Moves the logo by updating the shared state once a frame, while the balls themselves stay
 * untouched. Two drift angles index the trig tables to give the centre and the view distance, so
 * they have to be within 0 to 359 before the first step. A separate script adds turns to angleX
 * and angleY, which TransformBalls later wraps and applies.
 */
#include "motion/motion.h"

#include "data/trig.h"
#include "records/wrap.h"

namespace intro {
namespace {

constexpr std::int16_t kCentreBaseX = 160;
constexpr std::int16_t kCentreBaseY = 100;
constexpr std::int16_t kDistanceBase = 230;
constexpr std::int16_t kFallPerFrame = 3;
constexpr std::int16_t kTurnStep = 6;

// base + (t * 80) / 128: the product fits in 16 bits; the division truncates
// toward zero.
constexpr std::int16_t Swing(std::int16_t base, std::int16_t t) {
    return Add16(base, static_cast<std::int16_t>(Mul16(t, 80) / 128));
}

// Advances a drift angle; past 359 it snaps to 0 rather than wrapping round.
constexpr std::uint16_t AdvanceDrift(std::uint16_t angle, std::uint16_t step) {
    // With step 3, 358 gives 361 and so 0, not 1; from then on the angle repeats every 120 frames,
    // and with step 5 every 72.
    const auto next = static_cast<std::uint16_t>(angle + step);
    return next > 359 ? 0 : next;
}

}  // namespace

MoveScript BuildMoveScript(RandomSource& random) {
    MoveScript script;
    for (Move& m : script) {
        m.kind = static_cast<MoveKind>(1 + Random(random, 3));
        m.direction = Random(random, 2) == 0 ? -1 : 1;
        m.length = static_cast<std::int16_t>(Random(random, 6) * 180 / 6);
    }
    return script;
}

void StartDrift(IntroState& state, RandomSource& random) {
    state.driftA = static_cast<std::uint16_t>(Random(random, 360));
    state.driftB = static_cast<std::uint16_t>(Random(random, 360));
}

void StepDrift(IntroState& state) {
    state.centreX = Swing(kCentreBaseX, CosTab[state.driftA]);
    state.centreY = Swing(kCentreBaseY, SinTab[state.driftA]);
    if (state.quitState == QuitState::Running) {
        state.viewDistance = Swing(kDistanceBase, SinTab[state.driftB]);
    } else {
        // Once quitting, the distance falls from wherever the swing left it, and DrawLogo draws
        // nothing from 10 down.
        state.viewDistance = Sub16(state.viewDistance, kFallPerFrame);
    }
    if (state.viewDistance < 0) state.viewDistance = 0;
    state.driftA = AdvanceDrift(state.driftA, 3);
    state.driftB = AdvanceDrift(state.driftB, 5);
}

void StepMoveScript(IntroState& state, const MoveScript& script) {
    if (state.moveIndex == 0) return;
    const Move& m = script[static_cast<std::size_t>(state.moveIndex - 1)];
    const auto turn = static_cast<std::int16_t>(kTurnStep * m.direction);
    // The angle may leave the table's range here: 2 turned by -6 is -4, which TransformBalls snaps
    // to 359 before its lookup.
    if (m.kind == MoveKind::TurnX) state.angleX = Add16(state.angleX, turn);
    if (m.kind == MoveKind::TurnY) state.angleY = Add16(state.angleY, turn);
    state.moveFrame = static_cast<std::uint16_t>(state.moveFrame + 1);
    if (state.moveFrame > m.length) {
        state.moveFrame = 0;
        state.moveIndex = static_cast<std::uint16_t>(state.moveIndex + 1);
        // Index 9 returns to 1, since 0 means stopped.
        if (state.moveIndex > kMoveScriptLength) state.moveIndex = 1;
    }
}

}  // namespace intro
