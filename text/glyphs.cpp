#include "text/glyphs.h"

#include <algorithm>
#include <array>

#include "display/byte_lanes.h"

namespace intro {
namespace {

// Each glyph row byte spread over sixteen lanes: lane 2k is 0xFF when bit
// k (k = 0 the most significant) is set, every odd lane and lanes past 14
// are 0.
constexpr auto kSpreadRows = [] {
    std::array<std::array<std::uint8_t, kByteLanes>, 256> rows{};
    for (std::size_t g = 0; g < rows.size(); ++g) {
        for (int k = 0; k < 8; ++k) {
            if ((g & (0x80u >> k)) != 0) rows[g][static_cast<std::size_t>(2 * k)] = 0xFF;
        }
    }
    return rows;
}();

}  // namespace

FrameArea DrawText(FrameBuffer frame, const Font8x8& font, const TextLine& text, std::int16_t x,
                   std::int16_t y, std::uint8_t colour) {
    for (int i = 0; i < text.length; ++i) {
        const std::uint8_t c = text.chars[static_cast<std::size_t>(i)];
        for (int j = 0; j < 8; ++j) {
            const std::uint8_t g = font[static_cast<std::size_t>(c * 8 + j)];
            if (g == 0) continue;
            // Bit k (k = 0 the most significant) goes to index first + 2k.
            const std::int32_t first = kFrameWidth * (y + j) + x + 16 * i - 1;
            if (first >= 0 && first + kByteLanes <= static_cast<std::int32_t>(kFrameBytes)) {
                // The sixteen bytes from the row's first pixel on lie inside
                // the frame: the row is blended in one go, the lanes it does
                // not paint written back as they were.
                std::uint8_t* row = frame.data() + first;
                const ByteLanes ink = ByteLanes{} + colour;
                StoreLanes(row, BlendLanes(LoadLanes(row), ink, LoadLanes(kSpreadRows[g].data())));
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
    // Row j of character i spans first to first + 14: the line's rows span
    // from one column left of x over 16 columns a character, less one.
    return FrameArea{.first = kFrameWidth * y + x - 1, .width = 16 * text.length - 1, .rows = 8};
}

FrameArea SmearRows(FrameBuffer frame, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    // The band always needs a row above it inside the frame.
    const int top = std::max<int>(y1, 1);
    const int last = std::min<int>(y2, kFrameHeight) - 1;
    const int left = std::max<int>(x1, 0);
    const int right = std::min<int>(x2, kFrameWidth);
    if (last < top || right <= left) return {};
    const auto width = static_cast<std::size_t>(right - left);
    const auto source = frame.begin() + (top - 1) * kFrameWidth + left;
    for (int row = top; row <= last; ++row) {
        std::copy_n(source, width, frame.begin() + row * kFrameWidth + left);
    }
    return FrameArea{.first = top * kFrameWidth + left, .width = right - left, .rows = last - top + 1};
}

}  // namespace intro
