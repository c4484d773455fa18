#pragma once

#include "logo/ball.h"

namespace intro {

// The built-in logo: the characters 7K7, the sevens in red balls of kind 1
// and the K in blue balls of kind 2.
extern const LogoGrid kLogoGrid;

// The red sprite, drawn for kind 1 and every kind other than 2.
extern const BallSprite kRedBallSprite;
// The blue sprite, drawn for kind 2.
extern const BallSprite kBlueBallSprite;

}  // namespace intro
