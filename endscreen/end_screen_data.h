#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "data/code_page_437.h"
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

// The end screen's SAUCE names when it is kept as ANSI art: the piece, its
// artist (the signature on row 14) and the board it was drawn for.
inline constexpr std::string_view kEndScreenTitle = "7k7 end screen";
inline constexpr std::string_view kEndScreenAuthor = "nyx";
inline constexpr std::string_view kEndScreenGroup = "7k7";

// The end screen's source format, three layers of text (described at the top
// of endscreen/end_screen_picture.inc): characters, colour letters and their
// legend. Read at compile time for the built-in screen and by intro-crunch.
struct ParsedLayers {
    ScreenPicture picture;
    const char* error = nullptr;  // set: why the layers are malformed
    // Where: the layer (0 characters, 1 colours, 2 legend) and the byte of
    // it at which the fault lies.
    int errorLayer = 0;
    std::size_t errorAt = 0;
};

namespace layers_detail {

inline constexpr char32_t kBadUtf8 = 0xFFFFFFFF;

// Decodes one UTF-8 character at text[i], moving i past it; kBadUtf8 for a
// malformed sequence: a stray or missing continuation byte, a longer form
// than the character needs, a surrogate or a value beyond U+10FFFF.
constexpr char32_t NextUtf8(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) return kBadUtf8;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return kBadUtf8;
        c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return kBadUtf8;
    return c;
}

// The lines of a layer, each with its offset in the layer; the raw literal
// starts with a line break.
struct Lines {
    std::string_view line[kTextRows + 1];
    std::size_t at[kTextRows + 1] = {};
    int count = 0;
};

constexpr Lines SplitLines(std::string_view layer) {
    Lines lines;
    std::size_t at = 0;
    if (!layer.empty() && layer.front() == '\n') at = 1;
    while (at < layer.size() && lines.count <= kTextRows) {
        const std::size_t end = std::min(layer.find('\n', at), layer.size());
        lines.at[lines.count] = at;
        lines.line[lines.count++] = layer.substr(at, end - at);
        at = end + 1;
    }
    if (at < layer.size()) lines.count = kTextRows + 1;  // too many: reported by the caller
    return lines;
}

}  // namespace layers_detail

constexpr ParsedLayers ParseScreenLayers(std::string_view characters, std::string_view colours,
                                         std::string_view legend) {
    using namespace layers_detail;
    ParsedLayers out;
    const auto fail = [&out](const char* error, int layer, std::size_t at) {
        out.error = error;
        out.errorLayer = layer;
        out.errorAt = at;
        return out;
    };
    std::int16_t attributeOf[128] = {};
    for (auto& a : attributeOf) a = -1;
    // The legend may have any number of lines, one a colour.
    std::size_t lineStart = !legend.empty() && legend.front() == '\n' ? 1 : 0;
    while (lineStart < legend.size()) {
        const std::size_t lineEnd = std::min(legend.find('\n', lineStart), legend.size());
        const std::string_view l = legend.substr(lineStart, lineEnd - lineStart);
        const auto letter = static_cast<unsigned char>(l.empty() ? '\0' : l[0]);
        if (letter >= 128) return fail("a legend letter must be an ASCII character", 2, lineStart);
        std::size_t i = 1;
        int number[2] = {0, 0};
        for (int& v : number) {
            while (i < l.size() && l[i] == ' ') ++i;
            if (i >= l.size() || l[i] < '0' || l[i] > '9') {
                return fail("a legend line needs a letter and two colour numbers", 2, lineStart + std::min(i, l.size()));
            }
            while (i < l.size() && l[i] >= '0' && l[i] <= '9') {
                const int digit = l[i++] - '0';
                if (v < 100) v = v * 10 + digit;  // large enough to be refused, never to overflow
            }
        }
        if (number[0] > 15 || number[1] > 7) return fail("a legend colour is out of range", 2, lineStart + 1);
        if (attributeOf[letter] >= 0) return fail("the legend defines this letter twice", 2, lineStart);
        attributeOf[letter] = static_cast<std::int16_t>(number[0] | (number[1] << 4));
        lineStart = lineEnd + 1;
    }
    const Lines chars = SplitLines(characters);
    const Lines attrs = SplitLines(colours);
    if (chars.count != kTextRows) {
        return fail("the characters layer must have 25 lines", 0, chars.count > kTextRows ? chars.at[kTextRows] : characters.size());
    }
    if (attrs.count != kTextRows) {
        return fail("the colours layer must have 25 lines", 1, attrs.count > kTextRows ? attrs.at[kTextRows] : colours.size());
    }
    for (int row = 0; row < kTextRows; ++row) {
        const std::string_view a = attrs.line[row];
        const std::size_t aAt = attrs.at[row];
        if (a.size() > kTextColumns) return fail("a colour line is longer than 80 cells", 1, aAt + kTextColumns);
        out.picture.rowLength[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(a.size());
        const std::string_view text = chars.line[row];
        std::size_t i = 0;
        for (std::size_t column = 0; column < a.size(); ++column) {
            std::uint8_t byte = 0x20;
            if (i < text.size()) {
                const std::size_t at = i;
                const char32_t c = NextUtf8(text, i);
                if (c == kBadUtf8) return fail("malformed UTF-8", 0, chars.at[row] + at);
                const auto code = UnicodeToCp437(c);
                if (!code) return fail("a character has no code page 437 byte", 0, chars.at[row] + at);
                byte = *code;
            }
            const auto letter = static_cast<unsigned char>(a[column]);
            if (letter >= 128) return fail("a colour letter must be an ASCII character", 1, aAt + column);
            const std::int16_t attribute = attributeOf[letter];
            if (attribute < 0) return fail("a colour letter is not in the legend", 1, aAt + column);
            const std::size_t at = (static_cast<std::size_t>(row) * kTextColumns + column) * 2;
            out.picture.cells[at] = byte;
            out.picture.cells[at + 1] = static_cast<std::uint8_t>(attribute);
        }
        if (i < text.size()) return fail("a character line is longer than its colour line", 0, chars.at[row] + i);
    }
    return out;
}

}  // namespace intro
