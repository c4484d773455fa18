#pragma once

#include "records/ball.h"

namespace intro {

// The built-in logo: the characters 7K7, the sevens in red balls of kind 1
// and the K in blue balls of kind 2.
extern const LogoGrid kLogoGrid;

// The red sprite, drawn for kind 1 and every kind other than 2.
inline constexpr BallSprite kRedBallSprite = {
     0,  0, 86, 86, 86, 86, 84,  0,  0,
     0, 88, 91, 91, 88, 86, 84, 82,  0,
    86, 91, 93, 95, 91, 86, 84, 82, 80,
    86, 88, 91, 91, 88, 86, 84, 82, 80,
    86, 86, 86, 86, 86, 84, 82, 81, 80,
    84, 84, 84, 84, 84, 82, 81, 80, 80,
     0, 82, 82, 82, 82, 81, 80, 80,  0,
     0,  0, 80, 80, 80, 80, 80,  0,  0,
};

// The blue sprite, drawn for kind 2.
inline constexpr BallSprite kBlueBallSprite = {
     0,  0, 54, 54, 54, 54, 52,  0,  0,
     0, 57, 59, 59, 57, 54, 52, 50,  0,
    54, 59, 61, 63, 59, 54, 52, 50, 48,
    54, 57, 59, 59, 57, 54, 52, 50, 48,
    54, 54, 54, 54, 54, 52, 50, 49, 48,
    52, 52, 52, 52, 52, 50, 49, 48, 48,
     0, 50, 50, 50, 50, 49, 48, 48,  0,
     0,  0, 48, 48, 48, 48, 48,  0,  0,
};

}  // namespace intro
