#include "platform/terminal/half_blocks.h"

#include <algorithm>
#include <cstring>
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

// Squared, as only comparisons need it; the largest value, 3 * 255 * 255, fits an int easily.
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

// In TrueColour the colour passes through unchanged.
CellColour Match(std::uint32_t rgb, PictureMode mode) {
    switch (mode) {
        case PictureMode::Colours256: return Nearest256(rgb);
        case PictureMode::Colours16:
        case PictureMode::Cp437: return Nearest16(rgb);
        default: return rgb;
    }
}

// Pixels of the frame [first, end) along one of its axes.
struct Span {
    int first = 0;
    int end = 0;
};

// The pixels of the frame that pixel i of n covers out of `size`; at least one.
Span SourceSpan(int i, int n, int size) {
    const int first = i * size / n;
    return {first, std::max((i + 1) * size / n, first + 1)};
}

// A cell's two colours as HalfBlockScreen::shown keeps them, in `bytes` bytes.
std::uint64_t Cell(CellColour upper, CellColour lower, std::size_t bytes) {
    return std::uint64_t{upper} << (4 * bytes) | lower;
}

std::uint64_t LoadCell(const std::uint8_t* at, std::size_t bytes) {
    std::uint64_t cell = 0;
    for (std::size_t b = 0; b < bytes; ++b) cell |= std::uint64_t{at[b]} << (8 * b);
    return cell;
}

void StoreCell(std::uint8_t* at, std::size_t bytes, std::uint64_t cell) {
    for (std::size_t b = 0; b < bytes; ++b) at[b] = static_cast<std::uint8_t>(cell >> (8 * b));
}

// The cleared frame's background (ClearFrame): colour 1 on even columns, 0
// on odd. Most of what is fitted anew is background around the drawing, and
// a box of it is told at a glance; its average is then one already taken.
constexpr std::uint8_t kBackgroundBytes[] = {1, 0, 1, 0, 1, 0, 1, 0, 1};
// Boxes up to this many frame columns wide are looked at for background:
// a row of one is read as one word.
constexpr int kWidestBackgroundBox = 8;

std::uint64_t Word(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// What fitting a frame's pixels takes: the palette's colours with their
// three channels apart in one word, so that a pixel is summed in one
// addition (a row of the frame sums to less than 2^21 a channel, and each
// row's sum is taken apart before the next); the reciprocals of the last
// two pixel counts averaged over; and the fits of the last few shapes of
// background box.
struct Fitting {
    static constexpr int kChannelBits = 21;
    static constexpr std::uint64_t kChannel = (std::uint64_t{1} << kChannelBits) - 1;
    static_assert(kFrameWidth * 255 <= kChannel);
    // The average's divisions as multiplications by the reciprocal (rounded
    // up, in 41 bits: exact for every sum of at most a frame's pixels).
    static constexpr int kReciprocalBits = 41;
    static_assert(256.0 * kFrameBytes * kFrameBytes < static_cast<double>(std::uint64_t{1} << kReciprocalBits));
    struct Reciprocal {
        unsigned n = 0;
        std::uint64_t times = 0;
    };
    // A background box by the parity of its first column, its width and
    // its height; 0: none yet.
    struct Background {
        unsigned shape = 0;
        CellColour colour = 0;
    };

    Fitting(std::span<const std::uint8_t, kFrameBytes> f, const std::array<std::uint32_t, 256>& rgb, PictureMode m,
            std::vector<MatchedColour>& cache)
        : frame(f), mode(m), matched(cache) {
        for (std::size_t i = 0; i < spread.size(); ++i) {
            const std::uint32_t c = rgb[i];
            spread[i] = std::uint64_t{(c >> 16) & 0xFF} << (2 * kChannelBits) |
                        std::uint64_t{(c >> 8) & 0xFF} << kChannelBits | (c & 0xFF);
        }
        if (mode != PictureMode::TrueColour && matched.size() != kMatchedColours) matched.assign(kMatchedColours, {});
        for (std::size_t parity = 0; parity < 2; ++parity) background[parity] = Word(kBackgroundBytes + parity);
        for (int w = 0; w <= kWidestBackgroundBox; ++w) {
            std::uint8_t bytes[8] = {};
            std::fill(bytes, bytes + w, 0xFF);
            masks[static_cast<std::size_t>(w)] = Word(bytes);
        }
    }

    std::span<const std::uint8_t, kFrameBytes> frame;
    PictureMode mode;
    std::vector<MatchedColour>& matched;
    std::array<std::uint64_t, 256> spread{};
    std::array<Reciprocal, 2> reciprocals{};
    std::size_t replaced = 0;
    std::array<std::uint64_t, 2> background{};  // eight bytes of it from an even column, from an odd one
    std::array<std::uint64_t, kWidestBackgroundBox + 1> masks{};  // the first w bytes of a word
    std::array<Background, 4> backgrounds{};
    std::size_t nextBackground = 0;
};

std::uint64_t ReciprocalOf(Fitting& f, unsigned n) {
    for (const Fitting::Reciprocal& r : f.reciprocals) {
        if (r.n == n) return r.times;
    }
    Fitting::Reciprocal& r = f.reciprocals[f.replaced];
    f.replaced ^= 1;
    r = {n, ((std::uint64_t{1} << Fitting::kReciprocalBits) + n - 1) / n};
    return r.times;
}

// The average of the frame's pixels in `columns` x `rows`, matched to the
// mode's colours.
CellColour AveragePixels(Fitting& f, Span columns, Span rows) {
    unsigned r = 0, g = 0, b = 0;
    for (int sy = rows.first; sy < rows.end; ++sy) {
        const std::uint8_t* row = f.frame.data() + sy * kFrameWidth;
        std::uint64_t sum = 0;
        for (int sx = columns.first; sx < columns.end; ++sx) sum += f.spread[row[sx]];
        r += static_cast<unsigned>(sum >> (2 * Fitting::kChannelBits));
        g += static_cast<unsigned>((sum >> Fitting::kChannelBits) & Fitting::kChannel);
        b += static_cast<unsigned>(sum & Fitting::kChannel);
    }
    const auto n = static_cast<unsigned>((rows.end - rows.first) * (columns.end - columns.first));
    const std::uint64_t times = ReciprocalOf(f, n);
    const auto mean = [&](unsigned sum) {
        return static_cast<std::uint32_t>(((sum + n / 2) * times) >> Fitting::kReciprocalBits);
    };
    const std::uint32_t average = mean(r) << 16 | mean(g) << 8 | mean(b);
    if (f.mode == PictureMode::TrueColour) return average;
    MatchedColour& entry = f.matched[(average * 2654435761u) >> 24 & (kMatchedColours - 1)];
    if (entry.rgb != average) entry = {average, Match(average, f.mode)};
    return entry.colour;
}

// Whether the box is all background; false where it is too wide to tell
// at a glance, or its last row's word would reach past the frame.
bool IsBackground(const Fitting& f, Span columns, Span rows) {
    const int width = columns.end - columns.first;
    if (width > kWidestBackgroundBox || static_cast<std::size_t>((rows.end - 1) * kFrameWidth + columns.first + 8) > kFrameBytes) return false;
    const std::uint64_t mask = f.masks[static_cast<std::size_t>(width)];
    const std::uint64_t background = f.background[static_cast<std::size_t>(columns.first & 1)];
    std::uint64_t differs = 0;
    for (int sy = rows.first; sy < rows.end; ++sy) differs |= Word(f.frame.data() + sy * kFrameWidth + columns.first) ^ background;
    return (differs & mask) == 0;
}

// One pixel of the fitted picture.
CellColour FitPixel(Fitting& f, Span columns, Span rows) {
    if (!IsBackground(f, columns, rows)) return AveragePixels(f, columns, rows);
    const auto shape = static_cast<unsigned>(1 | (columns.first & 1) << 1 | (columns.end - columns.first) << 2 |
                                             (rows.end - rows.first) << 6);
    for (const Fitting::Background& b : f.backgrounds) {
        if (b.shape == shape) return b.colour;
    }
    Fitting::Background& b = f.backgrounds[f.nextBackground];
    f.nextBackground = (f.nextBackground + 1) % f.backgrounds.size();
    b = {shape, AveragePixels(f, columns, rows)};
    return b.colour;
}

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
    // With equal halves one colour is enough. A dark one is a space on that background, a bright
    // one a full block, and the unused side is left open so that it forces no colour change.
    if (upper == lower) return upper < 8 ? Glyph{Glyph::Blank, kUnknown, upper} : Glyph{Glyph::Full, upper, kUnknown};
    if (lower < 8) return {Glyph::Upper, upper, lower};
    if (upper < 8) return {Glyph::Lower, lower, upper};
    // Both are bright here: 12 over 9 becomes foreground 12 on background 1.
    return {Glyph::Upper, upper, lower - 8};
}

Glyph AnyGlyph(CellColour upper, CellColour lower, CellColour currentForeground) {
    if (upper != lower) return {Glyph::Upper, upper, lower};
    // The foreground is already right, so a full block costs no colour sequence; otherwise a space
    // needs at most the background set.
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
    std::vector<MatchedColour> matched;
    Fitting fitting(frame, rgb, mode, matched);
    for (int y = 0; y < height; ++y) {
        const Span rows = SourceSpan(y, height, kFrameHeight);
        for (int x = 0; x < width; ++x) {
            out.pixels[static_cast<std::size_t>(y * width + x)] = FitPixel(fitting, SourceSpan(x, width, kFrameWidth), rows);
        }
    }
}

void ResetHalfBlocks(HalfBlockScreen& screen, PictureMode mode, TerminalCharacters characters, CellArea area) {
    if (mode != screen.mode) screen.matched.clear();
    screen.mode = mode;
    screen.characters = characters;
    screen.area = area;
    screen.shown.clear();
    screen.resumeAt = 0;
    screen.sourceColumns.resize(static_cast<std::size_t>(std::max(area.columns, 0)));
    for (int x = 0; x < area.columns; ++x) {
        const Span s = SourceSpan(x, area.columns, kFrameWidth);
        screen.sourceColumns[static_cast<std::size_t>(x)] = {static_cast<std::int16_t>(s.first), static_cast<std::int16_t>(s.end)};
    }
    MarkWholeFrameChanged(screen);
}

void MarkWholeFrameChanged(HalfBlockScreen& screen) {
    screen.stale.assign(static_cast<std::size_t>(std::max(screen.area.rows, 0)), {0, screen.area.columns});
}

void MarkFrameChanged(HalfBlockScreen& screen, const FrameArea& area) {
    if (area.rows <= 0 || area.width <= 0) return;
    // The runs' bounds: from the first run's start to the last one's end,
    // within the frame; the columns of a run that crosses a row's edge, or
    // starts before the frame, are every column.
    constexpr auto kBytes = static_cast<std::int64_t>(kFrameBytes);
    const std::int64_t begin = std::max<std::int64_t>(area.first, 0);
    const std::int64_t end =
        std::min<std::int64_t>(std::int64_t{area.first} + std::int64_t{area.rows - 1} * kFrameWidth + area.width, kBytes);
    if (end <= begin) return;
    const auto top = static_cast<int>(begin / kFrameWidth), bottom = static_cast<int>((end - 1) / kFrameWidth) + 1;
    int left = 0, right = kFrameWidth;
    if (area.first >= 0 && area.first % kFrameWidth + area.width <= kFrameWidth) {
        left = area.first % kFrameWidth;
        right = left + area.width;
    }
    const int columns = screen.area.columns, cellRows = static_cast<int>(screen.stale.size());
    int first = 0;
    while (first < columns && screen.sourceColumns[static_cast<std::size_t>(first)].second <= left) ++first;
    int last = first;
    while (last < columns && screen.sourceColumns[static_cast<std::size_t>(last)].first < right) ++last;
    if (first == last) return;
    for (int r = 0; r < cellRows; ++r) {
        // A cell row shows two pixel rows.
        const int from = SourceSpan(2 * r, 2 * cellRows, kFrameHeight).first;
        const int to = SourceSpan(2 * r + 1, 2 * cellRows, kFrameHeight).end;
        if (to <= top || from >= bottom) continue;
        HalfBlockScreen::Columns& stale = screen.stale[static_cast<std::size_t>(r)];
        if (stale.first == stale.end) stale = {first, last};
        else stale = {std::min(stale.first, first), std::max(stale.end, last)};
    }
}

void EncodeHalfBlocks(std::span<const std::uint8_t, kFrameBytes> frame, const std::array<std::uint32_t, 256>& rgb,
                      HalfBlockScreen& s, std::string& out) {
    const CellArea& a = s.area;
    const std::size_t cells = static_cast<std::size_t>(a.columns) * static_cast<std::size_t>(a.rows);
    const std::size_t cellBytes = ShownCellBytes(s.mode);
    // Limited, a frame is sent against the cleared screen, black, as the
    // cells the limit leaves out are taken to be shown; and every cell is
    // looked at, since those the last frame did not reach may differ.
    const bool whole = s.shown.empty() && s.byteLimit == 0;
    if (s.shown.empty()) s.shown.assign(cells * cellBytes, 0);
    if (s.byteLimit > 0) MarkWholeFrameChanged(s);
    if (cells == 0) return;
    Fitting fitting(frame, rgb, s.mode, s.matched);
    const bool cp437 = s.mode == PictureMode::Cp437;
    const std::size_t begin = out.size();
    // The terminal's colours are not known at the start of a frame: the
    // frame may follow anything.
    CellColour fg = kUnknown, bg = kUnknown;
    int cursorRow = -1, cursor = -1;  // where the cursor is in the picture; -1: elsewhere
    // The stale cells of row `row` in [from, to), in order; false once the
    // byte limit ends the frame.
    const auto send = [&](int row, int from, int to) {
        const HalfBlockScreen::Columns& stale = s.stale[static_cast<std::size_t>(row)];
        from = std::max(from, stale.first);
        to = std::min(to, stale.end);
        if (from >= to) return true;
        const Span upperRows = SourceSpan(2 * row, 2 * a.rows, kFrameHeight);
        const Span lowerRows = SourceSpan(2 * row + 1, 2 * a.rows, kFrameHeight);
        for (int column = from; column < to; ++column) {
            const auto [x0, x1] = s.sourceColumns[static_cast<std::size_t>(column)];
            const Span columns{x0, x1};
            const CellColour upper = FitPixel(fitting, columns, upperRows);
            const CellColour lower = FitPixel(fitting, columns, lowerRows);
            const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(a.columns) +
                                  static_cast<std::size_t>(column);
            std::uint8_t* shown = s.shown.data() + i * cellBytes;
            const std::uint64_t cell = Cell(upper, lower, cellBytes);
            if (!whole && LoadCell(shown, cellBytes) == cell) continue;
            StoreCell(shown, cellBytes, cell);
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
                return false;
            }
        }
        return true;
    };
    // From the cell it resumes at round to the one before it.
    const int startRow = static_cast<int>(s.resumeAt / static_cast<std::size_t>(a.columns));
    const int startColumn = static_cast<int>(s.resumeAt % static_cast<std::size_t>(a.columns));
    bool more = send(startRow, startColumn, a.columns);
    for (int k = 1; more && k < a.rows; ++k) more = send((startRow + k) % a.rows, 0, a.columns);
    if (more) send(startRow, 0, startColumn);
    for (HalfBlockScreen::Columns& stale : s.stale) stale = {};
}

}  // namespace intro
