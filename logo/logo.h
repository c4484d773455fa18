// The ball logo: built from the grid once, then turned, projected, ordered
// by depth, lit and drawn every frame.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "display/surface.h"
#include "records/intro_state.h"
#include "records/ball.h"

namespace intro {

// The least and greatest light distance of a frame and the range between
// them, which is never 0.
struct LightRange {
    std::int16_t least = 32000;
    std::int16_t greatest = 0;
    std::int16_t range = 1;
};

// One ball per non-empty cell, in reading order; returns the ball count.
std::int16_t BuildLogo(const LogoGrid& grid, BallTable& balls);

// Wraps angleX and angleY into 0 to 359, then turns every ball about X by
// angleX and about Y by angleY and projects it around the centre.
void TransformBalls(IntroState& state, BallTable& balls);

// Exchange sort, farthest ball (greatest rz) first; the order carries over.
void OrderBalls(BallTable& balls, std::int16_t ballCount);

// Each ball's city-block distance from the light point.
LightRange LightBalls(BallTable& balls, std::int16_t ballCount);

// Draws every ball in table order with its shade, unless the logo is 10 or
// less away from the viewer. Returns the area around the balls drawn (no
// rows when none is).
FrameArea DrawLogo(FrameBuffer frame, const BallTable& balls, std::int16_t ballCount,
              const LightRange& light, std::int16_t viewDistance);

// Draws one ball's sprite centred on (x, y), darkened by shade; a ball too
// near the frame's edge is not drawn at all. Returns whether it is drawn.
bool DrawBall(FrameBuffer frame, std::int16_t x, std::int16_t y, BallKind kind, std::int16_t shade);

}  // namespace intro
