// The PC's 80x25 colour text mode as the display draws it: cells of 9x16
// dots from the 8x16 font, 720x400 dots in all, shown on a 4:3 screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "display/surface.h"

namespace intro {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;
inline constexpr int kTextModeWidth = kTextColumns * kCellWidth;   // 720
inline constexpr int kTextModeHeight = kTextRows * kCellHeight;    // 400
inline constexpr std::size_t kTextModeDots = static_cast<std::size_t>(kTextModeWidth) * kTextModeHeight;

// The text mode refreshes 70 times a second. The cursor is shown for 16
// refreshes and hidden for 16; a blinking cell shows its character for 32
// and hides it for 32. Both start shown.
inline constexpr int kTextModeRefreshRate = 70;
inline constexpr std::uint32_t kCursorBlinkRefreshes = 16;
inline constexpr std::uint32_t kCellBlinkRefreshes = 32;

// The cursor is an underline over these rows of its cell, in the cell's
// foreground colour.
inline constexpr int kCursorFirstRow = 13;
inline constexpr int kCursorLastRow = 14;

// Dot (x, y) is byte 720*y + x: a text colour 0 to 15 (see kTextColours).
using TextModeDots = std::span<std::uint8_t, kTextModeDots>;

struct TextModeBlink {
    bool cursorShown = true;
    bool blinkingShown = true;  // characters of cells with the blink bit
};

// The blink state of the n-th refresh since the text mode was entered
// (0 the first).
constexpr TextModeBlink TextModeBlinkAt(std::uint64_t refresh) {
    return {(refresh / kCursorBlinkRefreshes) % 2 == 0, (refresh / kCellBlinkRefreshes) % 2 == 0};
}

// The 9th column of a cell repeats the 8th for the line-drawing characters
// C0h to DFh, so that their lines join the next cell; for every other
// character it is background.
constexpr bool RepeatsEighthColumn(std::uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

// Draws the whole screen: every cell in its attribute's colours (foreground
// bits 0-3, background bits 4-6; a cell with bit 7 shows only background
// while blinking characters are hidden), then the cursor if it is shown and
// stands on the page.
void DrawTextMode(const TextScreen& screen, const Font8x16& font, TextModeBlink blink, TextModeDots dots);

// The dots as 8-bit red, green and blue (3 bytes a dot) or with an opaque
// alpha as well (4 bytes a dot), row after row; `out` holds
// kTextModeDots * bytesPerDot bytes.
void ColourTextModeDots(std::span<const std::uint8_t, kTextModeDots> dots, std::span<std::uint8_t> out,
                        int bytesPerDot);

}  // namespace intro
