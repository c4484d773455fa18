// The sixteen colours of the PC's text mode, for platforms that show the
// text page themselves.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

struct TextColour {
    std::uint8_t r, g, b;
};

// Colour n of a text attribute (0 black ... 6 brown, 7 light grey, 8 dark
// grey ... 15 white) as the standard adapter shows it, 8 bits a component.
inline constexpr std::array<TextColour, 16> kTextColours = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// The PC orders its colours blue, green, red in bits 0 to 2; ANSI terminals
// order them red, green, blue. Index: the PC colour 0 to 7; value: the ANSI
// colour (PC brown is ANSI yellow). Bit 3, bright, is the same in both.
inline constexpr std::array<std::uint8_t, 8> kPcToAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace intro
