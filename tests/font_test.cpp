// The built-in fonts, 8x8 and 8x16: blanks, ink, letter cells, box-drawing
// joins, blocks.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string_view>

#include "data/builtin_font.h"

namespace intro {
namespace {

std::uint8_t Row(int c, int j) { return BuiltInFont8x8()[8 * c + j]; }

bool Ink(int c, int row, int col) { return (Row(c, row) >> (7 - col)) & 1; }

int InkCount(int c) {
    int n = 0;
    for (int j = 0; j < 8; ++j) n += std::popcount(Row(c, j));
    return n;
}

bool IsLetterOrDigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Glyphs that may (and, for box drawing, must) reach the right-hand column:
// inverse bullet and ring, underscore, the shades, box drawing and blocks.
bool MayUseColumn7(int c) { return c == 0x08 || c == 0x0A || c == '_' || (c >= 0xB0 && c <= 0xDF); }

TEST(BuiltInFont, BlanksAreBlankAndEveryOtherGlyphHasInk) {
    for (int c = 0; c < 256; ++c) {
        if (c == 0 || c == ' ' || c == 255) {
            EXPECT_EQ(InkCount(c), 0) << "glyph " << c;
        } else {
            EXPECT_GT(InkCount(c), 0) << "glyph " << c;
        }
    }
}

TEST(BuiltInFont, OnlyEdgeGlyphsUseColumn7) {
    for (int c = 0; c < 256; ++c) {
        if (MayUseColumn7(c)) continue;
        for (int j = 0; j < 8; ++j) EXPECT_FALSE(Ink(c, j, 7)) << "glyph " << c << " row " << j;
    }
}

TEST(BuiltInFont, OnlyDescendersUseRow7) {
    constexpr std::string_view kDescenders = "gjpqy";
    for (int c = 0; c < 128; ++c) {
        if (!IsLetterOrDigit(c)) continue;
        const bool descends = kDescenders.find(static_cast<char>(c)) != std::string_view::npos;
        EXPECT_EQ(Row(c, 7) != 0, descends) << "glyph '" << static_cast<char>(c) << "'";
    }
}

// Drawn spaced (every bit on every other column) a 2x2 lump of ink falls apart,
// so letters and digits are built from one-pixel strokes.
TEST(BuiltInFont, LettersAndDigitsHaveNoTwoByTwoLumps) {
    for (int c = 0; c < 128; ++c) {
        if (!IsLetterOrDigit(c)) continue;
        for (int j = 0; j + 1 < 8; ++j) {
            const unsigned both = Row(c, j) & Row(c, j + 1);
            EXPECT_EQ(both & (both >> 1), 0u) << "glyph '" << static_cast<char>(c) << "' rows " << j;
        }
    }
}

// Arms of each box-drawing glyph: 0 none, 1 single, 2 double.
struct Box {
    int code, up, down, left, right;
};
constexpr Box kBoxes[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0}, {0xB7, 0, 2, 1, 0},
    {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
    {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1},
    {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2}, {0xCB, 0, 2, 2, 2},
    {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1},
    {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1}, {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2},
    {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

// Where a line crosses a cell edge: a single line on column (or row) 3, a
// double one on 2 and 4. As a bit mask with bit 7 for position 0.
std::uint8_t EdgeMask(int arm) { return arm == 0 ? 0x00 : arm == 1 ? 0x10 : 0x28; }

std::uint8_t LeftEdge(int c) {
    std::uint8_t m = 0;
    for (int j = 0; j < 8; ++j) m |= Ink(c, j, 0) << (7 - j);
    return m;
}

std::uint8_t RightEdge(int c) {
    std::uint8_t m = 0;
    for (int j = 0; j < 8; ++j) m |= Ink(c, j, 7) << (7 - j);
    return m;
}

TEST(BuiltInFont, BoxDrawingLinesCrossCellEdgesAtTheCommonPlaces) {
    for (const Box& b : kBoxes) {
        EXPECT_EQ(Row(b.code, 0), EdgeMask(b.up)) << "top of " << b.code;
        EXPECT_EQ(Row(b.code, 7), EdgeMask(b.down)) << "bottom of " << b.code;
        EXPECT_EQ(LeftEdge(b.code), EdgeMask(b.left)) << "left of " << b.code;
        EXPECT_EQ(RightEdge(b.code), EdgeMask(b.right)) << "right of " << b.code;
    }
}

TEST(BuiltInFont, BoxDrawingNeighboursJoin) {
    // {left, right}: the right edge of the first meets the left edge of the second.
    constexpr int kSideBySide[][2] = {{0xC9, 0xCD}, {0xCD, 0xCB}, {0xCD, 0xBB}, {0xDA, 0xC4}, {0xC4, 0xC5},
                                      {0xD5, 0xD1}, {0xD6, 0xD2}, {0xC7, 0xC4}, {0xCC, 0xB9}, {0xC6, 0xB5}};
    for (const auto& p : kSideBySide) {
        EXPECT_EQ(RightEdge(p[0]), LeftEdge(p[1])) << p[0] << " | " << p[1];
        EXPECT_NE(RightEdge(p[0]), 0) << p[0];
    }
    // {above, below}: the bottom row of the first meets the top row of the second.
    constexpr int kStacked[][2] = {{0xC9, 0xBA}, {0xBA, 0xC8}, {0xDA, 0xB3}, {0xB3, 0xC5}, {0xCB, 0xCA},
                                   {0xD1, 0xCF}, {0xD2, 0xD0}, {0xD6, 0xC7}, {0xD5, 0xC6}, {0xB7, 0xBD}};
    for (const auto& p : kStacked) {
        EXPECT_EQ(Row(p[0], 7), Row(p[1], 0)) << p[0] << " over " << p[1];
        EXPECT_NE(Row(p[0], 7), 0) << p[0];
    }
}

TEST(BuiltInFont, StraightLinesAndBlocks) {
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(Row(0xB3, j), 0x10) << "│ row " << j;
        EXPECT_EQ(Row(0xBA, j), 0x28) << "║ row " << j;
        EXPECT_EQ(Row(0xC4, j), j == 3 ? 0xFF : 0x00) << "─ row " << j;
        EXPECT_EQ(Row(0xCD, j), (j == 2 || j == 4) ? 0xFF : 0x00) << "═ row " << j;
        EXPECT_EQ(Row(0xDB, j), 0xFF) << "█ row " << j;
        EXPECT_EQ(Row(0xDC, j), j >= 4 ? 0xFF : 0x00) << "▄ row " << j;
        EXPECT_EQ(Row(0xDF, j), j < 4 ? 0xFF : 0x00) << "▀ row " << j;
        EXPECT_EQ(Row(0xDD, j), 0xF0) << "▌ row " << j;
        EXPECT_EQ(Row(0xDE, j), 0x0F) << "▐ row " << j;
    }
    EXPECT_EQ(InkCount(0xB0), 16);  // ░
    EXPECT_EQ(InkCount(0xB1), 32);  // ▒
    EXPECT_EQ(InkCount(0xB2), 48);  // ▓
}

TEST(BuiltInFont, SpotChecks) {
    EXPECT_EQ(Row('A', 0), 0x10);  // ...#....  apex
    EXPECT_EQ(Row('A', 4), 0x7C);  // .#####..  crossbar
    EXPECT_EQ(Row('i', 0), 0x10);  // the dot
    EXPECT_EQ(Row('i', 1), 0x00);
    EXPECT_EQ(Row('i', 6), 0x38);  // ..###...
    EXPECT_EQ(Row('g', 7), 0x78);  // .####...  the tail
    EXPECT_EQ(Row('+', 3), 0x7C);
    EXPECT_EQ(Row('+', 1), 0x10);
    EXPECT_EQ(Row('[', 0), 0x38);
    EXPECT_EQ(Row(']', 3), 0x08);
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(Row(249, j), (j == 3 || j == 4) ? 0x10 : 0x00) << "∙ row " << j;  // small centred dot
    }
    EXPECT_EQ(Row(0x7F, 6), 0x7C);  // ⌂ floor
    EXPECT_EQ(Row(0x18, 0), 0x10);  // ↑ tip
}

// The 8x16 font of the text mode.
std::uint8_t Row16(int c, int j) { return BuiltInFont8x16()[16 * c + j]; }

bool Ink16(int c, int row, int col) { return (Row16(c, row) >> (7 - col)) & 1; }

int InkCount16(int c) {
    int n = 0;
    for (int j = 0; j < 16; ++j) n += std::popcount(Row16(c, j));
    return n;
}

// A single line crosses the left and right edges on row 7 and the top and
// bottom on column 3; a double one on rows 6 and 9, columns 2 and 5. As a
// mask with bit 15 for row (or column) 0.
unsigned EdgeMask16(int arm, bool acrossRows) {
    if (arm == 0) return 0;
    if (acrossRows) return arm == 1 ? 1u << (15 - 7) : (1u << (15 - 6)) | (1u << (15 - 9));
    return arm == 1 ? 1u << (15 - 3) : (1u << (15 - 2)) | (1u << (15 - 5));
}

unsigned ColumnMask16(int c, int col) {
    unsigned m = 0;
    for (int j = 0; j < 16; ++j) m |= static_cast<unsigned>(Ink16(c, j, col)) << (15 - j);
    return m;
}

TEST(BuiltInFont8x16, BlanksAreBlankAndEveryOtherGlyphHasInk) {
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(InkCount16(c) == 0, c == 0 || c == ' ' || c == 255) << "glyph " << c;
    }
}

// Outside the edge glyphs a cell keeps its right-hand column clear, so that
// with the 9th column as background text has two dots between letters;
// letters and digits keep rows 0 and 15 clear and reach row 12 and below
// only with descenders.
TEST(BuiltInFont8x16, LettersKeepTheirCellsMargins) {
    constexpr std::string_view kDescenders = "gjpqyQ";
    for (int c = 0; c < 256; ++c) {
        if (MayUseColumn7(c)) continue;
        for (int j = 0; j < 16; ++j) EXPECT_FALSE(Ink16(c, j, 7)) << "glyph " << c << " row " << j;
    }
    for (int c = 0; c < 128; ++c) {
        if (!IsLetterOrDigit(c)) continue;
        EXPECT_EQ(Row16(c, 0) | Row16(c, 15), 0) << "glyph '" << static_cast<char>(c) << "'";
        const bool descends = kDescenders.find(static_cast<char>(c)) != std::string_view::npos;
        EXPECT_EQ((Row16(c, 12) | Row16(c, 13) | Row16(c, 14)) != 0, descends) << "glyph '" << static_cast<char>(c) << "'";
        EXPECT_NE(Row16(c, 11), 0) << "glyph '" << static_cast<char>(c) << "' stands on row 11";
    }
}

// Each glyph is drawn for 16 rows, not the 8x8 one with its rows doubled.
TEST(BuiltInFont8x16, IsNotTheSmallFontStretched) {
    int doubled = 0;
    for (int c = 0; c < 256; ++c) {
        bool same = InkCount16(c) > 0;
        for (int j = 0; j < 8 && same; ++j) {
            same = Row16(c, 2 * j) == BuiltInFont8x8()[8 * c + j] && Row16(c, 2 * j + 1) == BuiltInFont8x8()[8 * c + j];
        }
        doubled += same;
    }
    EXPECT_LT(doubled, 16) << "glyphs that are the 8x8 ones stretched";
}

TEST(BuiltInFont8x16, BoxDrawingLinesCrossCellEdgesAtTheCommonPlaces) {
    for (const Box& b : kBoxes) {
        EXPECT_EQ(static_cast<unsigned>(Row16(b.code, 0)) << 8, EdgeMask16(b.up, false)) << "top of " << b.code;
        EXPECT_EQ(static_cast<unsigned>(Row16(b.code, 15)) << 8, EdgeMask16(b.down, false)) << "bottom of " << b.code;
        EXPECT_EQ(ColumnMask16(b.code, 0), EdgeMask16(b.left, true)) << "left of " << b.code;
        EXPECT_EQ(ColumnMask16(b.code, 7), EdgeMask16(b.right, true)) << "right of " << b.code;
    }
}

TEST(BuiltInFont8x16, StraightLinesBlocksAndShades) {
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(Row16(0xB3, j), 0x10) << "│ row " << j;
        EXPECT_EQ(Row16(0xBA, j), 0x24) << "║ row " << j;
        EXPECT_EQ(Row16(0xC4, j), j == 7 ? 0xFF : 0x00) << "─ row " << j;
        EXPECT_EQ(Row16(0xCD, j), (j == 6 || j == 9) ? 0xFF : 0x00) << "═ row " << j;
        EXPECT_EQ(Row16(0xDB, j), 0xFF) << "█ row " << j;
        EXPECT_EQ(Row16(0xDC, j), j >= 8 ? 0xFF : 0x00) << "▄ row " << j;
        EXPECT_EQ(Row16(0xDF, j), j < 8 ? 0xFF : 0x00) << "▀ row " << j;
        EXPECT_EQ(Row16(0xDD, j), 0xF0) << "▌ row " << j;
        EXPECT_EQ(Row16(0xDE, j), 0x0F) << "▐ row " << j;
    }
    EXPECT_EQ(InkCount16(0xB0), 32);  // ░ a quarter
    EXPECT_EQ(InkCount16(0xB1), 64);  // ▒ a half
    EXPECT_EQ(InkCount16(0xB2), 96);  // ▓ three quarters
    // The integral's halves meet across two stacked cells.
    EXPECT_EQ(Row16(0xF4, 15), Row16(0xF5, 0));
    EXPECT_NE(Row16(0xF4, 15), 0);
}

}  // namespace
}  // namespace intro
