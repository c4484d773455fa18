// The display surface: the off-screen frame, the palette, the 8x8 and 8x16
// fonts and the 80x25 text page, as plain data shared by every subsystem.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace intro {

inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 200;
inline constexpr std::size_t kFrameBytes = 64000;

// One byte per pixel, row after row: byte 320*row + column is the colour
// index of that pixel.
using FrameBuffer = std::span<std::uint8_t, kFrameBytes>;

inline constexpr std::size_t kPaletteEntries = 96;

// 96 entries of red, green and blue, each 0 to 63.
using Palette = std::array<std::uint8_t, kPaletteEntries * 3>;

// 256 glyphs in code page 437 order, 8 bytes each; byte 8*c + j is row j of
// character c, bit 7 the leftmost pixel.
using Font8x8 = std::array<std::uint8_t, 256 * 8>;

// The text mode's font: 256 glyphs of 16 rows, byte 16*c + j is row j of
// character c, bit 7 the leftmost pixel.
using Font8x16 = std::array<std::uint8_t, 256 * 16>;

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextCells = kTextColumns * kTextRows;
inline constexpr std::size_t kTextPageBytes = kTextCells * 2;

// Cell (row r, column c) is bytes 160*r + 2*c (character) and 160*r + 2*c + 1
// (attribute: foreground bits 0-3, background bits 4-6, blink bit 7).
using TextPage = std::array<std::uint8_t, kTextPageBytes>;

// The page as text mode leaves it: every cell a space in light grey on black.
constexpr TextPage BlankTextPage() {
    TextPage page{};
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = 0x20;
        page[i + 1] = 0x07;
    }
    return page;
}

// A text screen as it is authored or encoded: the cells of a text page and, per row, how many
// cells from column 0 are written (0: the row is left as it was).
struct ScreenPicture {
    TextPage cells{};
    std::array<std::uint8_t, kTextRows> rowLength{};
};

// A text mode's screen: the page and where the cursor is.
struct TextScreen {
    TextPage page = BlankTextPage();
    int cursorRow = 0;
    int cursorColumn = 0;
};

// A 6-bit palette component widened to 8 bits, 0 to 0 and 63 to 255.
constexpr std::uint8_t Widen6To8(std::uint8_t c) {
    return static_cast<std::uint8_t>((c << 2) | (c >> 4));
}

}  // namespace intro
