// The text mode's picture of a page, dot by dot against the font and the
// attribute rules: colours, the 9th column, blinking cells, the cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "data/builtin_font.h"
#include "display/text_mode.h"

namespace intro {
namespace {

struct Cell {
    int row, column;
    std::uint8_t character, attribute;
};

// A few cells on an otherwise blank page, the cursor on one of them.
constexpr Cell kFixture[] = {
    {0, 0, 'A', 0x1E},   // yellow on blue
    {0, 1, 0xC4, 0x07},  // ─ joins the next cell through its 9th column
    {0, 2, 0xDB, 0x4F},  // █ likewise
    {0, 3, 0xB1, 0x07},  // ▒ is not a line-drawing character: its 9th column is background
    {0, 79, 0xDA, 0x2A}, // ┌ at the right edge
    {1, 0, 'B', 0x9F},   // blinking white on blue
    {1, 1, 0xCD, 0xF4},  // blinking ═, red on light grey (bit 7 is blink, not bright background)
    {24, 79, '_', 0x70}, // black on light grey in the last cell; _ reaches its 8th column
    {23, 0, ' ', 0x0C},  // where the cursor stands: light red on black
};

TextScreen FixtureScreen() {
    TextScreen screen;
    for (const Cell& c : kFixture) {
        const std::size_t i = static_cast<std::size_t>(c.row * kTextColumns + c.column) * 2;
        screen.page[i] = c.character;
        screen.page[i + 1] = c.attribute;
    }
    screen.cursorRow = 23;
    screen.cursorColumn = 0;
    return screen;
}

std::vector<std::uint8_t> Draw(const TextScreen& screen, TextModeBlink blink) {
    std::vector<std::uint8_t> dots(kTextModeDots, 0xEE);
    DrawTextMode(screen, BuiltInFont8x16(), blink, TextModeDots(dots.data(), kTextModeDots));
    return dots;
}

std::uint8_t Dot(const std::vector<std::uint8_t>& dots, int x, int y) {
    return dots[static_cast<std::size_t>(y) * kTextModeWidth + static_cast<std::size_t>(x)];
}

bool FontInk(std::uint8_t character, int x, int y) {
    return (BuiltInFont8x16()[character * 16u + static_cast<unsigned>(y)] >> (7 - x)) & 1;
}

// What a cell's dot must be, from the font and the attribute alone.
std::uint8_t ExpectedDot(std::uint8_t character, std::uint8_t attribute, int x, int y, TextModeBlink blink) {
    const std::uint8_t background = (attribute >> 4) & 7;
    if ((attribute & 0x80) && !blink.blinkingShown) return background;
    const bool ink = x < 8 ? FontInk(character, x, y)
                           : (character >= 0xC0 && character <= 0xDF && FontInk(character, 7, y));
    return ink ? attribute & 0x0F : background;
}

constexpr TextModeBlink kAllShown{true, true};
constexpr TextModeBlink kNoneShown{false, false};

TEST(TextMode, EveryCellFollowsTheFontAndItsAttribute) {
    const TextScreen screen = FixtureScreen();
    for (const TextModeBlink blink : {kAllShown, kNoneShown, TextModeBlink{true, false}}) {
        const std::vector<std::uint8_t> dots = Draw(screen, blink);
        for (int row = 0; row < kTextRows; ++row) {
            for (int column = 0; column < kTextColumns; ++column) {
                const std::size_t i = static_cast<std::size_t>(row * kTextColumns + column) * 2;
                const bool cursorCell = row == 23 && column == 0;
                for (int y = 0; y < 16; ++y) {
                    for (int x = 0; x < 9; ++x) {
                        if (cursorCell && blink.cursorShown && y >= 13 && y <= 14) continue;
                        ASSERT_EQ(Dot(dots, column * 9 + x, row * 16 + y),
                                  ExpectedDot(screen.page[i], screen.page[i + 1], x, y, blink))
                            << "row " << row << " column " << column << " dot " << x << "," << y
                            << " blinking shown " << blink.blinkingShown;
                    }
                }
            }
        }
    }
}

// The cases the rules above are easy to get wrong in, dot by dot.
TEST(TextMode, NinthColumnBlinkAndColoursAtChosenDots) {
    const std::vector<std::uint8_t> shown = Draw(FixtureScreen(), kAllShown);
    const std::vector<std::uint8_t> hidden = Draw(FixtureScreen(), kNoneShown);
    struct Case {
        const char* what;
        int x, y;
        std::uint8_t shown, hidden;
    } const kCases[] = {
        {"─ 8th column", 9 + 7, 7, 0x07, 0x07},
        {"─ 9th column repeats it", 9 + 8, 7, 0x07, 0x07},
        {"─ 9th column off the line", 9 + 8, 6, 0x00, 0x00},
        {"█ 9th column", 18 + 8, 0, 0x0F, 0x0F},
        {"▒ 8th column inked", 27 + 7, 1, 0x07, 0x07},
        {"▒ 9th column stays background", 27 + 8, 1, 0x00, 0x00},
        {"┌ last dot of the row", 719, 7, 0x0A, 0x0A},
        {"'A' background", 0, 0, 0x01, 0x01},
        {"'A' crossbar", 0, 7, 0x0E, 0x0E},
        {"'A' 9th column", 8, 7, 0x01, 0x01},
        {"blinking 'B' ink", 0, 16 + 2, 0x0F, 0x01},
        {"blinking 'B' paper", 7, 16 + 2, 0x01, 0x01},
        {"blinking ═ ink", 9 + 8, 16 + 6, 0x04, 0x07},
        {"blinking ═ background is light grey, not white", 9 + 8, 16 + 7, 0x07, 0x07},
        {"'_' in the last cell", 711 + 7, 399 - 1, 0x00, 0x00},
        {"'_' 9th column is background", 719, 384 + 14, 0x07, 0x07},
        {"cursor, first row", 0, 23 * 16 + 13, 0x0C, 0x00},
        {"cursor, last row, 9th column", 8, 23 * 16 + 14, 0x0C, 0x00},
        {"under the cursor", 0, 23 * 16 + 15, 0x00, 0x00},
        {"above the cursor", 4, 23 * 16 + 12, 0x00, 0x00},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Dot(shown, c.x, c.y), c.shown) << c.what;
        EXPECT_EQ(Dot(hidden, c.x, c.y), c.hidden) << c.what << " (blink off)";
    }
}

TEST(TextMode, CursorTakesTheForegroundOfItsCellAndIsHiddenOffThePage) {
    TextScreen screen = FixtureScreen();
    screen.cursorRow = 1;  // the blinking cell: the cursor blinks on its own rate
    screen.cursorColumn = 0;
    const std::vector<std::uint8_t> dots = Draw(screen, TextModeBlink{true, false});
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(Dot(dots, x, 16 + 13), 0x0F);
        EXPECT_EQ(Dot(dots, x, 16 + 14), 0x0F);
    }
    for (const auto& [row, column] : {std::pair{25, 0}, std::pair{-1, 0}, std::pair{0, 80}, std::pair{0, -1}}) {
        screen.cursorRow = row;
        screen.cursorColumn = column;
        screen.page = BlankTextPage();
        const std::vector<std::uint8_t> page = Draw(screen, kAllShown);
        for (std::size_t i = 0; i < page.size(); ++i) ASSERT_EQ(page[i], 0) << row << "," << column << " dot " << i;
    }
}

TEST(TextMode, BlinkRates) {
    struct Case {
        std::uint64_t refresh;
        bool cursor, blinking;
    } const kCases[] = {
        {0, true, true},     {15, true, true},    {16, false, true},  {31, false, true},
        {32, true, false},   {47, true, false},   {48, false, false}, {63, false, false},
        {64, true, true},    {70 * 60, true, false},  // a minute: 4200 = 65 * 64 + 40
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(TextModeBlinkAt(c.refresh).cursorShown, c.cursor) << c.refresh;
        EXPECT_EQ(TextModeBlinkAt(c.refresh).blinkingShown, c.blinking) << c.refresh;
    }
}

TEST(TextMode, ColoursAreTheTextModesSixteen) {
    std::vector<std::uint8_t> dots(kTextModeDots, 0);
    dots[0] = 6;
    dots[1] = 15;
    dots[kTextModeDots - 1] = 8;
    std::vector<std::uint8_t> rgb(kTextModeDots * 3), rgba(kTextModeDots * 4);
    const std::span<const std::uint8_t, kTextModeDots> in(dots.data(), kTextModeDots);
    ColourTextModeDots(in, rgb, 3);
    ColourTextModeDots(in, rgba, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6), (std::vector<std::uint8_t>{0xAA, 0x55, 0, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.end() - 3, rgb.end()), (std::vector<std::uint8_t>{0x55, 0x55, 0x55}));
    EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 8),
              (std::vector<std::uint8_t>{0xAA, 0x55, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(rgba.back(), 0xFF);
}

}  // namespace
}  // namespace intro
