/*
 * Walks the source code by code, with a cursor that carries the next cell and the current
 * attribute. Colour codes write no cell; their effect lasts across line breaks. Characters and
 * runs all paint through Write, which does the bounds check.
 */
#include "endscreen/uncrunch.h"

#include <algorithm>

namespace intro {
namespace {

constexpr std::uint8_t kNewLine = 0x18;
constexpr std::uint8_t kSpaceRun = 0x19;
constexpr std::uint8_t kCharRun = 0x1A;
constexpr std::uint8_t kBlinkFlip = 0x1B;

struct Cursor {
    TextPage& page;
    std::int64_t position;  // cell index from the page's start; may run past it
    std::uint8_t attribute = 0x00;

    void Write(std::uint8_t c, int count) {
        for (int i = 0; i < count; ++i, ++position) {
            // A dropped cell still advances the position, so a run starting before the page enters
            // it at the right column.
            if (position < 0 || position >= kTextCells) continue;
            page[static_cast<std::size_t>(position * 2)] = c;
            page[static_cast<std::size_t>(position * 2 + 1)] = attribute;
        }
    }
};

}  // namespace

void Uncrunch(std::span<const std::uint8_t> source, TextPage& page, int destinationCell,
              std::uint16_t length) {
    const std::size_t end = std::min<std::size_t>(length, source.size());
    Cursor cursor{page, destinationCell};
    std::int64_t lineStart = destinationCell;
    std::size_t i = 0;
    while (i < end) {
        const std::uint8_t b = source[i++];
        if (b >= 0x20) {
            cursor.Write(b, 1);
        } else if (b <= 0x0F) {
            cursor.attribute = static_cast<std::uint8_t>((cursor.attribute & 0xF0) | b);
        } else if (b <= 0x17) {
            // Replaces bits 4 to 6, keeping blink and foreground: 11h turns 8Eh into 9Eh.
            cursor.attribute = static_cast<std::uint8_t>((cursor.attribute & 0x8F) | ((b - 0x10) << 4));
        } else if (b == kNewLine) {
            // Counts from the line's start, not the cursor, so a start at cell 85 goes to 165
            // however much was written.
            lineStart += kTextColumns;
            cursor.position = lineStart;
        } else if (b == kSpaceRun) {
            if (end - i < 1) return;
            // The count byte holds one less than the run: 0 writes one cell, 255 writes 256.
            cursor.Write(0x20, source[i] + 1);
            i += 1;
        } else if (b == kCharRun) {
            if (end - i < 2) return;
            cursor.Write(source[i + 1], source[i] + 1);
            i += 2;
        } else if (b == kBlinkFlip) {
            cursor.attribute ^= 0x80;
        }
        // 1Ch to 1Fh do nothing.
    }
}

}  // namespace intro
