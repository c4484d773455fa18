// The crunch encoder against the decoder, and the built-in end screen.
#include <gtest/gtest.h>

#include <set>

#include "data/code_page_437.h"
#include "endscreen/end_screen_data.h"
#include "endscreen/crunch_encoder.h"
#include "endscreen/uncrunch.h"
#include "platform/headless/headless_platform.h"

namespace intro {
namespace {

// Also stretches the row's written length to reach this column and never shortens it, so cells
// skipped on the left count as written: setting only row 7, column 5 gives that row a length of 6.
void SetCell(ScreenPicture& p, int row, int column, std::uint8_t c, std::uint8_t a) {
    p.cells[static_cast<std::size_t>((row * 80 + column) * 2)] = c;
    p.cells[static_cast<std::size_t>((row * 80 + column) * 2 + 1)] = a;
    if (p.rowLength[static_cast<std::size_t>(row)] < column + 1) p.rowLength[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(column + 1);
}

// What decoding the picture's stream onto a page of 'x'/99h must give:
// the written cells from the picture, every other cell untouched.
TextPage Expected(const ScreenPicture& p) {
    TextPage page;
    for (int cell = 0; cell < kTextCells; ++cell) {
        const bool written = cell % 80 < p.rowLength[static_cast<std::size_t>(cell / 80)];
        page[cell * 2u] = written ? p.cells[cell * 2u] : 'x';
        page[cell * 2u + 1] = written ? p.cells[cell * 2u + 1] : 0x99;
    }
    return page;
}

// Starts from the same filler as Expected, so a cell the stream wrongly writes or wrongly skips
// shows up in the comparison.
TextPage Decoded(const std::vector<std::uint8_t>& stream) {
    TextPage page;
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = 'x';
        page[i + 1] = 0x99;
    }
    Uncrunch(stream, page, 0, static_cast<std::uint16_t>(stream.size()));
    return page;
}

// Dashes fill the columns before the run, because a row counts as written from column 0 up to its
// length. Start plus count must not exceed 80, or the run spills past the row.
ScreenPicture RowRun(int row, int start, int count, std::uint8_t c, std::uint8_t a) {
    ScreenPicture p;
    for (int i = 0; i < start; ++i) SetCell(p, row, i, '-', 0x07);
    for (int i = 0; i < count; ++i) SetCell(p, row, start + i, c, a);
    return p;
}

TEST(CrunchEncoder, RoundTripsThroughTheDecoder) {
    std::vector<std::pair<const char*, ScreenPicture>> fixtures;
    // Lengths 1 to 4 lie around the point where a run code becomes shorter than plain characters;
    // 79 and 80 nearly fill and just fill a row.
    for (const int n : {1, 2, 3, 4, 79, 80}) {
        fixtures.emplace_back("spaces", RowRun(3, 0, n, 0x20, 0x1F));
        fixtures.emplace_back("blocks", RowRun(3, 80 - n, n, 0xDB, 0x06));
        fixtures.emplace_back("control characters", RowRun(24, 0, n, 0x18, 0x4E));
    }
    ScreenPicture attributes;
    const std::uint8_t sequence[] = {0x07, 0x0F, 0x1F, 0x17, 0x97, 0x90, 0x00, 0xFF, 0x70};
    for (int i = 0; i < 9; ++i) SetCell(attributes, 0, i, 'a', sequence[i]);  // fg only, bg only, blink
    fixtures.emplace_back("attributes", attributes);
    ScreenPicture gaps;  // rows left alone between written ones
    SetCell(gaps, 1, 0, 'a', 0x07);
    SetCell(gaps, 7, 5, 0x01, 0x0C);
    SetCell(gaps, 24, 78, 0xFF, 0x70);
    fixtures.emplace_back("gaps", gaps);
    ScreenPicture every;  // every byte value as a character
    for (int i = 0; i < 256; ++i) SetCell(every, i / 80, i % 80, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i));
    fixtures.emplace_back("every byte", every);

    for (const auto& [name, picture] : fixtures) {
        // No opening attribute, and three 18h codes after the last written row; where that is row
        // 24 they have no row left to step to, and the page must still come out as expected.
        const std::vector<std::uint8_t> stream = Crunch(picture, {std::nullopt, 3});
        EXPECT_EQ(Decoded(stream), Expected(picture)) << name;
        EXPECT_EQ(CrunchedSize(picture, {std::nullopt, 3}), stream.size()) << name;
    }
}

TEST(CrunchEncoder, UsesRunCodesWhereTheyAreShorter) {
    struct Case { std::uint8_t c; int count; std::vector<std::uint8_t> stream; };
    // 19h n stands for n + 1 spaces and 1Ah n c for n + 1 times c. Two spaces cost two bytes
    // either way and three letters three, so ties stay plain. A bare 05h would read as a colour
    // code, so even a single one goes out as a run with count 00h.
    const Case cases[] = {
        {0x20, 2, {0x0F, 0x20, 0x20}},
        {0x20, 3, {0x0F, 0x19, 0x02}},
        {'a', 3, {0x0F, 'a', 'a', 'a'}},
        {'a', 4, {0x0F, 0x1A, 0x03, 'a'}},
        {0x05, 1, {0x0F, 0x1A, 0x00, 0x05}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crunch(RowRun(0, 0, c.count, c.c, 0x0F)), c.stream) << int(c.c) << " x" << c.count;
    }
    // One cell on row 2: an 18h steps over each of the two empty rows above it, and the 2 in the
    // options asks for two more after it. Its attribute 00h is the one the encoder starts from, so
    // no colour code is needed.
    ScreenPicture twoRows = RowRun(2, 0, 1, 'a', 0x00);
    EXPECT_EQ(Crunch(twoRows, {std::nullopt, 2}), (std::vector<std::uint8_t>{0x18, 0x18, 'a', 0x18, 0x18}));
    // An opening attribute is stated whole, even where it matches 00h.
    EXPECT_EQ(Crunch(twoRows, {0x00, 0}), (std::vector<std::uint8_t>{0x00, 0x10, 0x18, 0x18, 'a'}));
    // 8Fh opens as foreground 0Fh, background 10h and blink 1Bh. Going on to the cell's 00h takes
    // a new foreground and a second 1Bh, which switches blink off again; the background is already
    // 0 and is not repeated.
    EXPECT_EQ(Crunch(twoRows, {0x8F, 0}), (std::vector<std::uint8_t>{0x0F, 0x10, 0x1B, 0x18, 0x18, 0x00, 0x1B, 'a'}));
}

TEST(CodePage437, MapsBothWays) {
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(UnicodeToCp437(kCp437ToUnicode[static_cast<std::size_t>(b)]), b) << b;
    }
    EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
    EXPECT_EQ(kCp437ToUnicode[0x01], U'☺');
    EXPECT_EQ(kCp437ToUnicode[0x7F], U'⌂');
    EXPECT_EQ(kCp437ToUnicode[0xDB], U'█');
    EXPECT_EQ(kCp437ToUnicode[0xF9], U'∙');
    EXPECT_FALSE(UnicodeToCp437(U'€'));
}

// The built-in end screen, painted as shut-down paints it.
struct PaintedEndScreen {
    // Blank before the constructor's body decodes onto it, so the cells the stream steps over stay
    // blank.
    TextPage page = BlankTextPage();
    PaintedEndScreen() {
        const auto stream = EndScreen();
        Uncrunch(stream, page, 0, static_cast<std::uint16_t>(stream.size()));
    }
    std::uint8_t Char(int row, int col) const { return page[static_cast<std::size_t>((row * 80 + col) * 2)]; }
    std::uint8_t Attr(int row, int col) const { return page[static_cast<std::size_t>((row * 80 + col) * 2 + 1)]; }
    // One byte per column, still in code page 437, so a position found in the string is the column
    // on the screen.
    std::string Text(int row) const {
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(Char(row, c));
        return s;
    }
};

TEST(EndScreen, DecodesToItsSourcePicture) {
    const ScreenPicture& picture = EndScreenPicture();
    TextPage expected = BlankTextPage();
    for (int cell = 0; cell < kTextCells; ++cell) {
        if (cell % 80 < picture.rowLength[static_cast<std::size_t>(cell / 80)]) {
            expected[cell * 2u] = picture.cells[cell * 2u];
            expected[cell * 2u + 1] = picture.cells[cell * 2u + 1];
        }
    }
    EXPECT_EQ(PaintedEndScreen().page, expected);
}

TEST(EndScreen, StreamShape) {
    const auto stream = EndScreen();
    ASSERT_GT(stream.size(), 78u);
    EXPECT_EQ(std::vector<std::uint8_t>(stream.begin(), stream.begin() + 3), (std::vector<std::uint8_t>{0x0F, 0x10, 0x18}));
    EXPECT_TRUE(std::all_of(stream.end() - 78, stream.end(), [](std::uint8_t b) { return b == 0x18; }));
    EXPECT_NE(stream[stream.size() - 79], 0x18);  // exactly 78 at the end
    // No blink and no code from 1Ch to 1Fh anywhere (operands skipped).
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const std::uint8_t b = stream[i];
        EXPECT_FALSE(b >= 0x1B && b <= 0x1F) << i;
        // Operands may hold a value in the refused range without being a code: at 1Ah, 1Bh, DBh
        // (28 blocks) the skip passes both, and the loop's own step lands on the next code.
        if (b == 0x19) i += 1;
        if (b == 0x1A) i += 2;
    }
}

TEST(EndScreen, LayoutRules) {
    const ScreenPicture& picture = EndScreenPicture();
    // Rows 0, 16, 23 and 24 must stay empty; row 16 parts the picture from the text rows.
    const std::set<int> written = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22};
    for (int row = 0; row < 25; ++row) {
        const int length = picture.rowLength[static_cast<std::size_t>(row)];
        EXPECT_EQ(length > 0, written.count(row) == 1) << "row " << row;
        EXPECT_LE(length, 79) << "row " << row;  // column 79 is never written
    }
    const PaintedEndScreen screen;
    const std::set<std::uint8_t> pictureChars = {0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xB0, 0xB1, 0xB2, 0xFE, 0xC4, 0x20};
    const std::set<int> pictureFg = {6, 8, 14, 7, 15, 2, 0};
    const std::set<int> pictureBg = {0, 6, 7, 2};
    for (int row = 1; row <= 22; ++row) {
        for (int col = 0; col < picture.rowLength[static_cast<std::size_t>(row)]; ++col) {
            const std::uint8_t a = screen.Attr(row, col);
            EXPECT_EQ(a & 0x80, 0) << row << "," << col;  // nothing blinks
            if (row <= 15) {
                // The low four bits are the foreground, the rest the background: 6Eh is 14 on 6,
                // which passes. A blink bit would make the upper part 8 or more and fail here as
                // well.
                EXPECT_TRUE(pictureFg.count(a & 15) && pictureBg.count(a >> 4)) << row << "," << col;
            } else {
                EXPECT_EQ(a >> 4, 0) << row << "," << col;  // the text lies on black
            }
        }
    }
    // The picture is block graphics, but for the name on row 3 and the
    // signature at the right end of row 14.
    for (int row = 1; row <= 15; ++row) {
        for (int col = 0; col < picture.rowLength[static_cast<std::size_t>(row)]; ++col) {
            // Columns 31 to 47 of row 3 and 70 onward of row 14 are let off the character check
            // only; their colours were checked above.
            const bool text = (row == 3 && col > 30 && col < 48) || (row == 14 && col >= 70);
            if (!text) {
                EXPECT_TRUE(pictureChars.count(screen.Char(row, col))) << row << "," << col;
            }
        }
    }
    EXPECT_NE(screen.Text(3).find("7k7"), std::string::npos);
    const std::string rules = screen.Text(4);
    EXPECT_GE(std::count(rules.begin(), rules.end(), '\xC4'), 20);
    // The number, centred, in white; the text rows carry their words.
    const std::string number = "+1 555 0147777";
    const auto at = screen.Text(17).find(number);
    ASSERT_NE(at, std::string::npos);
    // Compares twice the text's middle with twice the screen's: 14 characters from column 33 give
    // 66 + 14 = 80. The tolerance of 1 allows for an odd length, which cannot be centred exactly.
    EXPECT_LE(std::abs(static_cast<int>(at * 2 + number.size()) - 80), 1);
    for (std::size_t i = 0; i < number.size(); ++i) EXPECT_EQ(screen.Attr(17, static_cast<int>(at + i)), 0x0F);
    EXPECT_NE(screen.Text(18).find("tolbeck"), std::string::npos);
    EXPECT_NE(screen.Text(19).find("[pcboard"), std::string::npos);
    for (const int row : {20, 21, 22}) EXPECT_NE(screen.Text(row).find("] \xF9 ["), std::string::npos) << row;
    // Brackets and dots dark grey, on every text row.
    for (int row = 17; row <= 22; ++row) {
        for (int col = 0; col < 80; ++col) {
            const std::uint8_t c = screen.Char(row, col);
            if (c == '[' || c == ']' || c == 0xF9) {
                EXPECT_EQ(screen.Attr(row, col), 0x08) << row << "," << col;
            }
        }
    }
}

}  // namespace
}  // namespace intro
