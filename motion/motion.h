// The logo's motion: its centre circles the middle of the screen, its
// distance swings, and a script of eight random moves turns it.
#pragma once

#include <array>
#include <cstdint>

#include "records/intro_state.h"
#include "records/random.h"

namespace intro {

enum class MoveKind : std::uint8_t { TurnX = 1, TurnY = 2, Rest = 3 };

struct Move {
    MoveKind kind = MoveKind::Rest;
    std::int16_t length = 0;     // acts on length + 1 frames: 0, 30, ..., 150
    std::int8_t direction = 1;   // -1 or +1
};

inline constexpr int kMoveScriptLength = 8;

// Played 1, 2, ..., 8, 1, ... until Escape stops it. Index 0 is entry 1.
using MoveScript = std::array<Move, kMoveScriptLength>;

// Three draws per entry: kind, direction, length.
MoveScript BuildMoveScript(RandomSource& random);

// Draws driftA, then driftB, each 0 to 359.
void StartDrift(IntroState& state, RandomSource& random);

// Sets this frame's centre and view distance from the drift angles, then
// advances the angles for the next frame.
void StepDrift(IntroState& state);

// Plays one frame of the current move; does nothing once the script stopped.
void StepMoveScript(IntroState& state, const MoveScript& script);

}  // namespace intro
