// Trigonometry in whole degrees, scaled by 128: entry i is the nearest
// integer to 128*sin(i degrees), respectively 128*cos(i degrees).
#pragma once

#include <array>
#include <cstdint>

namespace intro {

extern const std::array<std::int16_t, 360> SinTab;
extern const std::array<std::int16_t, 360> CosTab;

}  // namespace intro
