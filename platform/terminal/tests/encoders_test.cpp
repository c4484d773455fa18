// The picture encoders, checked by playing what they send on a model of
// the receiving terminal and comparing with the frame.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spng.h>

#include "data/palette.h"
#include "display/text_colours.h"
#include "driver/intro.h"
#include "platform/headless/headless_platform.h"
#include "platform/terminal/connection.h"
#include "platform/terminal/decimal.h"
#include "platform/terminal/graphics_encoders.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/picture_modes.h"
#include "platform/terminal/terminal_platform.h"

namespace intro {
namespace {

using Frame = std::array<std::uint8_t, kFrameBytes>;

// A control sequence, ESC [ then numbers split by ';' then its final byte,
// read from the ESC at `at`: the numbers, the final byte and the index of it.
struct ControlSequence {
    std::vector<int> params{0};
    char final = 0;
    std::size_t last = 0;
};

ControlSequence ReadControlSequence(const std::string& s, std::size_t at) {
    ControlSequence sequence;
    std::size_t j = at + 2;
    for (; s.at(j) >= '0' && s.at(j) <= ';'; ++j) {
        if (s[j] == ';') sequence.params.push_back(0);
        else sequence.params.back() = sequence.params.back() * 10 + (s[j] - '0');
    }
    sequence.final = s[j];
    sequence.last = j;
    return sequence;
}

// Frames of a real run: logo, text and stripes.
std::vector<Frame> RunFrames(int count) {
    HeadlessPlatform platform;
    Intro intro;
    EXPECT_EQ(StartUp(intro, platform, 7), StartUpResult::Ready);
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        RunFrame(intro, platform);
        frames.push_back(platform.shown);
    }
    ShutDown(intro, platform);
    return frames;
}

const std::vector<Frame>& Frames() {
    // The intro is run once, on the first call, and the tests share its frames. An index must stay
    // below 200.
    static const std::vector<Frame> frames = RunFrames(200);
    return frames;
}

// What a terminal shows of half blocks: per cell its glyph, foreground and
// background, read from cursor positions, SGR colours and the four glyphs.
struct ModelTerminal {
    struct Cell {
        int glyph = ' ';  // 'U' upper half, 'L' lower half, 'F' full, ' ' blank
        // A palette number or a 24-bit value 0xRRGGBB, depending on the mode.
        CellColour fg = 0, bg = 0;
    };
    int columns, rows;
    std::vector<Cell> cells;
    int row = 0, column = 0;
    CellColour fg = 7, bg = 0;
    bool bold = false;
    PictureMode mode;

    ModelTerminal(int c, int r, PictureMode m) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r)), mode(m) {}

    // Parameters apply from left to right, so a colour after a 0 in the same sequence survives the
    // reset. The one table serves for ANSI to PC too, because exchanging red and blue undoes
    // itself: ANSI 1 is PC 4, and ANSI 4 is PC 1.
    void Sgr(const std::vector<int>& p) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            const int n = p[i];
            auto ansiToPc = [](int a) { return static_cast<CellColour>(kPcToAnsiColour[static_cast<std::size_t>(a)]); };
            if (n == 0) { fg = 7; bg = 0; bold = false; }
            else if (n == 1) bold = true;
            else if (n >= 30 && n <= 37) fg = ansiToPc(n - 30);
            else if (n >= 90 && n <= 97) fg = ansiToPc(n - 90) + 8;
            else if (n >= 40 && n <= 47) bg = ansiToPc(n - 40);
            else if (n >= 100 && n <= 107) bg = ansiToPc(n - 100) + 8;
            else if ((n == 38 || n == 48) && p.at(i + 1) == 5) {
                (n == 38 ? fg : bg) = static_cast<CellColour>(p.at(i + 2));
                // Skips the 5 and the colour number, which would otherwise be read as attributes
                // of their own; the 24-bit form below skips the 2 and three components.
                i += 2;
            } else if ((n == 38 || n == 48) && p.at(i + 1) == 2) {
                (n == 38 ? fg : bg) = static_cast<CellColour>(p.at(i + 2) << 16 | p.at(i + 3) << 8 | p.at(i + 4));
                i += 4;
            } else {
                // A code the model does not know fails the test instead of being ignored, as the
                // picture compared would then mean nothing.
                ADD_FAILURE() << "SGR " << n;
            }
        }
    }

    void Put(int glyph) {
        ASSERT_LT(row, rows);
        ASSERT_LT(column, columns);
        // In code page 437 mode a bright foreground is sent as bold with one of the eight dark
        // colours: colour 4 with bold shows as 12. In the other modes bold adds nothing here.
        const CellColour shownFg = mode == PictureMode::Cp437 && bold ? fg + 8 : fg;
        cells[static_cast<std::size_t>(row * columns + column)] = {glyph, shownFg, bg};
        // The cursor stays in the last column, as with line wrapping off, so an encoder that
        // counted on wrapping would overwrite that cell and fail the comparison.
        if (column < columns - 1) ++column;  // no wrapping
    }

    void Play(const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c == 0x1B) {
                ASSERT_EQ(s.at(i + 1), '[');
                const ControlSequence sequence = ReadControlSequence(s, i);
                if (sequence.final == 'H') {
                    row = sequence.params.at(0) - 1;
                    column = sequence.params.at(1) - 1;
                } else if (sequence.final == 'n') {
                    // A cursor report asked for: nothing shown.
                } else {
                    ASSERT_EQ(sequence.final, 'm');
                    Sgr(sequence.params);
                }
                i = sequence.last;
            } else if (mode == PictureMode::Cp437) {
                const std::map<int, int> glyphs = {{0xDF, 'U'}, {0xDC, 'L'}, {0xDB, 'F'}, {' ', ' '}};
                ASSERT_TRUE(glyphs.count(c)) << int(c);
                Put(glyphs.at(c));
            } else if (c == ' ') {
                Put(' ');
            } else {
                const std::string utf8 = s.substr(i, 3);
                const std::map<std::string, int> glyphs = {{"\u2580", 'U'}, {"\u2584", 'L'}, {"\u2588", 'F'}};
                ASSERT_TRUE(glyphs.count(utf8)) << i;
                Put(glyphs.at(utf8));
                i += 2;
            }
        }
    }

    // The two colours a cell shows.
    std::pair<CellColour, CellColour> Shows(int r, int c) const {
        const Cell& cell = cells[static_cast<std::size_t>(r * columns + c)];
        switch (cell.glyph) {
            case 'U': return {cell.fg, cell.bg};
            case 'L': return {cell.bg, cell.fg};
            case 'F': return {cell.fg, cell.fg};
            default: return {cell.bg, cell.bg};
        }
    }
};

TEST(HalfBlocks, WhatIsSentShowsTheFittedFrameAndOnlyChangesFollow) {
    const auto rgb = PaletteRgb(kIntroPalette);
    for (const PictureMode mode : {PictureMode::TrueColour, PictureMode::Colours256, PictureMode::Colours16,
                                   PictureMode::Cp437}) {
        const CellArea area{3, 1, 80, 25};
        HalfBlockScreen screen;
        ResetHalfBlocks(screen, mode, PictureModeRowOf(mode).characters, area);
        ModelTerminal terminal(90, 30, mode);
        std::size_t firstBytes = 0, changeBytes = 0;
        for (int f = 40; f < 200; f += 40) {
            std::string out;
            MarkWholeFrameChanged(screen);
            EncodeHalfBlocks(Frames()[static_cast<std::size_t>(f)], rgb, screen, out);
            (f == 40 ? firstBytes : changeBytes) = out.size();
            terminal.Play(out);
            FittedPicture expected;
            FitFrame(Frames()[static_cast<std::size_t>(f)], rgb, mode, 80, 50, expected);
            int exact = 0;
            for (int r = 0; r < 25; ++r) {
                for (int c = 0; c < 80; ++c) {
                    const CellColour upper = expected.pixels[static_cast<std::size_t>(2 * r * 80 + c)];
                    const CellColour lower = expected.pixels[static_cast<std::size_t>((2 * r + 1) * 80 + c)];
                    const auto [shownUpper, shownLower] = terminal.Shows(area.top + r, area.left + c);
                    if (mode == PictureMode::Cp437) {
                        // Only the lower of two bright colours may be shown dark.
                        EXPECT_EQ(shownUpper, upper);
                        EXPECT_TRUE(shownLower == lower || (lower >= 8 && upper >= 8 && shownLower == lower - 8));
                        exact += shownLower == lower;
                    } else {
                        ASSERT_EQ(shownUpper, upper) << PictureModeName(mode) << " frame " << f << " cell " << r << "," << c;
                        ASSERT_EQ(shownLower, lower) << PictureModeName(mode) << " frame " << f << " cell " << r << "," << c;
                    }
                }
            }
            if (mode == PictureMode::Cp437) {
                EXPECT_GT(exact, 1900);
            }
        }
        EXPECT_LT(changeBytes, firstBytes) << PictureModeName(mode);
        // The same frame again sends nothing.
        std::string again;
        MarkWholeFrameChanged(screen);
        EncodeHalfBlocks(Frames()[160], rgb, screen, again);
        EXPECT_EQ(again, "") << PictureModeName(mode);
    }
}

TEST(HalfBlocks, EachCharacterSetGetsOnlyItsOwnBytes) {
    // Past 7Fh: UTF-8 half blocks, code page 437's, or (ASCII, for a terminal
    // that may act on 80h-9Fh) none at all, the cells as coloured spaces.
    const auto rgb = PaletteRgb(kIntroPalette);
    struct Case {
        PictureMode mode;
        TerminalCharacters characters;
        std::string allowed;  // the bytes past 7Fh it may send
    };
    const Case cases[] = {
        {PictureMode::TrueColour, TerminalCharacters::Utf8, "\xe2\x96\x80\x84\x88"},
        {PictureMode::TrueColour, TerminalCharacters::CodePage437, "\xdf\xdc\xdb"},
        {PictureMode::TrueColour, TerminalCharacters::Ascii, ""},
        {PictureMode::Colours256, TerminalCharacters::Ascii, ""},
        {PictureMode::Colours16, TerminalCharacters::Ascii, ""},
    };
    for (const Case& c : cases) {
        HalfBlockScreen screen;
        ResetHalfBlocks(screen, c.mode, c.characters, {0, 0, 80, 25});
        std::string out;
        for (int f = 40; f < 200; f += 40) {
            MarkWholeFrameChanged(screen);
            EncodeHalfBlocks(Frames()[static_cast<std::size_t>(f)], rgb, screen, out);
        }
        std::size_t high = 0;
        for (const char b : out) {
            if (static_cast<unsigned char>(b) < 0x80) continue;
            ++high;
            ASSERT_NE(c.allowed.find(b), std::string::npos)
                << PictureModeName(c.mode) << " / " << static_cast<int>(c.characters) << ": byte "
                << static_cast<int>(static_cast<unsigned char>(b));
        }
        EXPECT_EQ(high > 0, !c.allowed.empty()) << PictureModeName(c.mode);
        if (c.characters == TerminalCharacters::Ascii) {
            EXPECT_NE(out.find(' '), std::string::npos);
        }
    }
}

TEST(HalfBlocks, TheFrameIsBoxAveragedDownAndRepeatedUp) {
    // The cleared frame: columns of colour 1 and 0. Two columns to a pixel
    // average them; more pixels than columns repeat them.
    Frame stripes{};
    // Rows are 320 wide, an even number, so each row has colour 1 in its even columns.
    for (std::size_t i = 0; i < stripes.size(); i += 2) stripes[i] = 1;
    const auto rgb = PaletteRgb(kIntroPalette);
    FittedPicture half, doubled;
    FitFrame(stripes, rgb, PictureMode::TrueColour, 160, 100, half);
    const std::uint32_t one = rgb[1];
    // Colour 0 is black, so each box averages a component v with 0, rounding half up: (v + 1) / 2,
    // which makes 128 of 255.
    const std::uint32_t average = ((((one >> 16) & 0xFF) + 1) / 2) << 16 | ((((one >> 8) & 0xFF) + 1) / 2) << 8 |
                                  ((one & 0xFF) + 1) / 2;
    for (const CellColour c : half.pixels) ASSERT_EQ(c, average);
    FitFrame(stripes, rgb, PictureMode::TrueColour, 640, 400, doubled);
    // Each column of the frame fills two pixels: x 0 and 1 show column 0, x 2 and 3 show column 1.
    for (int x = 0; x < 640; ++x) ASSERT_EQ(doubled.pixels[static_cast<std::size_t>(x)], (x / 2) % 2 == 0 ? one : 0u) << x;
}

// Whether the terminal shows `frame` as fitted to the area's cells, in a
// mode that shows every colour as it is (not code page 437).
::testing::AssertionResult ShowsFrame(const ModelTerminal& terminal, const Frame& frame, PictureMode mode, CellArea area) {
    FittedPicture expected;
    FitFrame(frame, PaletteRgb(kIntroPalette), mode, area.columns, 2 * area.rows, expected);
    for (int r = 0; r < area.rows; ++r) {
        for (int c = 0; c < area.columns; ++c) {
            const auto upper = expected.pixels[static_cast<std::size_t>(2 * r * area.columns + c)];
            const auto lower = expected.pixels[static_cast<std::size_t>((2 * r + 1) * area.columns + c)];
            if (terminal.Shows(area.top + r, area.left + c) != std::pair(upper, lower)) {
                return ::testing::AssertionFailure() << "cell " << r << "," << c;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The frame with the area's runs (as ClearArea takes them) painted in `colour`.
Frame Painted(Frame frame, const FrameArea& area, std::uint8_t colour) {
    for (int r = 0; r < area.rows; ++r) {
        const int first = area.first + r * kFrameWidth;
        for (int i = std::max(first, 0); i < std::min(first + area.width, static_cast<int>(kFrameBytes)); ++i) {
            frame[static_cast<std::size_t>(i)] = colour;
        }
    }
    return frame;
}

TEST(HalfBlocks, AChangeMarkedAnywhereIsSentWhereverItsRunsReach) {
    // Areas as the core's drawings give them: inside, across a row's edge
    // into the next, from before the frame, past its end, one pixel, none.
    const FrameArea areas[] = {
        {3 * kFrameWidth + 10, 40, 6},      {20 * kFrameWidth + 300, 50, 3}, {-kFrameWidth - 5, 30, 4},
        {199 * kFrameWidth + 310, 40, 2},   {100 * kFrameWidth + 161, 1, 1}, {kFrameWidth * 50, kFrameWidth, 200},
        {5 * kFrameWidth + 7, 0, 3},
    };
    Frame cleared{};
    ClearFrame(FrameBuffer(cleared.data(), kFrameBytes));
    const auto rgb = PaletteRgb(kIntroPalette);
    for (const CellArea cells : {CellArea{0, 0, 64, 24}, CellArea{2, 1, 33, 9}}) {
        for (const FrameArea& area : areas) {
            SCOPED_TRACE("cells " + std::to_string(cells.columns) + "x" + std::to_string(cells.rows) + ", area from " +
                         std::to_string(area.first) + ", " + std::to_string(area.width) + "x" + std::to_string(area.rows));
            HalfBlockScreen screen;
            ResetHalfBlocks(screen, PictureMode::Colours256, TerminalCharacters::Utf8, cells);
            ModelTerminal terminal(cells.left + cells.columns, cells.top + cells.rows, PictureMode::Colours256);
            std::string out;
            EncodeHalfBlocks(cleared, rgb, screen, out);
            const Frame painted = Painted(cleared, area, 200);
            MarkFrameChanged(screen, area);
            EncodeHalfBlocks(painted, rgb, screen, out);
            terminal.Play(out);
            EXPECT_TRUE(ShowsFrame(terminal, painted, PictureMode::Colours256, cells));
            // Marked again with nothing changed, nothing is sent.
            out.clear();
            MarkFrameChanged(screen, area);
            EncodeHalfBlocks(painted, rgb, screen, out);
            EXPECT_EQ(out, "");
        }
    }
}

TEST(HalfBlocks, APlatformThatSendsSomeFramesShowsEachAsFittedWhole) {
    // The platform marks what the core drew; frames it could not send (the
    // output not drained yet) are marked too, so the next one sent carries
    // their changes. Drained at uneven gaps, as a caller's link takes them,
    // some long enough for the drawing to have moved far.
    for (const PictureMode mode : {PictureMode::Colours256, PictureMode::TrueColour, PictureMode::Colours16}) {
        SCOPED_TRACE(std::string(PictureModeName(mode)));
        Connection connection;
        std::atomic<int> stop{0};
        TerminalSettings settings;
        settings.mode = mode;
        settings.stepped = true;
        settings.sendEndScreen = false;
        settings.driverSize = [] { return TerminalSize{80, 24, 0, 0}; };
        TerminalPlatform platform(connection, settings, stop);
        platform.StartDetecting();
        platform.TakeInput("\x1b[?62;22c\x1b[?62;22c\x1b[?62;22c\x1b[?62;22c\x1b[?62;22c\x1b[?62;22c");
        Intro intro;
        ASSERT_EQ(StartUp(intro, platform, 7), StartUpResult::Ready);
        connection.queued.clear();  // the queries and the cleared screen
        connection.pieces.clear();
        const CellArea area = platform.PictureArea();
        ModelTerminal terminal(80, 24, mode);
        int sent = 0;
        Frame queued{};  // the frame that went into the queue
        for (int f = 0, gap = 1; f < 900; ++f) {
            const bool empty = connection.queued.empty();
            RunFrame(intro, platform);
            if (empty && !connection.queued.empty()) std::copy(intro.framePixels, intro.framePixels + kFrameBytes, queued.begin());
            if (f % gap != 0) continue;
            gap = gap == 7 ? 60 : gap == 60 ? 1 : gap + 1;
            if (connection.queued.empty()) continue;
            terminal.Play(connection.queued);
            connection.queued.clear();
            connection.pieces.clear();
            platform.TakeInput("\x1b[1;1R");
            ++sent;
            ASSERT_TRUE(ShowsFrame(terminal, queued, mode, area)) << "frame " << f;
        }
        EXPECT_GT(sent, 50);
        ShutDown(intro, platform);
    }
}

TEST(PictureFit, TheFrameIsShownAtFourToThreeCentred) {
    struct Case {
        int columns, rows, cellWidth, cellHeight;
        CellArea area;
    };
    // How the numbers come about: 24 rows of 20 pixels are 480 high, 4:3 makes that 640 wide, or
    // 64 columns of 10, and the 16 left over put it at column 8. In the narrow case 600 pixels of
    // width allow 450 of height, 22.5 rows rounded to 23, with (40 - 23) / 2 = 8 rows above.
    const std::vector<Case> cases = {
        {80, 24, 0, 0, {8, 0, 64, 24}},      // cells of unknown shape: twice as tall as wide
        {80, 24, 10, 20, {8, 0, 64, 24}},
        {80, 25, 5, 12, {0, 0, 80, 25}},     // the text mode's cells: the whole screen
        {60, 40, 10, 20, {0, 8, 60, 23}},    // narrow: full width, centred down
        {200, 50, 9, 18, {33, 0, 133, 50}},
        {1, 1, 0, 0, {0, 0, 1, 1}},
        // No larger than the frame can fill (a cell a frame column, two half
        // blocks a frame row): the fit of 320x100 cells, centred in the rest.
        {320, 100, 0, 0, {26, 0, 267, 100}},
        {321, 101, 0, 0, {27, 0, 267, 100}},
        {1000, 1000, 0, 0, {366, 450, 267, 100}},
        {1000, 1000, 10, 40, {340, 470, 320, 60}},   // tall cells: the columns are the limit
        {1000, 60, 9, 18, {420, 0, 160, 60}},        // wide, but the rows within: as before
    };
    for (const Case& c : cases) {
        const CellArea a = FitPicture(c.columns, c.rows, c.cellWidth, c.cellHeight);
        EXPECT_EQ(a.left, c.area.left) << c.columns << "x" << c.rows;
        EXPECT_EQ(a.top, c.area.top) << c.columns << "x" << c.rows;
        EXPECT_EQ(a.columns, c.area.columns) << c.columns << "x" << c.rows;
        EXPECT_EQ(a.rows, c.area.rows) << c.columns << "x" << c.rows;
    }
}

// The fits of the modes that do not fill the cells: sixel's image at its
// own pixels, code page 437 within a BBS terminal's 80x25.
TEST(PictureFit, SixelAndBbsScreensAreFittedTheirOwnWay) {
    struct Case {
        PictureFit (*fit)(const TerminalSize&);
        TerminalSize size;
        CellArea area;
        int scale;
    };
    const std::vector<Case> cases = {
        {FitSixelImage, {80, 24, 800, 480}, {8, 1, 64, 20}, 2},    // twice the frame fits above the last row
        {FitSixelImage, {100, 30, 1000, 600}, {18, 4, 64, 20}, 2},
        {FitSixelImage, {40, 11, 320, 220}, {0, 0, 40, 10}, 1},    // only once
        {FitSixelImage, {80, 24, 0, 0}, {0, 0, 80, 23}, 2},        // no pixels known: 10x20 cells taken
        {FitToBbsScreen, {132, 50, 0, 0}, {0, 0, 80, 25}, 1},      // never past 80x25
        {FitToBbsScreen, {40, 12, 0, 0}, {1, 0, 38, 12}, 1},       // the text mode's cells in fewer
        {FitToBbsScreen, {80, 25, 480, 325}, {4, 0, 72, 25}, 1},   // the caller's 6x13 cells, where it says
    };
    for (const Case& c : cases) {
        const PictureFit f = c.fit(c.size);
        const std::string what = std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows);
        EXPECT_EQ(f.area.left, c.area.left) << what;
        EXPECT_EQ(f.area.top, c.area.top) << what;
        EXPECT_EQ(f.area.columns, c.area.columns) << what;
        EXPECT_EQ(f.area.rows, c.area.rows) << what;
        EXPECT_EQ(f.scale, c.scale) << what;
    }
}

// Sixel places images at rows of cells only where it knows their height.
TEST(PictureFit, TheCellHeightIsCertainReportedOrFromWholeRows) {
    struct Case {
        const char* what;
        TerminalSize size;
        int reported, height;
    };
    const Case cases[] = {
        {"whole rows", {80, 24, 800, 480}, 0, 20},
        {"a border counted in", {100, 32, 804, 484}, 0, 0},
        {"reported, the border aside", {100, 32, 804, 484}, 15, 15},
        {"no pixels", {80, 24, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CertainCellHeight(c.size, c.reported), c.height) << c.what;
}

TEST(AppendDecimal, EveryDigitIsWrittenAfterWhatWasThere) {
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {0, "0"}, {7, "7"}, {10, "10"}, {255, "255"}, {1000, "1000"}, {4294967295u, "4294967295"}};
    for (const auto& [value, digits] : cases) {
        std::string out = "\x1b[";
        AppendDecimal(out, value);
        EXPECT_EQ(out, "\x1b[" + digits);
    }
}

// Decodes a sixel image into colour register numbers, and its registers.
struct SixelImage {
    int width = 0, height = 0;
    // Register numbers row by row; -1 where nothing was painted.
    std::vector<int> pixels;
    std::map<int, std::array<int, 3>> registers;
};

SixelImage DecodeSixel(const std::string& s) {
    SixelImage image;
    EXPECT_EQ(s.rfind("\x1bP0;1;0q\"1;1;", 0), 0u);
    std::size_t i = s.find('"') + 5;
    auto number = [&] {
        int n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
        return n;
    };
    image.width = number();
    ++i;
    image.height = number();
    image.pixels.assign(static_cast<std::size_t>(image.width * image.height), -1);
    int colour = 0, x = 0, band = 0;
    std::string paintedTwice;  // where the first was
    while (i < s.size() && s[i] != '\x1b') {
        const char c = s[i];
        if (c == '#') {
            ++i;
            colour = number();
            if (i < s.size() && s[i] == ';') {
                ++i;
                EXPECT_EQ(number(), 2);
                std::array<int, 3> rgb{};
                for (int& v : rgb) { ++i; v = number(); }
                image.registers[colour] = rgb;
            }
            continue;
        }
        int repeat = 1;
        if (c == '!') {
            ++i;
            repeat = number();
        }
        const char d = s[i++];
        if (d == '$') { x = 0; continue; }
        if (d == '-') { x = 0; ++band; continue; }
        const int bits = d - '?';
        for (int k = 0; k < repeat; ++k, ++x) {
            for (int b = 0; b < 6; ++b) {
                const int y = band * 6 + b;
                if ((bits >> b & 1) && y < image.height && x < image.width) {
                    int& p = image.pixels[static_cast<std::size_t>(y * image.width + x)];
                    if (p != -1 && paintedTwice.empty()) paintedTwice = std::to_string(x) + "," + std::to_string(y);
                    p = colour;
                }
            }
        }
    }
    EXPECT_EQ(paintedTwice, "") << "a pixel painted twice";
    EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
    return image;
}

TEST(Sixel, EveryPixelIsItsOwnPaletteEntryAtEachScale) {
    const Frame& frame = Frames()[120];
    SixelScreen screen;
    for (const int scale : {1, 2}) {
        std::string out;
        EncodeSixelRows(frame, kIntroPalette, scale, 0, 200 * scale, screen, out);
        const SixelImage image = DecodeSixel(out);
        ASSERT_EQ(image.width, 320 * scale);
        ASSERT_EQ(image.height, 200 * scale);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const int index = frame[static_cast<std::size_t>(y / scale * 320 + x / scale)];
                ASSERT_EQ(image.pixels[static_cast<std::size_t>(y * image.width + x)], index) << x << "," << y;
            }
        }
        for (const auto& [n, rgb] : image.registers) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(rgb[static_cast<std::size_t>(c)], (kIntroPalette[static_cast<std::size_t>(3 * n + c)] * 100 + 31) / 63);
            }
        }
    }
}

// What a stream of cursor moves, the black background and sixel images
// does: each image decoded, and the cell it starts at.
struct PlacedImage {
    int row, column;
    SixelImage image;
};

std::vector<PlacedImage> PlaySixelStream(const std::string& s) {
    std::vector<PlacedImage> images;
    int row = 0, column = 0;
    for (std::size_t i = 0; i < s.size();) {
        EXPECT_EQ(s[i], '\x1b') << "at " << i;
        if (s.at(i + 1) == '[') {
            const ControlSequence sequence = ReadControlSequence(s, i);
            if (sequence.final == 'H') {
                row = sequence.params.at(0) - 1;
                column = sequence.params.at(1) - 1;
            } else {
                EXPECT_EQ(sequence.final, 'm');
                EXPECT_EQ(sequence.params, std::vector<int>{40});
            }
            i = sequence.last + 1;
        } else {
            const std::size_t end = s.find("\x1b\\", i);
            if (end == std::string::npos) {
                ADD_FAILURE() << "an image not ended";
                break;
            }
            images.push_back({row, column, DecodeSixel(s.substr(i, end + 2 - i))});
            i = end + 2;
        }
    }
    return images;
}

// A terminal's screen in pixels, as sixel images leave it: their pixels
// painted over what is there (xterm), or every cell an image reaches
// replaced by it, what it leaves unpainted black (mlterm).
struct SixelTerminal {
    int cellWidth, cellHeight, columns, rows;
    bool replacesCells;
    std::vector<std::array<int, 3>> pixels;  // in percent, as the registers give them

    SixelTerminal(int cw, int ch, int c, int r, bool replaces)
        : cellWidth(cw), cellHeight(ch), columns(c), rows(r), replacesCells(replaces),
          pixels(static_cast<std::size_t>(cw * c * ch * r)) {}

    int Width() const { return cellWidth * columns; }
    std::array<int, 3>& At(int x, int y) { return pixels[static_cast<std::size_t>(y * Width() + x)]; }

    void Show(const PlacedImage& placed) {
        const SixelImage& image = placed.image;
        const int left = placed.column * cellWidth, top = placed.row * cellHeight;
        ASSERT_LE(left + image.width, Width());
        ASSERT_LE(top + image.height, cellHeight * rows);
        if (replacesCells) {
            const int right = std::min(Width(), (left + image.width + cellWidth - 1) / cellWidth * cellWidth);
            const int bottom = std::min(cellHeight * rows, (top + image.height + cellHeight - 1) / cellHeight * cellHeight);
            for (int y = top; y < bottom; ++y) {
                for (int x = left; x < right; ++x) At(x, y) = {0, 0, 0};
            }
        }
        std::array<std::optional<std::array<int, 3>>, 256> registers;
        for (const auto& [n, rgb] : image.registers) registers.at(static_cast<std::size_t>(n)) = rgb;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const int p = image.pixels[static_cast<std::size_t>(y * image.width + x)];
                if (p < 0) continue;
                const auto& colour = registers.at(static_cast<std::size_t>(p));
                ASSERT_TRUE(colour) << "register " << p << " used, not defined";
                At(left + x, top + y) = *colour;
            }
        }
    }
};

// After every frame the terminal shows what the whole image, sent each
// frame, shows: on a terminal that paints images over the picture and on
// one that replaces the cells they reach, with cells whose height puts
// images at odd rows, and with none told (every change the whole image).
TEST(Sixel, EachFrameSendsTheRowsOfCellsThatChangedAndShowsAsTheWholeImage) {
    struct Case {
        const char* what;
        int cellWidth, cellHeight;  // the terminal's
        int toldHeight;             // the encoder's
        int scale;
    };
    const Case cases[] = {
        {"10x20 cells, twice the frame", 10, 20, 20, 2},
        {"8x15 cells: images begin at odd rows", 8, 15, 15, 2},
        {"7x13 cells, the frame once", 7, 13, 13, 1},
        {"the cell height not told", 10, 20, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int columns = (320 * c.scale + c.cellWidth - 1) / c.cellWidth;
        const int rows = (200 * c.scale + c.cellHeight - 1) / c.cellHeight;
        const PictureFit fit{{3, 2, columns, rows}, c.scale};
        std::vector<SixelTerminal> shown, whole;
        for (const bool replaces : {false, true}) {
            shown.emplace_back(c.cellWidth, c.cellHeight, columns + 6, rows + 4, replaces);
            whole.emplace_back(c.cellWidth, c.cellHeight, columns + 6, rows + 4, replaces);
        }
        // Frames of the run, then the last with only the frame row changed
        // whose two screen rows, at 8x15 cells, lie in two rows of cells.
        std::vector<Frame> frames(Frames().begin() + 100, Frames().begin() + 160);
        Frame oneRow = frames.back();
        for (int x = 0; x < 320; ++x) {
            std::uint8_t& p = oneRow[static_cast<std::size_t>(7 * 320 + x)];
            p = static_cast<std::uint8_t>((p + 1) % kPaletteEntries);
        }
        frames.push_back(oneRow);
        SixelScreen changes, each;
        ResetSixel(changes, c.toldHeight);
        std::size_t sent = 0, sentWhole = 0;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            // Refitted in place: the picture sent whole again.
            if (f == 30) ResetSixel(changes, c.toldHeight);
            std::string out, all;
            EncodeSixel(frames[f], kIntroPalette, fit, changes, out);
            ResetSixel(each, c.toldHeight);
            EncodeSixel(frames[f], kIntroPalette, fit, each, all);
            sent += out.size();
            sentWhole += all.size();
            const std::vector<PlacedImage> images = PlaySixelStream(out), wholeImages = PlaySixelStream(all);
            if (c.toldHeight == 0 || f == 0 || f == 30) {
                ASSERT_EQ(images.size(), 1u) << "frame " << f;
                EXPECT_EQ(images[0].image.height, 200 * c.scale);
            }
            for (std::size_t k = 0; k < shown.size(); ++k) {
                for (const PlacedImage& image : images) shown[k].Show(image);
                for (const PlacedImage& image : wholeImages) whole[k].Show(image);
                ASSERT_TRUE(shown[k].pixels == whole[k].pixels)
                    << "frame " << f << (shown[k].replacesCells ? ", cells replaced" : ", painted over");
            }
        }
        if (c.toldHeight > 0) {
            EXPECT_LT(sent, sentWhole * 3 / 4);
        }
        // The whole image is the frame, each pixel in its palette entry's colour.
        const Frame& last = frames.back();
        for (int y = 0; y < 200 * c.scale; ++y) {
            for (int x = 0; x < 320 * c.scale; ++x) {
                const std::size_t entry = last[static_cast<std::size_t>(y / c.scale * 320 + x / c.scale)];
                const std::array<int, 3>& pixel = whole[0].At(3 * c.cellWidth + x, 2 * c.cellHeight + y);
                for (std::size_t k = 0; k < 3; ++k) {
                    ASSERT_EQ(pixel[k], (kIntroPalette[3 * entry + k] * 100 + 31) / 63) << x << "," << y;
                }
            }
        }
        // Nothing changed: nothing sent.
        std::string again;
        EncodeSixel(last, kIntroPalette, fit, changes, again);
        EXPECT_EQ(again, "");
    }
}

// Where a sixel frame's tokens begin, read strictly: cursor moves and
// colours outside the images; in an image's data (after its introducer and
// raster attributes) a colour's choice or definition, a repeat and its
// sixel, a sixel, a return or a next band; and where each image ends (its
// string terminator). Fails at anything else.
struct SixelTokens {
    std::vector<bool> boundary;  // per byte: a token of an image's data, or its terminator, begins here
    int images = 0;
};

SixelTokens ReadSixelTokens(const std::string& s) {
    SixelTokens t{std::vector<bool>(s.size() + 1)};
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        EXPECT_GT(i, from) << "a number wanted at " << from;
    };
    const auto sixel = [&](std::size_t at) { return at < s.size() && s[at] >= '?' && s[at] <= '~'; };
    while (i < s.size()) {
        EXPECT_EQ(s[i], '\x1b') << "at " << i;
        if (s.at(i + 1) == '[') {
            i += 2;
            while (s.at(i) >= '0' && s.at(i) <= ';') ++i;
            EXPECT_TRUE(s[i] == 'H' || s[i] == 'm') << "at " << i;
            ++i;
            continue;
        }
        EXPECT_EQ(s.substr(i, 10), "\x1bP0;1;0q\"1");
        i += 10;
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(s.at(i++), ';');
            digits();
        }
        ++t.images;
        while (s.at(i) != '\x1b') {
            t.boundary[i] = true;
            const char c = s[i++];
            if (c == '#') {
                digits();
                if (s.at(i) == ';') {
                    for (int n = 0; n < 4; ++n) {
                        EXPECT_EQ(s.at(i++), ';');
                        digits();
                    }
                }
            } else if (c == '!') {
                digits();
                EXPECT_TRUE(sixel(i)) << "a repeat's sixel wanted at " << i;
                ++i;
            } else if (c != '$' && c != '-') {
                EXPECT_TRUE(sixel(i - 1)) << "at " << i - 1;
            }
        }
        EXPECT_EQ(s.substr(i, 2), "\x1b\\");
        t.boundary[i] = true;
        i += 2;
    }
    return t;
}

// Cut on a slow link at any byte of a frame of several images, the frame
// keeps what went out and goes on to the next token of the image being
// sent, the image then ended; before an image's data, on to its first.
TEST(Sixel, AFrameOfSeveralImagesIsCutOnlyBetweenTokensAndTheImageEnded) {
    const PictureFit fit{{3, 2, 80, 27}, 2};
    SixelScreen screen;
    ResetSixel(screen, 15);
    // The frame of the most images of a stretch of the run.
    std::string frame, out;
    EncodeSixel(Frames()[100], kIntroPalette, fit, screen, out);
    for (std::size_t f = 101; f < 160; ++f) {
        out.clear();
        EncodeSixel(Frames()[f], kIntroPalette, fit, screen, out);
        if (ReadSixelTokens(out).images > ReadSixelTokens(frame).images) frame = out;
    }
    const SixelTokens tokens = ReadSixelTokens(frame);
    ASSERT_GE(tokens.images, 2);
    // Every byte near an image's ends, some in between.
    std::vector<std::size_t> sents;
    for (std::size_t at = 1; at < frame.size(); ++at) {
        const std::size_t esc = frame.find('\x1b', at > 40 ? at - 40 : 0);
        if (at % 17 == 0 || (esc != std::string::npos && esc < at + 40)) sents.push_back(at);
    }
    for (const std::size_t sent : sents) {
        Connection c;
        SendFrame(c, frame, kSixelCut);
        c.sent = sent;
        DropQueued(c);
        const std::string& kept = c.queued;
        ASSERT_EQ(kept.compare(0, sent, frame, 0, sent), 0) << sent;
        if (kept.size() == frame.size()) {
            EXPECT_EQ(kept, frame);
            continue;
        }
        ASSERT_GE(kept.size(), sent + 2) << sent;
        const std::size_t cut = kept.size() - 2;
        EXPECT_EQ(kept.substr(cut), "\x1b\\") << sent;
        EXPECT_EQ(kept.compare(0, cut, frame, 0, cut), 0) << sent;
        EXPECT_TRUE(tokens.boundary[cut]) << "cut inside a token at " << cut << ", sent " << sent;
        // Never past the next image's first token.
        const std::size_t next = frame.find_first_of("#!$-", sent);
        EXPECT_LE(cut, next) << sent;
    }
}

TEST(Kitty, TheImageIsTheFrameInChunksItReplaces) {
    const Frame& frame = Frames()[80];
    const std::vector<std::uint8_t> png = IndexedPng(frame, kIntroPalette);
    ASSERT_FALSE(png.empty());
    // The PNG holds the frame's colours.
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    // The decoder reads from this memory while decoding, so png has to outlive the decoding.
    spng_set_png_buffer(ctx.get(), png.data(), png.size());
    std::vector<std::uint8_t> rgb(320 * 200 * 3);
    ASSERT_EQ(spng_decode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0), 0);
    const auto colours = PaletteRgb(kIntroPalette);
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
        const std::uint32_t c = colours[frame[i]];
        ASSERT_EQ(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2], c) << i;
    }
    std::string out;
    EncodeKitty(png, {2, 1, 60, 22}, out);
    // The area's left 2 and top 1 become row 2, column 3, counted from 1. The image and placement
    // numbers are fixed, so the next frame takes this one's place; q=2 keeps the terminal from
    // replying, and C=1 leaves the cursor where it is.
    EXPECT_EQ(out.rfind("\x1b[2;3H\x1b_Ga=T,f=100,i=1,p=1,q=2,C=1,c=60,r=22,m=", 0), 0u);
    // The chunks carry the PNG's base64, at most 4096 bytes each, the last m=0.
    std::string joined, last;
    // Each chunk's data lies between its semicolon and ESC \. Joined, it must equal the base64 of
    // the whole PNG, so no chunk but the last may carry padding. `last` keeps the final chunk's
    // keys for the m=0 check.
    for (std::size_t at = out.find("\x1b_G"); at != std::string::npos; at = out.find("\x1b_G", at + 1)) {
        const std::size_t semicolon = out.find(';', at), end = out.find("\x1b\\", at);
        ASSERT_LE(end - semicolon - 1, 4096u);
        joined += out.substr(semicolon + 1, end - semicolon - 1);
        last = out.substr(at, semicolon - at);
    }
    EXPECT_NE(last.find("m=0"), std::string::npos);
    std::string expected;
    AppendBase64(png, expected);
    EXPECT_EQ(joined, expected);
    std::string small;
    // AppendBase64 also makes the expected text above, so it is checked here on its own: two bytes
    // are 16 bits, which fill three characters and one padding sign.
    AppendBase64(std::vector<std::uint8_t>{'M', 'a'}, small);
    EXPECT_EQ(small, "TWE=");
}

}  // namespace
}  // namespace intro
