/*
 * Renders the text page into one colour number per dot, then turns those numbers into red, green
 * and blue bytes. DrawTextMode paints the cells first and the cursor over them; ColourTextModeDots
 * looks each finished dot up in the colour table.
 */
#include "display/text_mode.h"

#include "display/text_colours.h"

namespace intro {

void DrawTextMode(const TextScreen& screen, const Font8x16& font, TextModeBlink blink, TextModeDots dots) {
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const std::size_t cell = static_cast<std::size_t>(row * kTextColumns + column) * 2;
            const std::uint8_t character = screen.page[cell];
            const std::uint8_t attribute = screen.page[cell + 1];
            const std::uint8_t background = (attribute >> 4) & 0x07;
            // A hidden character is drawn in its own background colour: attribute 0x9E has
            // background 1 and foreground 14, so while hidden all its dots become 1.
            const bool hidden = (attribute & 0x80) != 0 && !blink.blinkingShown;
            const std::uint8_t foreground = hidden ? background : attribute & 0x0F;
            const bool repeat = RepeatsEighthColumn(character);
            // The cell at row 1, column 2 starts at dot 1*16*720 + 2*9 = 11538.
            std::uint8_t* line = dots.data() + static_cast<std::size_t>(row * kCellHeight) * kTextModeWidth +
                                 static_cast<std::size_t>(column * kCellWidth);
            for (int y = 0; y < kCellHeight; ++y, line += kTextModeWidth) {
                const unsigned bits = font[static_cast<std::size_t>(character) * kCellHeight + y];
                for (int x = 0; x < 8; ++x) line[x] = (bits >> (7 - x)) & 1u ? foreground : background;
                // Bit 0 is the eighth column. For character 0xC4 a font row of 0xFF fills nine
                // dots; for 0x41 the ninth stays background.
                line[8] = repeat && (bits & 1u) ? foreground : background;
            }
        }
    }
    // A cursor off the page has no cell to take a colour from; going on would index outside the
    // page.
    const bool onPage = screen.cursorRow >= 0 && screen.cursorRow < kTextRows && screen.cursorColumn >= 0 &&
                        screen.cursorColumn < kTextColumns;
    if (!blink.cursorShown || !onPage) return;
    const std::uint8_t attribute =
        screen.page[static_cast<std::size_t>(screen.cursorRow * kTextColumns + screen.cursorColumn) * 2 + 1];
    for (int y = kCursorFirstRow; y <= kCursorLastRow; ++y) {
        std::uint8_t* line = dots.data() + static_cast<std::size_t>(screen.cursorRow * kCellHeight + y) * kTextModeWidth +
                             static_cast<std::size_t>(screen.cursorColumn * kCellWidth);
        for (int x = 0; x < kCellWidth; ++x) line[x] = attribute & 0x0F;
    }
}

void ColourTextModeDots(std::span<const std::uint8_t, kTextModeDots> dots, std::span<std::uint8_t> out,
                        int bytesPerDot) {
    std::uint8_t* p = out.data();
    for (const std::uint8_t dot : dots) {
        const TextColour& c = kTextColours[dot & 0x0F];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        if (bytesPerDot == 4) p[3] = 0xFF;
        p += bytesPerDot;
    }
}

}  // namespace intro
