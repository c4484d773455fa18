#include "data/builtin_font.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace intro {
namespace {

// The readable glyph sources: one raw string literal each.
constexpr std::string_view kGlyphSource8x8 =
#include "data/font8x8_glyphs.inc"
    ;
constexpr std::string_view kGlyphSource8x16 =
#include "data/font8x16_glyphs.inc"
    ;

template <std::size_t kGlyphRows>
struct ParsedFont {
    std::array<std::uint8_t, 256 * kGlyphRows> bytes{};
    std::size_t rows = 0;    // glyph rows found, 256 * kGlyphRows when complete
    bool malformed = false;  // a line of only '#' and '.' that is not 8 long,
                             // or a run of rows that is not whole glyphs
};

// One pass over the text, one character at a time. A line is a glyph row when
// it is exactly 8 characters, each '#' (ink, a set bit) or '.' (paper); every
// other line (labels, notes, blank lines) is skipped. Consecutive rows form a
// run; a run must be a whole number of glyphs of kGlyphRows rows.
template <std::size_t kGlyphRows>
constexpr ParsedFont<kGlyphRows> ParseGlyphSource(std::string_view text) {
    ParsedFont<kGlyphRows> out;
    std::size_t length = 0;  // characters in the current line so far
    bool onlyPixels = true;  // current line is all '#' and '.' so far
    unsigned bits = 0;       // the current line's pixels, leftmost first
    std::size_t run = 0;     // rows since the last non-row line

    auto endLine = [&] {
        if (onlyPixels && length == 8) {
            if (out.rows < out.bytes.size()) out.bytes[out.rows] = static_cast<std::uint8_t>(bits);
            ++out.rows;
            ++run;
        } else {
            if (onlyPixels && length != 0) out.malformed = true;
            if (length != 0) {
                if (run % kGlyphRows != 0) out.malformed = true;
                run = 0;
            }
        }
        length = 0;
        onlyPixels = true;
        bits = 0;
    };

    for (char ch : text) {
        if (ch == '\n') {
            endLine();
        } else if (ch != '\r') {
            ++length;
            if (ch == '#' || ch == '.') {
                bits = ((bits << 1) | (ch == '#' ? 1u : 0u)) & 0xFFu;
            } else {
                onlyPixels = false;
            }
        }
    }
    endLine();
    if (run % kGlyphRows != 0) out.malformed = true;
    return out;
}

constexpr ParsedFont<8> kParsed8x8 = ParseGlyphSource<8>(kGlyphSource8x8);
static_assert(kParsed8x8.rows == 256 * 8, "font8x8_glyphs.inc must hold exactly 2048 glyph rows");
static_assert(!kParsed8x8.malformed, "font8x8_glyphs.inc has a malformed glyph row or an incomplete glyph");

constexpr ParsedFont<16> kParsed8x16 = ParseGlyphSource<16>(kGlyphSource8x16);
static_assert(kParsed8x16.rows == 256 * 16, "font8x16_glyphs.inc must hold exactly 4096 glyph rows");
static_assert(!kParsed8x16.malformed, "font8x16_glyphs.inc has a malformed glyph row or an incomplete glyph");

constexpr Font8x8 kFont8x8 = kParsed8x8.bytes;
constexpr Font8x16 kFont8x16 = kParsed8x16.bytes;

}  // namespace

const Font8x8& BuiltInFont8x8() { return kFont8x8; }

const Font8x16& BuiltInFont8x16() { return kFont8x16; }

}  // namespace intro
