#pragma once

#include <cstdint>
#include <span>

#include "endscreen/crunch_encoder.h"

namespace intro {

// The built-in end screen as it is authored: the board's logo in block
// graphics on rows 1 to 15, the number, operators, software, groups and
// features on rows 17 to 22.
const ScreenPicture& EndScreenPicture();

// The same screen crunched, as shut-down paints it from row 0, column 0.
std::span<const std::uint8_t> EndScreen();

// The stream opens in white on black and ends with 78 new lines, which carry
// the line start far below the page and write nothing.
inline constexpr CrunchFraming kEndScreenFraming{0x0F, 78};

}  // namespace intro
