#include "data/builtin_font.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace intro {
namespace {

// The readable glyph source: one raw string literal.
constexpr std::string_view kGlyphSource =
#include "data/font8x8_glyphs.inc"
    ;

struct ParsedFont {
    Font8x8 bytes{};
    std::size_t rows = 0;    // glyph rows found, 2048 when complete
    bool malformed = false;  // a line of only '#' and '.' that is not 8 long,
                             // or a run of rows that is not whole glyphs
};

// One pass over the text, one character at a time. A line is a glyph row when
// it is exactly 8 characters, each '#' (ink, a set bit) or '.' (paper); every
// other line (labels, notes, blank lines) is skipped. Consecutive rows form a
// run; a run must be a whole number of glyphs.
constexpr ParsedFont ParseGlyphSource(std::string_view text) {
    ParsedFont out;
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
                if (run % 8 != 0) out.malformed = true;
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
    if (run % 8 != 0) out.malformed = true;
    return out;
}

constexpr ParsedFont kParsed = ParseGlyphSource(kGlyphSource);
static_assert(kParsed.rows == 256 * 8, "font8x8_glyphs.inc must hold exactly 2048 glyph rows");
static_assert(!kParsed.malformed, "font8x8_glyphs.inc has a malformed glyph row or an incomplete glyph");

constexpr Font8x8 kFont = kParsed.bytes;

}  // namespace

const Font8x8& BuiltInFont8x8() { return kFont; }

}  // namespace intro
