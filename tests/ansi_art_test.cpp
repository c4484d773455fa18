// ANSI art: the writer against the reader, files drawn the way ANSI editors
// save them, and hostile input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "endscreen/ansi_art.h"

namespace intro {
namespace {

// Checks reading and writing of ANSI art by passing pictures around the loop from file bytes to
// ScreenPicture and back. ParseAnsi and WriteAnsi both return a variant, either the result or an
// error string. Parse and Write unwrap it for the tests that expect success, while the refusal
// tests look inside the variant themselves. WithSauce builds the ending of a file around plain art
// text, and some cases then patch or cut bytes of it at fixed offsets. No test leaves state behind
// for another.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Lays the file out as art, the 0x1A end mark, an optional comment block of 64 bytes a line, then
// the record. The size stored in the record is that of the art alone. The count has to fit one
// byte, so comments may be at most 255.
std::string WithSauce(const std::string& art, int comments = 0) {
    std::string file = art + "\x1a";
    if (comments > 0) file += "COMNT" + std::string(static_cast<std::size_t>(comments) * 64, 'c');
    const std::vector<std::uint8_t> record = SauceRecord({"t", "a", "g", "20261222"}, static_cast<std::uint32_t>(art.size()));
    file.append(record.begin(), record.end());
    // SauceRecord is given no comment count, so it is patched in here. The record is the file's
    // last kSauceBytes bytes, which is why its byte 104 is found by counting back from the end.
    if (comments > 0) file[file.size() - kSauceBytes + 104] = static_cast<char>(comments);
    return file;
}

// The error text is streamed only when the expectation fails, so std::get<std::string> is not
// reached while the variant holds a picture. After a failure the caller gets an empty AnsiArt and
// the test goes on.
AnsiArt Parse(const std::string& file) {
    auto art = ParseAnsi(Bytes(file));
    EXPECT_TRUE(std::holds_alternative<AnsiArt>(art)) << std::get<std::string>(art);
    return std::holds_alternative<AnsiArt>(art) ? std::get<AnsiArt>(art) : AnsiArt{};
}

// Uses the same title, author, group and date each time, so two writes of one picture can be
// compared byte for byte.
std::vector<std::uint8_t> Write(const ScreenPicture& picture) {
    auto file = WriteAnsi(picture, {"t", "a", "g", "20261222"});
    EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(file)) << std::get<std::string>(file);
    return std::holds_alternative<std::vector<std::uint8_t>>(file) ? std::get<std::vector<std::uint8_t>>(file)
                                                                   : std::vector<std::uint8_t>{};
}

struct Cell {
    int row, column;
    std::uint8_t c, a;
};

// Row lengths are checked for the whole page, but of the cells only those listed.
struct Fixture {
    const char* name;
    std::string file;
    std::array<int, kTextRows> lengths;  // the rows' written lengths, the rest 0
    std::vector<Cell> cells;
};

// Files as ANSI editors save them: resets and bold, cursor-forward gaps,
// rows that fill all 80 columns and wrap without a line break, a SAUCE
// record with a comment block.
std::vector<Fixture> EditorFixtures() {
    // Exactly one row wide: the second copy starts on row 1 without a line break. After it the
    // cursor is already on row 2, so the CR LF moves on to row 3, where the q lands, and row 2
    // keeps length 0.
    std::string wide(80, '\xDB');
    // In the first file 1;33 gives 0x0E: ANSI yellow is colour 6, and bold adds 8. The space at
    // column 2 is drawn on blue, then the cursor skips 5 columns from 3 to 8; the skipped cells
    // stay 0x07 and do not take the blue. In the third, Q lands at row 2, column 4, and the
    // position after it is saved. R is drawn there at column 5, two steps back let S overwrite Q,
    // and the tab goes from column 5 to 8 without erasing R.
    return {
        {"colours, bold as bright, gaps and blank rows",
         WithSauce("\x1b[0m\x1b[1;33mAB\x1b[0;44m \x1b[5C\x1b[31mX\r\n\r\n\x1b[0m\x1b[37mZ\x1b[0m\r\n", 2),
         {9, 0, 1},
         {{0, 0, 'A', 0x0E}, {0, 1, 'B', 0x0E}, {0, 2, ' ', 0x17}, {0, 3, ' ', 0x07}, {0, 7, ' ', 0x07},
          {0, 8, 'X', 0x14}, {2, 0, 'Z', 0x07}}},
        {"full rows wrap by themselves, a line break after one leaves a row",
         WithSauce("\x1b[0;32;47m" + wide + "\x1b[0m" + wide + "\r\nq"),
         {80, 80, 0, 1},
         {{0, 0, 0xDB, 0x72}, {0, 79, 0xDB, 0x72}, {1, 0, 0xDB, 0x07}, {3, 0, 'q', 0x07}}},
        {"cursor positioning, save and restore, blink, tabs, control glyphs",
         "\x1b[3;5HQ\x1b[s\x1b[1;1H\x1b[5;35m\x01\x1b[u\x1b[25;36mR\x1b[2D\x1b[1mS\tT",
         {1, 0, 9},
         {{0, 0, 0x01, 0x85}, {2, 0, ' ', 0x07}, {2, 4, 'S', 0x0B}, {2, 5, 'R', 0x03}, {2, 7, ' ', 0x07},
          {2, 8, 'T', 0x0B}}},
    };
}

TEST(AnsiArt, ReadsEditorFilesAndWritesThemBackToTheSamePicture) {
    for (const Fixture& f : EditorFixtures()) {
        const AnsiArt art = Parse(f.file);
        for (int row = 0; row < kTextRows; ++row) {
            EXPECT_EQ(art.picture.rowLength[static_cast<std::size_t>(row)], f.lengths[static_cast<std::size_t>(row)]) << f.name << " row " << row;
        }
        for (const Cell& cell : f.cells) {
            // A cell is two bytes, character then attribute: row 2, column 4 is cell 164, at byte
            // 328.
            const std::size_t at = static_cast<std::size_t>(cell.row * 80 + cell.column) * 2;
            EXPECT_EQ(art.picture.cells[at], cell.c) << f.name << " " << cell.row << "," << cell.column;
            EXPECT_EQ(art.picture.cells[at + 1], cell.a) << f.name << " " << cell.row << "," << cell.column;
        }
        // Written back, the file reads as the same picture, and writing that
        // again gives the same bytes.
        const std::vector<std::uint8_t> written = Write(art.picture);
        const AnsiArt again = Parse(std::string(written.begin(), written.end()));
        EXPECT_TRUE(SamePicture(again.picture, art.picture)) << f.name;
        EXPECT_EQ(Write(again.picture), written) << f.name;
    }
}

TEST(AnsiArt, EveryAttributeAndCharacterSurvivesWritingAndReading) {
    ScreenPicture picture;
    for (int i = 0; i < 256; ++i) {  // every attribute, in an order that turns bold and blink on and off
        const auto at = static_cast<std::size_t>(i) * 2;
        // Only characters from 0x80 up, so none of them is a control code and this part tests
        // attributes alone.
        picture.cells[at] = static_cast<std::uint8_t>(0x80 + (i % 128));
        // 37 is odd, so i * 37 modulo 256 takes each of the 256 values once: 0x00, 0x25, 0x4A,
        // 0x6F, 0x94 and so on.
        picture.cells[at + 1] = static_cast<std::uint8_t>((i * 37) % 256);
    }
    // 256 cells are three full rows and 16 more; the other rows start at length 0.
    picture.rowLength = {80, 80, 80, 16};
    // Starts on row 5, which leaves row 4 empty between the two blocks.
    int cell = 5 * 80;
    for (int c = 0; c < 256; ++c) {  // every byte an .ANS file can carry as a character
        if (c == 0x09 || c == 0x0A || c == 0x0D || c == 0x1A || c == 0x1B) continue;
        picture.cells[static_cast<std::size_t>(cell) * 2] = static_cast<std::uint8_t>(c);
        picture.cells[static_cast<std::size_t>(cell) * 2 + 1] = 0x1F;
        ++cell;
    }
    // 251 characters fill cells 400 to 650, so rows 5 to 7 get length 80 and row 8 gets 11.
    for (int row = 5; row * 80 < cell; ++row) {
        picture.rowLength[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(std::min(80, cell - row * 80));
    }
    const std::vector<std::uint8_t> file = Write(picture);
    const AnsiArt art = Parse(std::string(file.begin(), file.end()));
    EXPECT_TRUE(SamePicture(art.picture, picture));
    EXPECT_TRUE(art.hasSauce);
    EXPECT_EQ(art.sauce.title, "t");
    EXPECT_EQ(art.sauce.date, "20261222");
}

TEST(AnsiArt, RefusesCellsAnAnsFileCannotCarry) {
    for (const std::uint8_t c : {0x09, 0x0A, 0x0D, 0x1A, 0x1B}) {
        ScreenPicture picture;
        // The refused byte is the last of the row's six cells, so the error has to name column 5,
        // counted from 0.
        picture.rowLength[3] = 6;
        for (int i = 0; i < 6; ++i) picture.cells[static_cast<std::size_t>(3 * 80 + i) * 2] = 'x';
        picture.cells[static_cast<std::size_t>(3 * 80 + 5) * 2] = c;
        const auto file = WriteAnsi(picture, {});
        ASSERT_TRUE(std::holds_alternative<std::string>(file)) << int(c);
        EXPECT_NE(std::get<std::string>(file).find("row 3, column 5"), std::string::npos) << std::get<std::string>(file);
    }
}

TEST(AnsiArt, SauceRecordLayout) {
    // The title is longer than its 35-byte field, and the size has different digits in each byte,
    // so a wrong byte order would show.
    const std::vector<std::uint8_t> r = SauceRecord({std::string(40, 'T'), "nyx", "7k7", "20261222"}, 0x012345);
    ASSERT_EQ(r.size(), kSauceBytes);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 7), "SAUCE00");
    EXPECT_EQ(std::string(r.begin() + 7, r.begin() + 42), std::string(35, 'T'));  // cut to its field
    EXPECT_EQ(std::string(r.begin() + 42, r.begin() + 62), "nyx" + std::string(17, ' '));
    EXPECT_EQ(std::string(r.begin() + 62, r.begin() + 65), "7k7");
    EXPECT_EQ(std::string(r.begin() + 82, r.begin() + 90), "20261222");
    EXPECT_EQ((std::vector<std::uint8_t>(r.begin() + 90, r.begin() + 100)),
              (std::vector<std::uint8_t>{0x45, 0x23, 0x01, 0x00, 1, 1, 80, 0, 25, 0}));
    EXPECT_EQ(r[104], 0);  // no comments
    EXPECT_EQ(r[105], 0);  // iCE colours off
    EXPECT_EQ(std::string(r.begin() + 106, r.begin() + 113), "IBM VGA");
}

TEST(AnsiArt, HostileInputIsRefusedOrDroppedWithinThePage) {
    struct Case {
        const char* name;
        std::string file;
        std::string error;  // empty: read, with the cell below
        int row = 0, column = 0;
        std::uint8_t c = 0;
    };
    std::string tall;
    // 25 line breaks put the cursor one row below the last, so the b added in the case below has
    // no row to go to.
    for (int i = 0; i < 25; ++i) tall += "a\r\n";
    // The SAUCE flags' bit 0 on: iCE colours, SGR 5 a bright background.
    const auto withIceColours = [](const std::string& art) {
        std::string file = WithSauce(art);
        file[file.size() - kSauceBytes + 105] = 0x01;
        return file;
    };
    // The first huge count does not fit in 64 bits, so it must stop at a limit instead of wrapping
    // round. The sequence cut short by a line feed still obeys the line feed, which puts X on row
    // 1. The junk after the record ends in an unfinished escape, which would be refused if it were
    // read as art. In the last case blink is on only while nothing is drawn, so no cell has a
    // bright background.
    const Case cases[] = {
        {"escape cut short", "AB\x1b[1;3", "ends inside the escape sequence at byte 2"},
        {"lone escape at the end", "AB\x1b", "ends inside the escape sequence"},
        {"more than 25 rows", tall + "b", "below the page's 25 rows"},
        {"a wrap off the last row", "\x1b[25;80HXY", "below the page's 25 rows"},
        {"huge counts stop at the edges", "\x1b[99999999999999999999C\x1b[99999999B\x1b[999999AX", "", 0, 79, 'X'},
        {"position past the page", "\x1b[999;999HX", "", 24, 79, 'X'},
        {"position zero is home", "\x1b[0;0HX", "", 0, 0, 'X'},
        {"cursor back past column 0", "ab\x1b[9999DX", "", 0, 0, 'X'},
        {"a thousand parameters", "\x1b[" + std::string(3000, ';') + "1;31mX", "", 0, 0, 'X'},
        {"ESC without [ is dropped", "\x1b" "QX", "", 0, 1, 'X'},
        {"a control code ends a sequence", "\x1b[3\nX", "", 1, 0, 'X'},
        {"unknown sequences are dropped", "\x1b[?7h\x1b[1;2;3;4tX\x1b[K", "", 0, 0, 'X'},
        {"bytes after the SAUCE record", WithSauce("X") + "junk\x1b[", "", 0, 0, 'X'},
        {"a SAUCE that claims more comments than the file has", 
         [] {
             // The art and the 0x1A take bytes 0 and 1, so the block starts at byte 2 and is
             // 16,325 bytes long. The record still says 255.
             std::string file = WithSauce("X", 255);
             file.erase(2, 5 + 255 * 64);  // the comment block it names is not there
             return file;
         }(),
         "", 0, 0, 'X'},
        {"clear screen empties the page", "abc\r\n\x1b[2JX", "", 0, 0, 'X'},
        {"iCE colours and a bright background", withIceColours("a\x1b[5;44mb"), "row 0, column 1 has a bright background"},
        {"iCE colours without one", withIceColours("\x1b[5m\x1b[2J\x1b[0;44mX"), "", 0, 0, 'X'},
    };
    for (const Case& c : cases) {
        const auto result = ParseAnsi(Bytes(c.file));
        if (!c.error.empty()) {
            // An assertion, not an expectation, because std::get below throws if the variant holds
            // the other type.
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.name;
            EXPECT_NE(std::get<std::string>(result).find(c.error), std::string::npos) << c.name << ": " << std::get<std::string>(result);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<AnsiArt>(result)) << c.name << ": " << std::get<std::string>(result);
        const ScreenPicture& p = std::get<AnsiArt>(result).picture;
        EXPECT_EQ(p.cells[static_cast<std::size_t>(c.row * 80 + c.column) * 2], c.c) << c.name;
    }
    // Clear screen left nothing of the first row but the new X.
    const auto cleared = ParseAnsi(Bytes("abc\r\n\x1b[2JX"));
    EXPECT_EQ(std::get<AnsiArt>(cleared).picture.rowLength[0], 1);

    // Random bytes, heavy in the codes the reader acts on: read or refused,
    // never a crash or a cell outside the page (the sanitized build checks).
    std::mt19937 random(7);
    // The generator's fixed seed makes the same 2,000 files in every run, so a failure can be
    // repeated.
    const std::string alphabet = "\x1b[;0123456789ABCDHJmsuf\r\n\t\x1a xyz\xdb";
    for (int n = 0; n < 2000; ++n) {
        // Lengths run from 0 to 299, so empty files are tried too.
        std::string file(static_cast<std::size_t>(random() % 300), ' ');
        // About one character in four is an arbitrary byte, the rest come from the alphabet.
        for (char& ch : file) ch = random() % 4 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        const auto result = ParseAnsi(Bytes(file));
        if (const auto* art = std::get_if<AnsiArt>(&result)) {
            for (const std::uint8_t length : art->picture.rowLength) ASSERT_LE(length, 80);
        }
    }
}

TEST(AnsiArt, PictureOfPageTrimsBlankEndsAndKeepsTheLastRow) {
    TextPage page;
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = ' ';
        page[i + 1] = 0x07;
    }
    // Column 9 is the last cell in use, so the row's length is 10.
    page[(2 * 80 + 9) * 2] = 'k';
    page[(4 * 80 + 3) * 2 + 1] = 0x10;  // a blue space is not blank
    const ScreenPicture picture = PictureOfPage(page);
    std::array<std::uint8_t, kTextRows> lengths{};
    lengths[2] = 10;
    lengths[4] = 4;
    // Row 24 is entirely blank, yet it keeps a length of 1, unlike the other blank rows.
    lengths[24] = 1;
    EXPECT_EQ(picture.rowLength, lengths);
}

}  // namespace
}  // namespace intro
