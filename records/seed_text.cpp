/*
 * Reads a seed's text into a 64-bit number with from_chars, and words the refusal for a text that
 * is not one.
 */
#include "records/seed_text.h"

#include <charconv>

namespace intro {

std::optional<std::uint64_t> ParseWholeNumber(std::string_view text) {
    int base = 10;
    // A bare 0x keeps its prefix, is read as decimal, stops at the x and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string BadSeedMessage(std::string_view text) {
    return "--seed takes a whole number from 0 to 18446744073709551615, decimal or hexadecimal after 0x, not '" +
           std::string(text) + "'";
}

}  // namespace intro
