// The ball logo's records: one Ball per non-empty cell of the logo grid.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

// A grid cell's value: 0 makes no ball, 1 a front-layer red ball, 2 a
// back-layer blue ball. Any other non-zero value is a ball too.
using BallKind = std::uint8_t;

struct Ball {
    std::int32_t x = 0;  // model position; y grows downward, z away from the viewer
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t rx = 0;  // position after this frame's turns
    std::int32_t ry = 0;
    std::int32_t rz = 0;
    std::int16_t sx = 0;  // screen position of the ball's centre
    std::int16_t sy = 0;
    std::int16_t light = 0;  // city-block distance from the light point
    BallKind kind = 0;
};

inline constexpr int kGridRows = 9;
inline constexpr int kGridColumns = 22;
inline constexpr int kGridCells = kGridRows * kGridColumns;

// Cells row after row from the top, each row from the left.
using LogoGrid = std::array<BallKind, kGridCells>;

// Room for one ball per grid cell; IntroState::ballCount says how many are
// in use. Index 0 is ball 1.
using BallTable = std::array<Ball, kGridCells>;

inline constexpr int kSpriteRows = 8;
inline constexpr int kSpriteColumns = 9;

// Colour indices row after row; 0 is transparent.
using BallSprite = std::array<std::uint8_t, kSpriteRows * kSpriteColumns>;

}  // namespace intro
