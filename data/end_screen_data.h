#pragma once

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
// of data/end_screen_picture.inc): characters, colour letters and their
// legend. Read at compile time for the built-in screen and by intro-crunch.
struct ParsedLayers {
    ScreenPicture picture;
    const char* error = nullptr;  // set: why the layers are malformed
};

namespace layers_detail {

// Decodes one UTF-8 character at text[i], moving i past it; 0xFFFFFFFF for
// a malformed sequence.
constexpr char32_t NextUtf8(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) return 0xFFFFFFFF;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFFFFFF;
        c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return c;
}

// The lines of a layer; the raw literal starts with a line break.
struct Lines {
    std::string_view line[kTextRows + 1];
    int count = 0;
};

constexpr Lines SplitLines(std::string_view layer) {
    Lines lines;
    if (!layer.empty() && layer.front() == '\n') layer.remove_prefix(1);
    while (!layer.empty() && lines.count <= kTextRows) {
        const std::size_t end = layer.find('\n');
        lines.line[lines.count++] = layer.substr(0, end);
        layer.remove_prefix(end == std::string_view::npos ? layer.size() : end + 1);
    }
    if (!layer.empty()) lines.count = kTextRows + 1;  // too many: reported by the caller
    return lines;
}

}  // namespace layers_detail

constexpr ParsedLayers ParseScreenLayers(std::string_view characters, std::string_view colours,
                                         std::string_view legend) {
    using namespace layers_detail;
    ParsedLayers out;
    std::int16_t attributeOf[128] = {};
    for (auto& a : attributeOf) a = -1;
    // The legend may have any number of lines, one a colour.
    if (!legend.empty() && legend.front() == '\n') legend.remove_prefix(1);
    while (!legend.empty()) {
        const std::size_t lineEnd = legend.find('\n');
        const std::string_view l = legend.substr(0, lineEnd);
        legend.remove_prefix(lineEnd == std::string_view::npos ? legend.size() : lineEnd + 1);
        std::size_t i = 1;
        int number[2] = {0, 0};
        for (int& v : number) {
            while (i < l.size() && l[i] == ' ') ++i;
            if (i >= l.size() || l[i] < '0' || l[i] > '9') {
                out.error = "a legend line needs a letter and two colour numbers";
                return out;
            }
            while (i < l.size() && l[i] >= '0' && l[i] <= '9') {
                const int digit = l[i++] - '0';
                if (v < 100) v = v * 10 + digit;  // large enough to be refused, never to overflow
            }
        }
        if (number[0] > 15 || number[1] > 7 || static_cast<unsigned char>(l[0]) >= 128) {
            out.error = "a legend colour is out of range";
            return out;
        }
        attributeOf[static_cast<unsigned char>(l[0])] = static_cast<std::int16_t>(number[0] | (number[1] << 4));
    }
    const Lines chars = SplitLines(characters);
    const Lines attrs = SplitLines(colours);
    if (chars.count != kTextRows || attrs.count != kTextRows) {
        out.error = "each layer must have 25 lines";
        return out;
    }
    for (int row = 0; row < kTextRows; ++row) {
        const std::string_view a = attrs.line[row];
        if (a.size() > kTextColumns) {
            out.error = "a colour line is longer than 80 cells";
            return out;
        }
        out.picture.rowLength[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(a.size());
        const std::string_view text = chars.line[row];
        std::size_t i = 0;
        for (std::size_t column = 0; column < a.size(); ++column) {
            std::uint8_t byte = 0x20;
            if (i < text.size()) {
                const auto code = UnicodeToCp437(NextUtf8(text, i));
                if (!code) {
                    out.error = "a character has no code page 437 byte";
                    return out;
                }
                byte = *code;
            }
            const std::int16_t attribute = attributeOf[static_cast<unsigned char>(a[column]) & 0x7F];
            if (attribute < 0) {
                out.error = "a colour letter is not in the legend";
                return out;
            }
            const std::size_t at = (static_cast<std::size_t>(row) * kTextColumns + column) * 2;
            out.picture.cells[at] = byte;
            out.picture.cells[at + 1] = static_cast<std::uint8_t>(attribute);
        }
        if (i < text.size()) {
            out.error = "a character line is longer than its colour line";
            return out;
        }
    }
    return out;
}

}  // namespace intro
