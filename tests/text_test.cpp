/*
 * Checks the text from single font bits up to a message line's full cycle on screen. The drawing
 * tests paint into a Canvas through its frame view, then compare pixel offsets or whole rows with
 * values worked out by hand. The message tests need no picture: they call the reader or the text
 * writer again and again on one IntroState, which carries the phase, counter and message position
 * from call to call. The numbers hang together, so a change to the phase lengths here also moves
 * the frame numbers expected in run_test.cpp.
 */
#include <gtest/gtest.h>

#include <vector>

#include "data/message.h"
#include "display/display.h"
#include "text/glyphs.h"
#include "text/text_writer.h"

namespace intro {
namespace {

// A blank 320 by 200 frame that owns its pixels. Frame() gives only a view of them, so the Canvas
// must outlive it; copying a Canvas copies the pixels, which lets a test keep a picture from
// before a call.
struct Canvas {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kFrameBytes, 0);
    FrameBuffer Frame() { return FrameBuffer(pixels.data(), kFrameBytes); }
    std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y * 320 + x)]; }
    // Lists the offsets of all pixels that are not 0, in rising order. Ink in colour 0 would go
    // unseen, so the tests using it draw in colour 7.
    std::vector<int> Set() const {
        std::vector<int> at;
        for (int i = 0; i < static_cast<int>(kFrameBytes); ++i) {
            if (pixels[static_cast<std::size_t>(i)] != 0) at.push_back(i);
        }
        return at;
    }
};

// A font whose glyph 'A' has one row of ink: row 2 = bits.
Font8x8 OneRowFont(std::uint8_t bits) {
    // The braces zero the whole font first, so this one row is the only ink. Glyphs take 8 bytes
    // each, one for each row.
    Font8x8 font{};
    font['A' * 8 + 2] = bits;
    return font;
}

// Bit k, counted from the top bit as 0, lands at offset (y + row) * 320 + x - 1 + 2 * k. Only this
// offset is checked against the frame, not the column, which is why ink wraps into neighbouring
// rows. At x = 307, y = 197 the low bit gives 199 * 320 + 320 = 64000, one past the end; x = 306
// gives 63999, the last pixel.
TEST(DrawText, SpreadsBitsOverEveryOtherColumnFromOneLeftOfTheStart) {
    struct Case { std::uint8_t bits; std::string text; int x, y; std::vector<int> expected; };
    const Case cases[] = {
        {0x80, "A", 100, 50, {52 * 320 + 99}},            // top bit: one left of the start
        {0x01, "A", 100, 50, {52 * 320 + 113}},           // low bit: 13 right of it
        {0x80, "AA", 100, 50, {52 * 320 + 99, 52 * 320 + 115}},  // 16 columns apart
        {0x80, "A", 0, 50, {51 * 320 + 319}},             // column -1 is the row above's last
        {0x01, "A", 310, 50, {53 * 320 + 3}},             // past column 319 into the next row
        {0xFF, "", 100, 50, {}},                          // an empty text draws nothing
        {0x80, "A", 0, -2, {}},                           // before row 0: dropped
        {0x01, "A", 307, 197, {}},                        // past the last pixel: dropped
        {0x01, "A", 306, 197, {63999}},
        {0x80, "A", 1, 197, {199 * 320}},
    };
    for (const Case& c : cases) {
        Canvas canvas;
        DrawText(canvas.Frame(), OneRowFont(c.bits), MakeTextLine(c.text), static_cast<std::int16_t>(c.x),
                 static_cast<std::int16_t>(c.y), 7);
        EXPECT_EQ(canvas.Set(), c.expected) << c.text << " at " << c.x << "," << c.y;
    }
}

TEST(DrawText, InkOnlyWhereBitsAreSetAndInTheGivenColour) {
    Font8x8 font{};
    for (int j = 0; j < 8; ++j) font['B' * 8 + j] = 0xAA;
    Canvas canvas;
    // The frame starts in colour 9, not 0, to show that clear bits leave the pixels as they were.
    canvas.pixels.assign(kFrameBytes, 9);
    DrawText(canvas.Frame(), font, MakeTextLine("B"), 40, 10, 31);
    for (int j = 0; j < 8; ++j) {
        for (int col = 38; col < 56; ++col) {
            const bool ink = col >= 39 && col <= 51 && (col - 39) % 4 == 0;  // bits 7, 5, 3, 1
            EXPECT_EQ(canvas.At(col, 10 + j), ink ? 31 : 9) << col << "," << 10 + j;
        }
    }
}

// Rows are copied from top to bottom, each from the one above, which has already been overwritten;
// so row 146 spreads down to row 155. Copying from the old picture would put row 147 into row 148.
// The right and bottom limits are exclusive: 319 and 156 end the band at column 318 and row 155.
TEST(SmearRows, BandRepeatsTheRowAboveInsteadOfMovingThePicture) {
    Canvas canvas;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) canvas.At(x, y) = static_cast<std::uint8_t>(y + x);
    }
    const Canvas before = canvas;
    SmearRows(canvas.Frame(), 0, 147, 319, 156);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool inBand = y >= 147 && y <= 155 && x <= 318;
            const int sourceRow = inBand ? 146 : y;
            ASSERT_EQ(canvas.At(x, y), before.pixels[static_cast<std::size_t>(sourceRow * 320 + x)]) << x << "," << y;
        }
    }
}

TEST(SmearRows, ClipsAtTheFrameAndIgnoresEmptyBands) {
    Canvas canvas;
    for (int x = 0; x < 320; ++x) canvas.At(x, 139) = 5;
    SmearRows(canvas.Frame(), 0, 140, 319, 201);  // acts as 200
    EXPECT_EQ(canvas.At(0, 199), 5);
    EXPECT_EQ(canvas.At(318, 140), 5);
    EXPECT_EQ(canvas.At(319, 199), 0);
    const Canvas smeared = canvas;
    // Row 99 gets a new colour, so a band wrongly taken as not empty would carry 8 down into
    // column 50.
    for (int x = 0; x < 320; ++x) canvas.At(x, 99) = 8;
    SmearRows(canvas.Frame(), 0, 100, 319, 100);  // y2 <= y1
    SmearRows(canvas.Frame(), 10, 100, 10, 150);  // x2 <= x1
    for (int y = 100; y < 200; ++y) EXPECT_EQ(canvas.At(50, y), smeared.pixels[static_cast<std::size_t>(y * 320 + 50)]);
}

std::string LineText(const TextLine& line) { return std::string(line.chars.begin(), line.chars.begin() + line.length); }

// A line takes one byte more than its characters: from position 1, 11 characters lead to 13, and
// 10 more lead to 24. The empty line sets the position back to 1, so the tenth read gives the
// first line again.
TEST(ReadNextLine, WalksTheMessageAndStartsAgainAfterTheEmptyLine) {
    IntroState s;
    std::vector<std::pair<std::string, int>> lines;
    for (int i = 0; i < 10; ++i) {
        ReadNextLine(s);
        lines.emplace_back(LineText(s.currentLine), s.messageIndex);
    }
    EXPECT_EQ(lines[0], std::pair(std::string("mavo\xF9in\xF9" "7k7"), 13));
    EXPECT_EQ(lines[1], std::pair(std::string("+o tolbeck"), 24));
    EXPECT_EQ(lines[7], std::pair(std::string("[*] groups [*]"), 112));
    EXPECT_EQ(lines[8], std::pair(std::string(), 1));
    EXPECT_EQ(lines[9], lines[0]);
}

TEST(TextLine, IsCutAtFiftyCharacters) {
    const TextLine line = MakeTextLine(std::string(60, 'x'));
    EXPECT_EQ(line.length, 50);
}

// Every text writer step of one line's cycle, recorded.
struct Step { TextPhase phase; std::uint8_t counter; std::uint16_t meltBottom; };

TEST(StepTextWriter, OneLineLasts143FramesThroughItsFourPhases) {
    // The blank font draws no ink, as only the state matters here.
    Font8x8 font{};
    std::vector<std::uint8_t> pixels(kFrameBytes);
    IntroState s;
    std::vector<Step> steps;
    for (int frame = 1; frame <= 143; ++frame) {
        ClearFrame(FrameBuffer(pixels.data(), kFrameBytes));
        // Recorded before the step runs, so each entry is the state that the step starts from.
        steps.push_back({s.textPhase, s.textCounter, s.meltBottom});
        StepTextWriter(s, FrameBuffer(pixels.data(), kFrameBytes), font);
        if (frame == 1) {
            EXPECT_EQ(s.textX, 76);
        }
    }
    // The four counts add up to 143. The melt starts at index 31 + 61 = 92, and its last step, m =
    // 39, has its top row at 147 - 7 = 140.
    auto count = [&](TextPhase p) { return std::count_if(steps.begin(), steps.end(), [&](const Step& st) { return st.phase == p; }); };
    EXPECT_EQ(count(TextPhase::FadeIn), 31);
    EXPECT_EQ(count(TextPhase::Hold), 61);
    EXPECT_EQ(count(TextPhase::Melt), 40);
    EXPECT_EQ(count(TextPhase::Pause), 11);
    // The melt's top row: 147 for five steps, then one row higher every five.
    for (int m = 0; m < 40; ++m) EXPECT_EQ(steps[92 + m].counter, 147 - m / 5) << m;
    EXPECT_EQ(s.textPhase, TextPhase::FadeIn);
    EXPECT_EQ(s.textCounter, 1);
    EXPECT_EQ(s.meltBottom, 201);
    EXPECT_EQ(s.quitState, QuitState::Running);
    EXPECT_EQ(s.messageIndex, 13);  // line 2 comes next
}

}  // namespace
}  // namespace intro
