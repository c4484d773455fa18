// Drawing for the text writer: spaced 8x8 glyphs and the melt.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "display/surface.h"
#include "records/text_line.h"

namespace intro {

// Draws the text with its first character starting at column x and the
// glyphs' top row at row y. Each glyph bit goes to every other column, from
// one column left of the character's start; characters are 16 columns apart.
// Positions are linear frame indices, so a column past either edge runs into
// the neighbouring row; a pixel outside the frame is not drawn. Returns the
// area the glyphs lie in.
FrameArea DrawText(FrameBuffer frame, const Font8x8& font, const TextLine& text, std::int16_t x,
                   std::int16_t y, std::uint8_t colour);

// Fills rows y1 to y2 - 1 (never past row 199), columns x1 to x2 - 1, with
// what row y1 - 1 holds in those columns. Returns the area filled.
FrameArea SmearRows(FrameBuffer frame, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);

}  // namespace intro
