#include "text/glyphs.h"

#include <algorithm>

namespace intro {

void DrawText(FrameBuffer frame, const Font8x8& font, const TextLine& text, std::int16_t x,
              std::int16_t y, std::uint8_t colour) {
    for (int i = 0; i < text.length; ++i) {
        const std::uint8_t c = text.chars[static_cast<std::size_t>(i)];
        for (int j = 0; j < 8; ++j) {
            const std::uint8_t g = font[static_cast<std::size_t>(c * 8 + j)];
            if (g == 0) continue;
            // Bit k (k = 0 the most significant) goes to index first + 2k.
            const std::int32_t first = kFrameWidth * (y + j) + x + 16 * i - 1;
            if (first >= 0 && first + 14 < static_cast<std::int32_t>(kFrameBytes)) {
                // The whole glyph row lies inside the frame: a select per bit
                // instead of a branch.
                std::uint8_t* row = frame.data() + first;
                for (int k = 0; k < 8; ++k) row[2 * k] = (g & (0x80u >> k)) != 0 ? colour : row[2 * k];
                continue;
            }
            for (int k = 0; k < 8; ++k) {
                const std::int32_t index = first + 2 * k;
                if ((g & (0x80u >> k)) != 0 && index >= 0 && index < static_cast<std::int32_t>(kFrameBytes)) {
                    frame[static_cast<std::size_t>(index)] = colour;
                }
            }
        }
    }
}

void SmearRows(FrameBuffer frame, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    // The band always needs a row above it inside the frame.
    const int top = std::max<int>(y1, 1);
    const int last = std::min<int>(y2, kFrameHeight) - 1;
    const int left = std::max<int>(x1, 0);
    const int right = std::min<int>(x2, kFrameWidth);
    if (last < top || right <= left) return;
    const auto width = static_cast<std::size_t>(right - left);
    const auto source = frame.begin() + (top - 1) * kFrameWidth + left;
    for (int row = top; row <= last; ++row) {
        std::copy_n(source, width, frame.begin() + row * kFrameWidth + left);
    }
}

}  // namespace intro
