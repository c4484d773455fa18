// Texts of the text writer: the line shown and the phases of its cycle.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace intro {

inline constexpr int kTextLineCapacity = 50;

// Up to 50 single-byte character codes, code page 437.
struct TextLine {
    std::uint8_t length = 0;
    std::array<std::uint8_t, kTextLineCapacity> chars{};
};

// Appends a character; a full line stays as it is.
constexpr void Append(TextLine& line, std::uint8_t c) {
    if (line.length < kTextLineCapacity) line.chars[line.length++] = c;
}

// A TextLine of the first 50 bytes of a text.
constexpr TextLine MakeTextLine(std::string_view text) {
    TextLine line;
    for (char c : text) Append(line, static_cast<std::uint8_t>(c));
    return line;
}

enum class TextPhase : std::uint8_t { FadeIn = 1, Hold = 2, Melt = 3, Pause = 4 };

}  // namespace intro
