// The text page as written to the terminal the intro was started from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/terminal_page.h"
#include "display/surface.h"

namespace intro {
namespace {

void Put(TextPage& page, int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const std::size_t at = static_cast<std::size_t>(row * kTextColumns + column) * 2;
    page[at] = character;
    page[at + 1] = attribute;
}

// Row 0: "A" and the smiley (01h) in yellow on blue, then a full block in
// blinking brown on black; row 1 blank; row 2 a space on light grey, which
// shows, then the blank rest of the row.
TextPage Fixture() {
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
        std::string expected;
    };
    const std::vector<Case> cases = {
        {TerminalColours::Basic16,
         "\x1b[0;93;44mA\u263A\x1b[0;33;40;5m\u2588\x1b[0m\n"
         "\n"
         "\x1b[0;30;47m \x1b[0m\n"},
        {TerminalColours::TrueColour,
         "\x1b[0;38;2;255;255;85;48;2;0;0;170mA\u263A\x1b[0;38;2;170;85;0;48;2;0;0;0;5m\u2588\x1b[0m\n"
         "\n"
         "\x1b[0;38;2;0;0;0;48;2;170;170;170m \x1b[0m\n"},
        {TerminalColours::None, "A\u263A\u2588\n\n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalText(Fixture(), 0, 3, c.colours), c.expected) << static_cast<int>(c.colours);
    }
}

TEST(TerminalText, PcColourOrderBecomesAnsiOrder) {
    // Foreground n on background n & 7, one cell each, across row 0.
    TextPage page = BlankTextPage();
    for (int n = 0; n < 16; ++n) Put(page, 0, n, 'x', static_cast<std::uint8_t>(((n & 7) << 4) | n));
    std::string expected;
    const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // black blue green cyan red magenta brown grey
    for (int n = 0; n < 16; ++n) {
        expected += "\x1b[0;" + std::to_string((n < 8 ? 30 : 90) + ansi[n & 7]) + ";" +
                    std::to_string(40 + ansi[n & 7]) + "mx";
    }
    expected += "\x1b[0m\n";
    EXPECT_EQ(TerminalText(page, 0, 1, TerminalColours::Basic16), expected);
}

TEST(TerminalText, EveryCharacterIsAGlyphNeverAControlByte) {
    TextPage page = BlankTextPage();
    for (int c = 0; c < 256; ++c) Put(page, c / 64, c % 64, static_cast<std::uint8_t>(c), 0x0F);
    for (const auto colours : {TerminalColours::None, TerminalColours::Basic16}) {
        const std::string text = TerminalText(page, 0, 4, colours);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte == 0x1B) {  // only as the start of an SGR sequence
                ASSERT_EQ(text.compare(i, 2, "\x1b["), 0);
                i = text.find('m', i);
                ASSERT_NE(i, std::string::npos);
                continue;
            }
            ASSERT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int(byte) << " at " << i;
        }
        for (const char* glyph : {"\u263A", "\u2190", "\u25BC", "\u2302", "\u00C7", "\u2219", "\u00A0"}) {
            EXPECT_NE(text.find(glyph), std::string::npos) << glyph;
        }
    }
}

TEST(ColoursFromEnvironment, NoColorWinsThenColortermDecides) {
    struct Case {
        const char* noColor;
        const char* colorTerm;
        TerminalColours expected;
    };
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
