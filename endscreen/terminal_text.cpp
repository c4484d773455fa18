#include "endscreen/terminal_text.h"

#include <string_view>

#include "data/code_page_437.h"
#include "display/text_colours.h"

namespace intro {
namespace {

constexpr std::uint8_t kBlankAttribute = 0x07;
constexpr std::uint8_t kBlinkBit = 0x80;

// Two- and three-byte forms carry six bits in each byte after the first: U+00E9 becomes C3 A9 and
// U+2588 becomes E2 96 88.
void AppendUtf8(std::string& out, char32_t c) {
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {  // code page 437 lies wholly in the basic multilingual plane
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

void AppendRgb(std::string& out, std::string_view prefix, int colour) {
    const TextColour& c = kTextColours[static_cast<std::size_t>(colour)];
    out += prefix;
    out += std::to_string(c.r) + ';' + std::to_string(c.g) + ';' + std::to_string(c.b);
}

// What a cell is written with: the page's attribute, its background
// widened to the sixteen colours (bits 4-7) and its blink moved to bit 8.
using Pen = unsigned;
constexpr Pen kBlinkPen = 0x100;

Pen PenOf(std::uint8_t attribute) { return (attribute & 0x7Fu) | (attribute & kBlinkBit ? kBlinkPen : 0u); }

void AppendSgr(std::string& out, Pen pen, TerminalColours colours, TerminalCharacters characters) {
    const int foreground = static_cast<int>(pen & 0x0F);
    const int background = static_cast<int>((pen >> 4) & 0x0F);
    if (colours == TerminalColours::TrueColour) {
        // The reset on its own: mlterm takes no 24-bit colour that follows
        // another parameter in the same sequence.
        out += "\x1b[0m\x1b[";
        AppendRgb(out, "38;2;", foreground);
        AppendRgb(out, ";48;2;", background);
    } else {
        out += "\x1b[0";
        const int ansiForeground = kPcToAnsiColour[static_cast<std::size_t>(foreground & 7)];
        const bool bright = (foreground & 8) != 0;
        if (characters == TerminalCharacters::CodePage437) {
            out += bright ? ";1;" : ";";
            out += std::to_string(30 + ansiForeground);
        } else {
            out += ';' + std::to_string((bright ? 90 : 30) + ansiForeground);
        }
        const int ansiBackground = kPcToAnsiColour[static_cast<std::size_t>(background & 7)];
        out += ';' + std::to_string((background & 8 ? 100 : 40) + ansiBackground);
    }
    if (pen & kBlinkPen) out += ";5";
    out += 'm';
}

bool IsSpace(std::uint8_t character) { return character == 0x20 || character == 0x00; }

// The bytes a terminal acts on instead of drawing their glyph: NUL, bell,
// backspace, tab, the line and form feeds, carriage return, the shifts,
// cancel, substitute, escape and delete.
bool TerminalActsOn(std::uint8_t c) {
    return c == 0x00 || (c >= 0x07 && c <= 0x0F) || c == 0x18 || c == 0x1A || c == 0x1B || c == 0x7F;
}

// Code page 437's shades, blocks and lines as ASCII, by how much of the
// cell they fill; 0 for the bytes drawn as spaces.
char AsciiShade(std::uint8_t c) {
    switch (c) {
        case 0xB0: case 0xF9: case 0xFA: return '.';   // light shade, the bullets
        case 0xB1: case 0xC4: case 0xCD: return ':';   // medium shade, the horizontal lines
        case 0xB2: case 0xDC: case 0xDF: case 0xDD: case 0xDE: case 0xFE: return '%';  // dark shade, half blocks, square
        case 0xDB: return '#';                           // full block
        default: return 0;
    }
}

void AppendCharacter(std::string& out, std::uint8_t character, TerminalCharacters characters) {
    if (characters == TerminalCharacters::Utf8) {
        AppendUtf8(out, kCp437ToUnicode[character]);
    } else if (characters == TerminalCharacters::Ascii) {
        const char shade = AsciiShade(character);
        out += shade != 0 ? shade : character >= 0x20 && character < 0x7F ? static_cast<char>(character) : ' ';
    } else {
        out += static_cast<char>(TerminalActsOn(character) ? ' ' : character);
    }
}

}  // namespace

TerminalColours ColoursFromEnvironment(const char* noColor, const char* colorTerm) {
    // A variable that is set but empty counts as unset.
    if (noColor != nullptr && noColor[0] != '\0') return TerminalColours::None;
    if (colorTerm != nullptr) {
        const std::string_view term(colorTerm);
        // The comparison is exact, so other spellings or capitals get the sixteen colours.
        if (term == "truecolor" || term == "24bit") return TerminalColours::TrueColour;
    }
    return TerminalColours::Basic16;
}

std::string TerminalText(const TextPage& page, int firstRow, int endRow, TerminalColours colours,
                         TerminalCharacters characters, TerminalBlanks blanks) {
    std::string out;
    for (int row = firstRow; row < endRow; ++row) {
        const std::size_t rowStart = static_cast<std::size_t>(row) * kTextColumns * 2;
        auto character = [&](int column) { return page[rowStart + 2 * static_cast<std::size_t>(column)]; };
        auto attribute = [&](int column) { return page[rowStart + 2 * static_cast<std::size_t>(column) + 1]; };

        int end = kTextColumns;
        while (end > 0 && IsSpace(character(end - 1)) &&
               (colours == TerminalColours::None || attribute(end - 1) == kBlankAttribute)) {
            --end;
        }
        bool attributeSet = false;
        Pen current = 0;
        for (int column = 0; column < end; ++column) {
            std::uint8_t shown = character(column);
            Pen pen = PenOf(attribute(column));
            // Where the blocks are shades, a steady full block is a space in
            // its colour, as a block shows it; a blinking one stays a shade.
            if (characters == TerminalCharacters::Ascii && colours != TerminalColours::None && shown == 0xDB &&
                !(pen & kBlinkPen)) {
                shown = ' ';
                pen = (pen & 0x0F) * 0x11;
            }
            if (colours != TerminalColours::None && (!attributeSet || pen != current)) {
                current = pen;
                AppendSgr(out, current, colours, characters);
                attributeSet = true;
            }
            AppendCharacter(out, shown, characters);
        }
        const Pen blank = PenOf(kBlankAttribute);
        if (blanks == TerminalBlanks::Painted && colours != TerminalColours::None && end < kTextColumns) {
            if (!attributeSet || current != blank) AppendSgr(out, blank, colours, characters);
            out += "\x1b[K";
            attributeSet = true;
        }
        if (attributeSet) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

}  // namespace intro
