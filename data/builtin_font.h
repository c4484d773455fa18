// The intro's own fonts: 256 glyphs each in code page 437 order, drawn for
// this project in data/font8x8_glyphs.inc (the graphics mode's) and
// data/font8x16_glyphs.inc (the text mode's) and turned into bytes at compile
// time.
#pragma once

#include "display/surface.h"

namespace intro {

// Byte 8*c + j is row j (0 = top) of character c, bit 7 the leftmost pixel.
const Font8x8& BuiltInFont8x8();

// Byte 16*c + j is row j (0 = top) of character c, bit 7 the leftmost pixel.
const Font8x16& BuiltInFont8x16();

}  // namespace intro
