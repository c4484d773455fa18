// A seed as written on a command line or in the web page's address: every
// program that takes --seed reads it here, so one text gives one seed (and
// the same frames) everywhere, and a bad one is refused in the same words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace intro {

// A whole number written in decimal, or in hexadecimal after 0x (or 0X), as
// X window ids are; nothing when it is not one or does not fit in 64 bits.
// No sign, no spaces, and a leading 0 is not octal.
std::optional<std::uint64_t> ParseWholeNumber(std::string_view text);

// The one line a bad --seed value gets, after the program's name.
std::string BadSeedMessage(std::string_view text);

}  // namespace intro
