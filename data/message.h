#pragma once

#include <array>
#include <cstdint>

#include "records/text_line.h"

namespace intro {

inline constexpr int kMessageLength = 112;
inline constexpr std::uint8_t kCarriageReturn = 13;

// The advert: nine lines, each ending with a carriage return; the ninth is
// empty, so the text ends with two of them.
using Message = std::array<std::uint8_t, kMessageLength>;

extern const Message kMessage;

// Shown once, after Escape.
extern const TextLine kCreditLine;

}  // namespace intro
