#include "platform/terminal/half_blocks.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "display/text_colours.h"
#include "platform/terminal/decimal.h"

namespace intro {
namespace {

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr CellColour kUnknown = std::numeric_limits<CellColour>::max();
// A power of two; small (2 KB), so that a process of many callers still
// finds each one's in the processor's cache: a miss there cost more than
// the match it saves.
constexpr std::size_t kMatchedColours = 256;

int Red(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
int Green(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
int Blue(std::uint32_t c) { return static_cast<int>(c & 0xFF); }

int Distance(int r, int g, int b, int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

constexpr int Apart(int a, int b) { return a < b ? b - a : a - b; }

constexpr int NearestCubeLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        if (Apart(kCubeLevels[static_cast<std::size_t>(i)], v) < Apart(kCubeLevels[static_cast<std::size_t>(best)], v)) best = i;
    }
    return best;
}

// Each channel's nearest level, looked up once for all.
constexpr auto kNearestCubeLevel = [] {
    std::array<std::uint8_t, 256> levels{};
    for (std::size_t v = 0; v < levels.size(); ++v) levels[v] = static_cast<std::uint8_t>(NearestCubeLevel(static_cast<int>(v)));
    return levels;
}();

CellColour Nearest256(std::uint32_t c) {
    const int r = Red(c), g = Green(c), b = Blue(c);
    const int ri = kNearestCubeLevel[static_cast<std::size_t>(r)], gi = kNearestCubeLevel[static_cast<std::size_t>(g)],
              bi = kNearestCubeLevel[static_cast<std::size_t>(b)];
    const int cube = Distance(r, g, b, kCubeLevels[static_cast<std::size_t>(ri)], kCubeLevels[static_cast<std::size_t>(gi)],
                              kCubeLevels[static_cast<std::size_t>(bi)]);
    const int grey = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
    const int level = 8 + 10 * grey;
    if (Distance(r, g, b, level, level, level) < cube) return static_cast<CellColour>(232 + grey);
    return static_cast<CellColour>(16 + 36 * ri + 6 * gi + bi);
}

CellColour Nearest16(std::uint32_t c) {
    const int r = Red(c), g = Green(c), b = Blue(c);
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < 16; ++i) {
        const TextColour& t = kTextColours[static_cast<std::size_t>(i)];
        const int d = Distance(r, g, b, t.r, t.g, t.b);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<CellColour>(best);
}

CellColour Match(std::uint32_t rgb, PictureMode mode) {
    switch (mode) {
        case PictureMode::Colours256: return Nearest256(rgb);
        case PictureMode::Colours16:
        case PictureMode::Cp437: return Nearest16(rgb);
        default: return rgb;
    }
}

// The source pixels [first, end) that target pixel i of n covers out of
// `size`; at least one.
void SourceSpan(int i, int n, int size, int& first, int& end) {
    first = i * size / n;
    end = std::max((i + 1) * size / n, first + 1);
}

std::uint64_t Cell(CellColour upper, CellColour lower) { return std::uint64_t{upper} << 32 | lower; }

// What is written into one cell.
struct Glyph {
    enum Shape : std::uint8_t { Upper, Lower, Full, Blank } shape;
    CellColour foreground;  // kUnknown: any
    CellColour background;
};

// Code page 437 terminals have only the dark eight as backgrounds: a bright
// colour goes into the foreground, and of two bright colours the lower one
// is shown as its dark counterpart.
Glyph Cp437Glyph(CellColour upper, CellColour lower) {
    if (upper == lower) return upper < 8 ? Glyph{Glyph::Blank, kUnknown, upper} : Glyph{Glyph::Full, upper, kUnknown};
    if (lower < 8) return {Glyph::Upper, upper, lower};
    if (upper < 8) return {Glyph::Lower, lower, upper};
    return {Glyph::Upper, upper, lower - 8};
}

Glyph AnyGlyph(CellColour upper, CellColour lower, CellColour currentForeground) {
    if (upper != lower) return {Glyph::Upper, upper, lower};
    if (upper == currentForeground) return {Glyph::Full, upper, kUnknown};
    return {Glyph::Blank, kUnknown, upper};
}

void AppendColour(std::string& out, bool foreground, CellColour c, PictureMode mode) {
    if (mode == PictureMode::TrueColour) {
        out += foreground ? "38;2;" : "48;2;";
        AppendDecimal(out, static_cast<unsigned>(Red(c)));
        out += ';';
        AppendDecimal(out, static_cast<unsigned>(Green(c)));
        out += ';';
        AppendDecimal(out, static_cast<unsigned>(Blue(c)));
    } else if (mode == PictureMode::Colours256) {
        out += foreground ? "38;5;" : "48;5;";
        AppendDecimal(out, c);
    } else {
        const unsigned ansi = kPcToAnsiColour[c & 7];
        AppendDecimal(out, (c & 8 ? (foreground ? 90u : 100u) : (foreground ? 30u : 40u)) + ansi);
    }
}

// Sets the colours the glyph needs that the terminal does not have yet.
// Code page 437 terminals get the whole attribute, bright as bold.
void SetColours(std::string& out, const Glyph& glyph, HalfBlockScreen& s, CellColour& fg, CellColour& bg) {
    const bool needForeground = glyph.foreground != kUnknown && glyph.foreground != fg;
    const bool needBackground = glyph.background != kUnknown && glyph.background != bg;
    if (!needForeground && !needBackground) return;
    if (s.mode == PictureMode::Cp437) {
        if (glyph.foreground != kUnknown) fg = glyph.foreground;
        if (glyph.background != kUnknown) bg = glyph.background;
        if (fg == kUnknown) fg = 7;
        if (bg == kUnknown) bg = 0;
        out += fg & 8 ? "\x1b[0;1;3" : "\x1b[0;3";
        AppendDecimal(out, kPcToAnsiColour[fg & 7]);
        out += ";4";
        AppendDecimal(out, kPcToAnsiColour[bg & 7]);
        out += 'm';
        return;
    }
    out += "\x1b[";
    if (needForeground) {
        AppendColour(out, true, glyph.foreground, s.mode);
        fg = glyph.foreground;
    }
    if (needBackground) {
        if (needForeground) out += ';';
        AppendColour(out, false, glyph.background, s.mode);
        bg = glyph.background;
    }
    out += 'm';
}

void AppendShape(std::string& out, Glyph::Shape shape, TerminalCharacters characters) {
    static constexpr const char* kUtf8[] = {"\u2580", "\u2584", "\u2588", " "};
    static constexpr char kCp437[] = {'\xDF', '\xDC', '\xDB', ' '};
    switch (characters) {
        case TerminalCharacters::Utf8: out += kUtf8[shape]; break;
        case TerminalCharacters::CodePage437: out += kCp437[shape]; break;
        case TerminalCharacters::Ascii: out += ' '; break;  // only blanks are drawn
    }
}

}  // namespace

std::array<std::uint32_t, 256> PaletteRgb(const Palette& palette) {
    std::array<std::uint32_t, 256> rgb{};
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        rgb[i] = std::uint32_t{Widen6To8(palette[3 * i])} << 16 | std::uint32_t{Widen6To8(palette[3 * i + 1])} << 8 |
                 Widen6To8(palette[3 * i + 2]);
    }
    return rgb;
}

void FitFrame(std::span<const std::uint8_t, kFrameBytes> frame, const std::array<std::uint32_t, 256>& rgb,
              PictureMode mode, int width, int height, FittedPicture& out) {
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (out.matched.empty() || out.matchedMode != mode) {
        out.matched.assign(kMatchedColours, {});
        out.matchedMode = mode;
    }
    // The three channels of a colour apart in one word, so that a pixel is
    // summed in one addition: a row of the frame sums to less than 2^21 a
    // channel, and each row's sum is taken apart before the next.
    constexpr int kChannelBits = 21;
    constexpr std::uint64_t kChannel = (std::uint64_t{1} << kChannelBits) - 1;
    static_assert(kFrameWidth * 255 <= kChannel);
    std::array<std::uint64_t, 256> spread{};
    for (std::size_t i = 0; i < spread.size(); ++i) {
        const std::uint32_t c = rgb[i];
        spread[i] = std::uint64_t{(c >> 16) & 0xFF} << (2 * kChannelBits) | std::uint64_t{(c >> 8) & 0xFF} << kChannelBits |
                    (c & 0xFF);
    }
    if (out.sourceColumns.size() != static_cast<std::size_t>(width)) {
        out.sourceColumns.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            auto& [x0, x1] = out.sourceColumns[static_cast<std::size_t>(x)];
            SourceSpan(x, width, kFrameWidth, x0, x1);
        }
    }
    const auto& columns = out.sourceColumns;
    // The average's divisions as multiplications by the reciprocal
    // (rounded up, in 41 bits: exact for every sum of at most a frame's
    // pixels), of the two pixel sizes a row has at most, each computed once.
    constexpr int kReciprocalBits = 41;
    static_assert(256.0 * kFrameBytes * kFrameBytes < static_cast<double>(std::uint64_t{1} << kReciprocalBits));
    struct Reciprocal {
        unsigned n = 0;
        std::uint64_t times = 0;
    };
    std::array<Reciprocal, 2> reciprocals{};
    std::size_t replaced = 0;
    const auto reciprocalOf = [&](unsigned n) {
        for (const Reciprocal& r : reciprocals) {
            if (r.n == n) return r.times;
        }
        Reciprocal& r = reciprocals[replaced];
        replaced ^= 1;
        r = {n, ((std::uint64_t{1} << kReciprocalBits) + n - 1) / n};
        return r.times;
    };
    for (int y = 0; y < height; ++y) {
        int y0, y1;
        SourceSpan(y, height, kFrameHeight, y0, y1);
        for (int x = 0; x < width; ++x) {
            const auto [x0, x1] = columns[static_cast<std::size_t>(x)];
            unsigned r = 0, g = 0, b = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const std::uint8_t* row = frame.data() + sy * kFrameWidth;
                std::uint64_t sum = 0;
                for (int sx = x0; sx < x1; ++sx) sum += spread[row[sx]];
                r += static_cast<unsigned>(sum >> (2 * kChannelBits));
                g += static_cast<unsigned>((sum >> kChannelBits) & kChannel);
                b += static_cast<unsigned>(sum & kChannel);
            }
            const auto n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            const std::uint64_t times = reciprocalOf(n);
            const auto mean = [&](unsigned sum) {
                return static_cast<std::uint32_t>(((sum + n / 2) * times) >> kReciprocalBits);
            };
            const std::uint32_t average = mean(r) << 16 | mean(g) << 8 | mean(b);
            CellColour& pixel = out.pixels[static_cast<std::size_t>(y * width + x)];
            if (mode == PictureMode::TrueColour) {
                pixel = average;
                continue;
            }
            auto& entry = out.matched[(average * 2654435761u) >> 24 & (kMatchedColours - 1)];
            if (entry.rgb != average) entry = {average, Match(average, mode)};
            pixel = entry.colour;
        }
    }
}

void ResetHalfBlocks(HalfBlockScreen& screen, PictureMode mode, TerminalCharacters characters, CellArea area) {
    screen.mode = mode;
    screen.characters = characters;
    screen.area = area;
    screen.shown.clear();
    screen.resumeAt = 0;
}

void EncodeHalfBlocks(std::span<const std::uint8_t, kFrameBytes> frame, const std::array<std::uint32_t, 256>& rgb,
                      HalfBlockScreen& s, std::string& out) {
    const CellArea& a = s.area;
    FitFrame(frame, rgb, s.mode, a.columns, 2 * a.rows, s.picture);
    // Limited, a frame is sent against the cleared screen, black, as the
    // cells the limit leaves out are taken to be shown.
    const bool whole = s.shown.empty() && s.byteLimit == 0;
    if (s.shown.empty()) s.shown.assign(static_cast<std::size_t>(a.columns * a.rows), Cell(0, 0));
    const bool cp437 = s.mode == PictureMode::Cp437;
    const std::size_t begin = out.size();
    const std::size_t cells = s.shown.size();
    // The terminal's colours are not known at the start of a frame: the
    // frame may follow anything.
    CellColour fg = kUnknown, bg = kUnknown;
    int cursorRow = -1, cursor = -1;  // where the cursor is in the picture; -1: elsewhere
    for (std::size_t k = 0; k < cells; ++k) {
        const std::size_t i = (s.resumeAt + k) % cells;
        const int row = static_cast<int>(i) / a.columns;
        const int column = static_cast<int>(i) % a.columns;
        const CellColour upper = s.picture.pixels[static_cast<std::size_t>(2 * row * a.columns + column)];
        const CellColour lower = s.picture.pixels[static_cast<std::size_t>((2 * row + 1) * a.columns + column)];
        const std::uint64_t cell = Cell(upper, lower);
        if (!whole && s.shown[i] == cell) continue;
        s.shown[i] = cell;
        if (cursorRow != row || cursor != column) {
            out += "\x1b[";
            AppendDecimal(out, static_cast<unsigned>(a.top + row + 1));
            out += ';';
            AppendDecimal(out, static_cast<unsigned>(a.left + column + 1));
            out += 'H';
        }
        const Glyph glyph = cp437                                        ? Cp437Glyph(upper, lower)
                            : s.characters == TerminalCharacters::Ascii ? Glyph{Glyph::Blank, kUnknown, upper}
                                                                        : AnyGlyph(upper, lower, fg);
        SetColours(out, glyph, s, fg, bg);
        AppendShape(out, glyph.shape, s.characters);
        cursorRow = row;
        cursor = column + 1;
        if (s.byteLimit > 0 && out.size() - begin >= s.byteLimit) {
            s.resumeAt = (i + 1) % cells;
            return;
        }
    }
}

}  // namespace intro
