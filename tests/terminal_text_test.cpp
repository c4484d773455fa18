// The text page as written to the terminal the intro was started from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "endscreen/terminal_text.h"

#include "display/surface.h"

namespace intro {
namespace {

// A cell is two bytes, character then attribute, so row 2, column 0 starts at (2 * 80 + 0) * 2 =
// 320. The range is not checked: callers keep row below 25 and column below 80.
void Put(TextPage& page, int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const std::size_t at = static_cast<std::size_t>(row * kTextColumns + column) * 2;
    page[at] = character;
    page[at + 1] = attribute;
}

// Row 0: "A" and the smiley (01h) in yellow on blue, then a full block in
// blinking brown on black; row 1 blank; row 2 a space on light grey, which
// shows, then the blank rest of the row.
TextPage Fixture() {
    // An attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink in
    // bit 7: 0x1E is 14 on 1, and 0x86 is 6 on 0, blinking.
    TextPage page = BlankTextPage();
    Put(page, 0, 0, 'A', 0x1E);
    Put(page, 0, 1, 0x01, 0x1E);
    Put(page, 0, 2, 0xDB, 0x86);
    Put(page, 2, 0, ' ', 0x70);
    return page;
}

TEST(TerminalText, AttributesBecomeSgrForEachColourMode) {
    struct Case {
        TerminalColours colours;
        TerminalCharacters characters;
        std::string expected;
        TerminalBlanks blanks = TerminalBlanks::LeftOut;
    };
    const auto utf8 = TerminalCharacters::Utf8;
    const auto cp437 = TerminalCharacters::CodePage437;
    const auto ascii = TerminalCharacters::Ascii;
    const auto painted = TerminalBlanks::Painted;
    const std::vector<Case> cases = {
        {TerminalColours::Basic16, utf8,
         "\x1b[0;93;44mA\u263A\x1b[0;33;40;5m\u2588\x1b[0m\n"
         "\n"
         "\x1b[0;30;47m \x1b[0m\n"},
        {TerminalColours::TrueColour, utf8,
         "\x1b[0m\x1b[38;2;255;255;85;48;2;0;0;170mA\u263A\x1b[0m\x1b[38;2;170;85;0;48;2;0;0;0;5m\u2588\x1b[0m\n"
         "\n"
         "\x1b[0m\x1b[38;2;0;0;0;48;2;170;170;170m \x1b[0m\n"},
        {TerminalColours::None, utf8, "A\u263A\u2588\n\n\n"},
        // BBS terminals: the page's own bytes, bright as bold.
        {TerminalColours::Basic16, cp437,
         "\x1b[0;1;33;44mA\x01\x1b[0;33;40;5m\xDB\x1b[0m\n"
         "\n"
         "\x1b[0;30;47m \x1b[0m\n"},
        {TerminalColours::TrueColour, cp437,
         "\x1b[0m\x1b[38;2;255;255;85;48;2;0;0;170mA\x01\x1b[0m\x1b[38;2;170;85;0;48;2;0;0;0;5m\xDB\x1b[0m\n"
         "\n"
         "\x1b[0m\x1b[38;2;0;0;0;48;2;170;170;170m \x1b[0m\n"},
        {TerminalColours::None, cp437, "A\x01\xDB\n\n\n"},
        // Another 8-bit set: the smiley a control code, so a space; the block a shade.
        {TerminalColours::Basic16, ascii,
         "\x1b[0;93;44mA \x1b[0;33;40;5m#\x1b[0m\n"
         "\n"
         "\x1b[0;30;47m \x1b[0m\n"},
        // Painted: the rest of each row, the blank rows too, erased in the blank cells' black.
        {TerminalColours::Basic16, utf8,
         "\x1b[0;93;44mA\u263A\x1b[0;33;40;5m\u2588\x1b[0;37;40m\x1b[K\x1b[0m\n"
         "\x1b[0;37;40m\x1b[K\x1b[0m\n"
         "\x1b[0;30;47m \x1b[0;37;40m\x1b[K\x1b[0m\n",
         painted},
        {TerminalColours::TrueColour, cp437,
         "\x1b[0m\x1b[38;2;255;255;85;48;2;0;0;170mA\x01\x1b[0m\x1b[38;2;170;85;0;48;2;0;0;0;5m\xDB"
         "\x1b[0m\x1b[38;2;170;170;170;48;2;0;0;0m\x1b[K\x1b[0m\n"
         "\x1b[0m\x1b[38;2;170;170;170;48;2;0;0;0m\x1b[K\x1b[0m\n"
         "\x1b[0m\x1b[38;2;0;0;0;48;2;170;170;170m \x1b[0m\x1b[38;2;170;170;170;48;2;0;0;0m\x1b[K\x1b[0m\n",
         painted},
        {TerminalColours::None, utf8, "A\u263A\u2588\n\n\n", painted},  // no colours to paint with
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalText(Fixture(), 0, 3, c.colours, c.characters, c.blanks), c.expected)
            << static_cast<int>(c.colours) << " / " << static_cast<int>(c.characters) << " / "
            << static_cast<int>(c.blanks);
    }
}

TEST(TerminalText, PcColourOrderBecomesAnsiOrder) {
    // Foreground n on background n & 7, one cell each, across row 0.
    TextPage page = BlankTextPage();
    // The mask with 7 keeps the blink bit clear. For n = 9 the attribute is 0x19 and the sequence
    // expected below is 0;94;44.
    for (int n = 0; n < 16; ++n) Put(page, 0, n, 'x', static_cast<std::uint8_t>(((n & 7) << 4) | n));
    std::string expected;
    // The PC has blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps
    // these two bits.
    const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // black blue green cyan red magenta brown grey
    for (int n = 0; n < 16; ++n) {
        expected += "\x1b[0;" + std::to_string((n < 8 ? 30 : 90) + ansi[n & 7]) + ";" +
                    std::to_string(40 + ansi[n & 7]) + "mx";
    }
    expected += "\x1b[0m\n";
    // The character set is left out and must act as Utf8, since code page 437 would write the
    // bright colours as bold.
    EXPECT_EQ(TerminalText(page, 0, 1, TerminalColours::Basic16), expected);
}

TEST(TerminalText, EveryUtf8CharacterIsAGlyphNeverAControlByte) {
    TextPage page = BlankTextPage();
    for (int c = 0; c < 256; ++c) Put(page, c / 64, c % 64, static_cast<std::uint8_t>(c), 0x0F);
    for (const auto colours : {TerminalColours::None, TerminalColours::Basic16}) {
        const std::string text = TerminalText(page, 0, 4, colours);
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Plain char may be signed; the bytes of a UTF-8 sequence would then be negative and
            // fail the comparison with 0x20.
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte == 0x1B) {  // only as the start of an SGR sequence
                ASSERT_EQ(text.compare(i, 2, "\x1b["), 0);
                // Jumps to the m that ends the sequence, and the loop's own ++i then steps past
                // it.
                i = text.find('m', i);
                ASSERT_NE(i, std::string::npos);
                continue;
            }
            ASSERT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int(byte) << " at " << i;
        }
        // The glyphs of codes 01h, 1Bh, 1Fh, 7Fh, 80h, F9h and FFh, among them control codes that
        // must come out as pictures.
        for (const char* glyph : {"\u263A", "\u2190", "\u25BC", "\u2302", "\u00C7", "\u2219", "\u00A0"}) {
            EXPECT_NE(text.find(glyph), std::string::npos) << glyph;
        }
    }
}

TEST(TerminalText, CodePage437KeepsEveryByteATerminalDrawsAndSpacesTheRest) {
    TextPage page = BlankTextPage();
    for (int c = 0; c < 256; ++c) Put(page, c / 64, c % 64, static_cast<std::uint8_t>(c), 0x07);
    const std::string text = TerminalText(page, 0, 4, TerminalColours::None, TerminalCharacters::CodePage437);
    std::string expected;
    for (int c = 0; c < 256; ++c) {
        const bool actedOn = c == 0x00 || (c >= 0x07 && c <= 0x0F) || c == 0x18 || c == 0x1A || c == 0x1B || c == 0x7F;
        // 7Fh is the last character in row 1, and its space is still expected. Trailing blanks are
        // therefore judged by the page's own character, not by the one written in its place.
        expected += actedOn ? ' ' : static_cast<char>(c);
        if (c % 64 == 63) expected += '\n';
    }
    EXPECT_EQ(text, expected);
}

TEST(TerminalText, AsciiSendsNoBytePast7FhAndShadesTheBlocks) {
    TextPage page = BlankTextPage();
    for (int c = 0; c < 256; ++c) Put(page, c / 64, c % 64, static_cast<std::uint8_t>(c), 0x07);
    const std::string text = TerminalText(page, 0, 4, TerminalColours::None, TerminalCharacters::Ascii);
    for (const char c : text) {
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int(static_cast<unsigned char>(c));
    }
    auto shown = [&](int c) { return text[static_cast<std::size_t>(c / 64 * 65 + c % 64)]; };
    const std::pair<int, char> shades[] = {{0xB0, '.'}, {0xB1, ':'}, {0xB2, '%'}, {0xDB, '#'}, {0xDF, '%'},
                                           {0xDC, '%'}, {'A', 'A'}, {0x01, ' '}, {0xE9, ' '}};
    for (const auto& [c, expected] : shades) EXPECT_EQ(shown(c), expected) << "character " << c;
}

// Row 0: a full block in brown and one in white on blue, then "A" in white
// on blue; row 1 a blinking full block in white.
TEST(TerminalText, AsciiShowsASteadyFullBlockAsASpaceInItsColour) {
    TextPage page = BlankTextPage();
    Put(page, 0, 0, 0xDB, 0x06);
    Put(page, 0, 1, 0xDB, 0x1F);
    Put(page, 0, 2, 'A', 0x1F);
    Put(page, 1, 0, 0xDB, 0x8F);
    struct Case {
        TerminalColours colours;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {TerminalColours::Basic16, "\x1b[0;33;43m \x1b[0;97;107m \x1b[0;97;44mA\x1b[0m\n\x1b[0;97;40;5m#\x1b[0m\n"},
        {TerminalColours::TrueColour,
         "\x1b[0m\x1b[38;2;170;85;0;48;2;170;85;0m \x1b[0m\x1b[38;2;255;255;255;48;2;255;255;255m "
         "\x1b[0m\x1b[38;2;255;255;255;48;2;0;0;170mA\x1b[0m\n\x1b[0m\x1b[38;2;255;255;255;48;2;0;0;0;5m#\x1b[0m\n"},
        {TerminalColours::None, "##A\n#\n"},  // no colour to show it with
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalText(page, 0, 2, c.colours, TerminalCharacters::Ascii), c.expected)
            << static_cast<int>(c.colours);
    }
}

TEST(ColoursFromEnvironment, NoColorWinsThenColortermDecides) {
    struct Case {
        const char* noColor;
        const char* colorTerm;
        TerminalColours expected;
    };
    // A null pointer stands for an unset variable. A COLORTERM value that is not recognised, such
    // as yes, gives the same result as none.
    const std::vector<Case> cases = {
        {nullptr, nullptr, TerminalColours::Basic16},
        {nullptr, "truecolor", TerminalColours::TrueColour},
        {nullptr, "24bit", TerminalColours::TrueColour},
        {nullptr, "yes", TerminalColours::Basic16},
        {"1", "truecolor", TerminalColours::None},
        {"", "truecolor", TerminalColours::TrueColour},  // set but empty does not count
        {"1", nullptr, TerminalColours::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColoursFromEnvironment(c.noColor, c.colorTerm), c.expected)
            << (c.noColor ? c.noColor : "(unset)") << " / " << (c.colorTerm ? c.colorTerm : "(unset)");
    }
}

}  // namespace
}  // namespace intro
