// Numbers in the sequences sent to a terminal: cursor positions, colours,
// sizes and sixel registers, written straight into the output.
#pragma once

#include <charconv>
#include <string>

namespace intro {

// Appends `value` in decimal digits; nothing is allocated but the growth of `out`.
inline void AppendDecimal(std::string& out, unsigned value) {
    char digits[10];  // enough for 4294967295
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

}  // namespace intro
