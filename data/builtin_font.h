// The intro's own 8x8 font: 256 glyphs in code page 437 order, drawn for this
// project in data/font8x8_glyphs.inc and turned into bytes at compile time.
#pragma once

#include "display/surface.h"

namespace intro {

// Byte 8*c + j is row j (0 = top) of character c, bit 7 the leftmost pixel.
const Font8x8& BuiltInFont8x8();

}  // namespace intro
