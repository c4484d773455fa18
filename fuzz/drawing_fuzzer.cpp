// DrawText, SmearRows and DrawBall with arbitrary arguments: any text up to
// a line's 50 characters, any 16-bit position, any colour, shade and kind.
//
// The input is a sequence of calls into one frame fenced by guard bytes.
// After every call the frame is compared with its state before the call:
// each operation may change only the pixels it owns (the linear span of the
// text's glyph rows, the clipped band of the smear, the ball's 9x8 box), and
// nothing at all may change beyond the frame. Text and balls must also come
// out exactly as the plain pixel-by-pixel rules draw them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "data/builtin_font.h"
#include "data/logo_data.h"
#include "display/display.h"
#include "fuzz/guarded.h"
#include "logo/logo.h"
#include "text/glyphs.h"

namespace intro::fuzz {
namespace {

using Pixels = std::array<std::uint8_t, kFrameBytes>;

// Every glyph row full of ink: each bit of a character is drawn.
constexpr Font8x8 kInkFont = [] {
    Font8x8 font{};
    font.fill(0xFF);
    return font;
}();

// Pixels (linear index) that the allowed predicate rejects must be as they were.
template <typename Allowed>
void RequireUnchangedOutside(const Pixels& before, const Pixels& after, Allowed allowed, const char* what) {
    for (int i = 0; i < static_cast<int>(kFrameBytes); ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (before[at] != after[at] && !allowed(i)) Fail(what);
    }
}

void FuzzDrawText(FuzzedDataProvider& input, Pixels& frame, const Pixels& before) {
    const Font8x8& font = input.ConsumeBool() ? kInkFont : BuiltInFont8x8();
    TextLine text;
    text.length = input.ConsumeIntegralInRange<std::uint8_t>(0, kTextLineCapacity);
    for (int i = 0; i < text.length; ++i) {
        text.chars[static_cast<std::size_t>(i)] = input.ConsumeIntegral<std::uint8_t>();
    }
    const auto x = ConsumeInt16(input);
    const auto y = ConsumeInt16(input);
    const auto colour = input.ConsumeIntegral<std::uint8_t>();
    DrawText(FrameBuffer(frame), font, text, x, y, colour);
    // One pixel per set bit, at linear index 320(y + j) + x + 16i + 2k - 1.
    Pixels expected = before;
    for (int i = 0; i < text.length; ++i) {
        for (int j = 0; j < 8; ++j) {
            const std::uint8_t g = font[static_cast<std::size_t>(text.chars[static_cast<std::size_t>(i)] * 8 + j)];
            for (int k = 0; k < 8; ++k) {
                const int index = kFrameWidth * (y + j) + x + 16 * i + 2 * k - 1;
                if ((g >> (7 - k) & 1) != 0 && index >= 0 && index < static_cast<int>(kFrameBytes)) {
                    expected[static_cast<std::size_t>(index)] = colour;
                }
            }
        }
    }
    Require(frame == expected, "DrawText drew other pixels than its glyph bits");
    // Glyph row j spans linear indices 320(y + j) + x - 1 to
    // 320(y + j) + x + 16(n - 1) + 13 for a text of n characters.
    RequireUnchangedOutside(
        before, frame,
        [&](int index) {
            for (int j = 0; j < 8 && text.length > 0; ++j) {
                const int first = kFrameWidth * (y + j) + x - 1;
                if (index >= first && index <= first + 16 * (text.length - 1) + 14) return true;
            }
            return false;
        },
        "DrawText wrote outside its glyph rows");
}

void FuzzSmearRows(FuzzedDataProvider& input, Pixels& frame, const Pixels& before) {
    const auto x1 = ConsumeInt16(input);
    const auto y1 = ConsumeInt16(input);
    const auto x2 = ConsumeInt16(input);
    const auto y2 = ConsumeInt16(input);
    SmearRows(FrameBuffer(frame), x1, y1, x2, y2);
    RequireUnchangedOutside(
        before, frame,
        [&](int index) {
            const int row = index / kFrameWidth;
            const int column = index % kFrameWidth;
            return row >= y1 && row < y2 && column >= x1 && column < x2;
        },
        "SmearRows wrote outside its band");
    // Inside the frame, every row of the band repeats the row above it.
    const int top = std::max<int>(y1, 1);
    const int left = std::max<int>(x1, 0);
    const int right = std::min<int>(x2, kFrameWidth);
    for (int row = top; row < std::min<int>(y2, kFrameHeight); ++row) {
        for (int column = left; column < right; ++column) {
            Require(frame[static_cast<std::size_t>(row * kFrameWidth + column)] ==
                        before[static_cast<std::size_t>((top - 1) * kFrameWidth + column)],
                    "SmearRows left a band row that is not the row above the band");
        }
    }
}

void FuzzDrawBall(FuzzedDataProvider& input, Pixels& frame, const Pixels& before) {
    const auto x = ConsumeInt16(input);
    const auto y = ConsumeInt16(input);
    const auto kind = input.ConsumeIntegral<BallKind>();
    const auto shade = ConsumeInt16(input);
    DrawBall(FrameBuffer(frame), x, y, kind, shade);
    const bool inside = x >= 4 && x <= 315 && y >= 4 && y <= 195;
    // Each opaque sprite pixel p becomes the low 8 bits of p - shade.
    Pixels expected = before;
    const BallSprite& sprite = kind == 2 ? kBlueBallSprite : kRedBallSprite;
    for (int r = 0; r < kSpriteRows && inside; ++r) {
        for (int c = 0; c < kSpriteColumns; ++c) {
            const std::uint8_t p = sprite[static_cast<std::size_t>(r * kSpriteColumns + c)];
            if (p != 0) expected[static_cast<std::size_t>((y - 4 + r) * kFrameWidth + x - 4 + c)] = static_cast<std::uint8_t>(p - shade);
        }
    }
    Require(frame == expected, "DrawBall drew other colours than its sprite darkened by the shade");
    RequireUnchangedOutside(
        before, frame,
        [&](int index) {
            const int row = index / kFrameWidth;
            const int column = index % kFrameWidth;
            return inside && row >= y - 4 && row <= y + 3 && column >= x - 4 && column <= x + 4;
        },
        "DrawBall wrote outside its box, or drew a ball near the edge");
}

}  // namespace
}  // namespace intro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace intro;
    using namespace intro::fuzz;
    FuzzedDataProvider input(data, size);
    Guarded<Pixels> guarded;
    Pixels& frame = guarded.payload();
    ClearFrame(FrameBuffer(frame));
    Pixels before;
    while (input.remaining_bytes() > 0) {
        before = frame;
        switch (input.ConsumeIntegralInRange(0, 2)) {
            case 0: FuzzDrawText(input, frame, before); break;
            case 1: FuzzSmearRows(input, frame, before); break;
            default: FuzzDrawBall(input, frame, before); break;
        }
        Require(guarded.GuardsIntact(), "a write outside the frame");
    }
    return 0;
}
