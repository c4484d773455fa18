#pragma once

#include "display/surface.h"

namespace intro {

// Entry 0 black; 1-31 the blue-green ramp of the stripes and the text's fade;
// 32-63 the shades of the blue balls; 64-95 the shades of the red balls.
extern const Palette kIntroPalette;

}  // namespace intro
