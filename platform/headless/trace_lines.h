// The lines of intro-record's JSON Lines trace.
#pragma once

#include <cstdint>
#include <string>

#include "driver/intro.h"

namespace intro {

// The header: the seed, the move script and the drift angles as drawn.
std::string HeaderLine(const Intro& intro);

// One frame: its number, the run's state after it and the frame's CRC-32.
std::string FrameLine(std::uint64_t frame, const IntroState& s, std::uint32_t crc);

}  // namespace intro
