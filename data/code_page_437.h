// Code page 437, the PC's character set, as Unicode: the graphic glyphs the
// display shows for every byte, 00h-1Fh and 7Fh included.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace intro {

inline constexpr std::array<char32_t, 256> kCp437ToUnicode = {
    // 00h-1Fh: the display's glyphs for the control codes; 00h is blank.
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

namespace cp437_detail {

struct Entry {
    char32_t unicode;
    std::uint8_t byte;
};

// kCp437ToUnicode inverted and sorted by character, for a binary search.
// The space maps to 20h: the blank 00h is left out.
constexpr std::array<Entry, 255> SortedEntries() {
    std::array<Entry, 255> entries{};
    std::size_t n = 0;
    for (int b = 1; b < 256; ++b) {
        Entry e{kCp437ToUnicode[static_cast<std::size_t>(b)], static_cast<std::uint8_t>(b)};
        std::size_t i = n++;
        for (; i > 0 && entries[i - 1].unicode > e.unicode; --i) entries[i] = entries[i - 1];
        entries[i] = e;
    }
    return entries;
}

inline constexpr std::array<Entry, 255> kSorted = SortedEntries();

}  // namespace cp437_detail

// The byte whose glyph is this character.
constexpr std::optional<std::uint8_t> UnicodeToCp437(char32_t c) {
    std::size_t low = 0;
    std::size_t high = cp437_detail::kSorted.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (cp437_detail::kSorted[mid].unicode < c) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low < cp437_detail::kSorted.size() && cp437_detail::kSorted[low].unicode == c) {
        return cp437_detail::kSorted[low].byte;
    }
    return std::nullopt;
}

}  // namespace intro
