// intro-crunch: the layers source, crunched streams and ANSI art converted
// into each other, in process and as the separate program it is.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "endscreen/end_screen_data.h"
#include "tools/crunch_tool.h"

namespace intro {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error. Callers that index into the
// bytes, or subtract from their end, therefore have to check the size first.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and a program
// started next sees the whole file. The length comes from the string, so NUL bytes in it are
// written too.
void WriteAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The text with CR LF line ends, as a Windows editor or checkout saves it.
std::string WithCrLf(const std::string& text) {
    std::string out;
    // Both arms build a std::string so that the conditional has one type; every byte other than a
    // new line passes through unchanged.
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Builds a test picture from (row, text) pairs, each text starting at column 0. A row must be 0 to
// 24 and a text at most 80 bytes, since a longer one would run on into the next row's cells.
ScreenPicture Picture(std::initializer_list<std::pair<int, std::string>> rows, std::uint8_t attribute) {
    ScreenPicture p;
    for (const auto& [row, text] : rows) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            p.cells[(static_cast<std::size_t>(row) * 80 + i) * 2] = static_cast<std::uint8_t>(text[i]);
            // The attribute goes up by one a column, so neighbouring cells differ in colour and a
            // mixed-up column shows. "AB" from 07h gets 07h and 08h; a full row from 17h ends at
            // 17h + 79 = 66h, still below the blink bit 80h.
            p.cells[(static_cast<std::size_t>(row) * 80 + i) * 2 + 1] = static_cast<std::uint8_t>(attribute + i);
        }
        p.rowLength[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(text.size());
    }
    return p;
}

// Crunches each picture under several framings and decodes it again. The framing may change the
// bytes of the stream but must not change the picture that comes back.
TEST(CrunchTool, DecodingACrunchedStreamGivesBackItsPicture) {
    const std::pair<const char*, ScreenPicture> pictures[] = {
        {"the end screen", EndScreenPicture()},
        {"control characters and blink", Picture({{0, std::string("\x18\x19\x1a\x1b\x00 a", 7)}, {24, "zz"}}, 0x80)},
        {"full rows and a gap", Picture({{3, std::string(80, '\xDB')}, {4, std::string(80, ' ')}, {9, "x"}}, 0x17)},
    };
    for (const auto& [name, picture] : pictures) {
        for (const CrunchFraming framing : {CrunchFraming{}, kEndScreenFraming, CrunchFraming{0x8C, 300}}) {
            const auto decoded = DecodeCrunched(Crunch(picture, framing));
            // The text after << is evaluated only when the assertion fails. That is why
            // std::get<std::string> can stand here: on a successful decode it would throw, because
            // the variant then holds a picture. The same pattern is used throughout these tests.
            ASSERT_TRUE(std::holds_alternative<ScreenPicture>(decoded)) << name << ": " << std::get<std::string>(decoded);
            EXPECT_TRUE(SamePicture(std::get<ScreenPicture>(decoded), picture)) << name;
        }
    }
    // A stream that wraps a row into the next writes that row from column 0.
    const std::vector<std::uint8_t> wrap = {0x07, 0x1A, 84, 'w', 0x18, 'n'};
    // The count byte 84 stands for 85 cells: 80 fill row 0 and 5 go on into row 1. The opening 07h
    // writes no cell, and the 'n' after the new line must not make row 1 longer than 5.
    const auto wrapped = std::get<ScreenPicture>(DecodeCrunched(wrap));
    EXPECT_EQ(wrapped.rowLength[0], 80);
    EXPECT_EQ(wrapped.rowLength[1], 5);
}

// WriteLayers reports failure by returning an empty string and filling `error`, so the emptiness
// check comes before any use of the text.
TEST(CrunchTool, TheEndScreenSourceIsInTheFormTheToolWrites) {
    std::string error;
    const std::string layers = WriteLayers(EndScreenPicture(), error);
    ASSERT_FALSE(layers.empty()) << error;
    const std::vector<std::uint8_t> source = ReadAll(fs::path(INTRO_SOURCE_DIR) / "endscreen/end_screen_picture.inc");
    // The comparison is byte for byte, so a hand edit of the picture source that keeps the picture
    // but changes the layout fails here, and so does a change to the writer's layout until the
    // source is written anew.
    EXPECT_EQ(layers, std::string(source.begin(), source.end()));
    // With CR LF line ends the compilers build the same screen from it.
    const auto fromCrLf = ReadLayers(WithCrLf(layers));
    ASSERT_TRUE(std::holds_alternative<ScreenPicture>(fromCrLf)) << std::get<std::string>(fromCrLf);
    EXPECT_TRUE(SamePicture(std::get<ScreenPicture>(fromCrLf), EndScreenPicture()));

    // Many colours, control glyphs and the blank FFh read back the same.
    ScreenPicture many;
    // Ninety cells with characters 01h to 5Ah, which take in the codes of tab, line feed and
    // carriage return, and ninety different attributes, 00h to 59h. All stay below 80h, so none is
    // refused for blinking.
    for (int i = 0; i < 90; ++i) {
        many.cells[static_cast<std::size_t>(i) * 2] = static_cast<std::uint8_t>(i + 1);
        many.cells[static_cast<std::size_t>(i) * 2 + 1] = static_cast<std::uint8_t>(i);
    }
    // Cells are two bytes, character first, so 2 * 2 is the character of column 2; its 03h gives
    // way to FFh.
    many.cells[2 * 2] = 0xFF;
    // The lengths have to cover exactly the cells filled above: 80 in row 0 and 10 in row 1 make
    // 90.
    many.rowLength = {80, 10};
    const std::string manyLayers = WriteLayers(many, error);
    ASSERT_FALSE(manyLayers.empty()) << error;
    const auto back = ReadLayers(manyLayers);
    ASSERT_TRUE(std::holds_alternative<ScreenPicture>(back)) << std::get<std::string>(back);
    EXPECT_TRUE(SamePicture(std::get<ScreenPicture>(back), many));

    struct Refused { const char* name; ScreenPicture picture; std::string reason; };
    ScreenPicture colours;
    // One new colour a cell, 128 in all. The refusal is expected at row 1, column 13, which is
    // cell 80 + 13 = 93: cells 0 to 92 have used up 93 legend letters and the next colour finds
    // none left.
    for (int i = 0; i < 128; ++i) {
        colours.cells[static_cast<std::size_t>(i) * 2] = 'c';
        colours.cells[static_cast<std::size_t>(i) * 2 + 1] = static_cast<std::uint8_t>(i);
    }
    colours.rowLength = {80, 48};
    // Each picture holds something the layers form cannot express. The text )characters" is the
    // end mark of the raw string literal that holds the characters, so it would close the layer
    // early. The 00h case gives its length explicitly, because a plain literal would stop at the
    // NUL.
    const Refused refused[] = {
        {"blink", Picture({{2, "ab"}}, 0x8F), "row 2, column 0 blinks"},
        {"00h", Picture({{1, std::string("a\0", 2)}}, 0x07), "row 1, column 1 holds 00h"},
        {"the closing text", Picture({{0, ")characters\""}}, 0x07), "ends the characters layer"},
        {"too many colours", colours, "row 1, column 13 brings one colour more than the legend has letters"},
    };
    for (const Refused& r : refused) {
        EXPECT_TRUE(WriteLayers(r.picture, error).empty()) << r.name;
        // `error` is shared by all the cases, so each refusal has to write its own reason over the
        // one before it for this search to succeed.
        EXPECT_NE(error.find(r.reason), std::string::npos) << r.name << ": " << error;
    }
}

// A screen written in a form and read back from it: the same picture, or
// for a text page, which has no unwritten cells, the same painted page.
void ExpectReadsBack(ScreenFormat format, const ScreenPicture& picture, const char* name) {
    const auto written = WriteScreen(format, picture, kEndScreenFraming, SauceInfo{"t", "a", "g", "20261222"});
    // A failed ASSERT leaves only this helper, not the test that called it, so the remaining forms
    // and pictures are still tried.
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(written)) << name << ": " << std::get<std::string>(written);
    const auto read = ReadScreen(format, std::get<std::vector<std::uint8_t>>(written));
    ASSERT_TRUE(std::holds_alternative<Screen>(read)) << name << ": " << std::get<std::string>(read);
    const ScreenPicture& back = std::get<Screen>(read).picture;
    // PaintedPage is applied to both sides, so the row lengths, which a text page cannot carry, do
    // not decide the result.
    if (format == ScreenFormat::TextPage) {
        EXPECT_EQ(PaintedPage(back), PaintedPage(picture)) << name;
    } else {
        EXPECT_TRUE(SamePicture(back, picture)) << name;
    }
}

TEST(CrunchTool, EveryFormReadsBackWhatItWritesOrRefusesIt) {
    // Text that opens a later layer once made the layers reader take the
    // wrong text for that layer.
    const std::pair<const char*, ScreenPicture> pictures[] = {
        {"the end screen", EndScreenPicture()},
        {"a layer's opening in the text", Picture({{0, "R\"colours("}, {1, "R\"legend("}, {2, "R\"characters("}}, 0x07)},
        {"a full last row", Picture({{24, std::string(80, '\xB1')}}, 0x01)},
        {"spaces and FFh at the ends of rows", Picture({{5, "  x  "}, {6, "\xFF\xFF"}}, 0x07)},
    };
    // Every form gets every picture, so a picture added above must be one that all four forms can
    // hold; one that some form refuses belongs in the list below.
    for (const ScreenFormat format : {ScreenFormat::Ansi, ScreenFormat::Layers, ScreenFormat::TextPage, ScreenFormat::Crunched}) {
        for (const auto& [name, picture] : pictures) ExpectReadsBack(format, picture, name);
    }

    struct Refused { ScreenFormat format; ScreenPicture picture; CrunchFraming framing; std::string reason; };
    // Each case is a picture or framing that its form cannot carry. 1Bh starts an escape sequence
    // in ANSI art, so it cannot stand there as a character. 65535 is the largest 16-bit number, so
    // that many new lines plus the bytes of the picture itself no longer fit the length.
    const Refused refused[] = {
        {ScreenFormat::Ansi, Picture({{3, "ab\x1b"}}, 0x07), {}, "row 3, column 2 holds 1Bh"},
        {ScreenFormat::Layers, Picture({{2, "ab"}}, 0x8F), {}, "row 2, column 0 blinks"},
        {ScreenFormat::Crunched, Picture({{0, "x"}}, 0x07), {0x0F, 65535}, "more than its 16-bit length can count"},
    };
    for (const Refused& r : refused) {
        const auto written = WriteScreen(r.format, r.picture, r.framing, SauceInfo{});
        ASSERT_TRUE(std::holds_alternative<std::string>(written)) << r.reason;
        EXPECT_NE(std::get<std::string>(written).find(r.reason), std::string::npos) << std::get<std::string>(written);
    }
}

// A text page as an art tool saves it: the 4000 bytes, then what it appends.
std::vector<std::uint8_t> SavedPage(std::uint8_t attribute, const std::string& appended) {
    std::vector<std::uint8_t> file;
    // The letters run a to z and start over, all in one attribute. Two bytes for each of the
    // page's cells make the 4000 bytes that the sizes in the refusal messages below count from.
    for (std::size_t cell = 0; cell < kTextCells; ++cell) file.insert(file.end(), {static_cast<std::uint8_t>('a' + cell % 26), attribute});
    file.insert(file.end(), appended.begin(), appended.end());
    return file;
}

// A binary text SAUCE record, 80 columns wide unless `halfWidth` says, with
// `comments` comment lines counted and the flags.
std::string BinarySauce(std::uint8_t halfWidth, std::uint8_t comments, std::uint8_t flags) {
    // Starts from a record the tool itself makes and patches single bytes at their fixed SAUCE
    // offsets: 94 the data type, 95 the file type, 104 the comment count and 105 the flags. For
    // binary text the file type holds half the width, so 40 means 80 columns and 20 means 40.
    const std::vector<std::uint8_t> made = SauceRecord({"page", "drawer", "crew", "19960704"}, 4000);
    std::string record(made.begin(), made.end());
    record[94] = static_cast<char>(kSauceBinaryText);
    record[95] = static_cast<char>(halfWidth);
    record[104] = static_cast<char>(comments);
    record[105] = static_cast<char>(flags);
    return record;
}

TEST(CrunchTool, ATextPageSavedWithASauceRecordIsRead) {
    // A SAUCE comment block is the five bytes COMNT and then 64 bytes a line, so 128 bytes are two
    // lines and the block is 133 bytes long.
    const std::string comments = "COMNT" + std::string(128, 'c');
    struct Case { const char* name; std::vector<std::uint8_t> file; std::string reason; };
    // An empty reason means the file must be read. The sizes in the refusals are those of the
    // whole file: 4000 + 1 + 128 is 4129, one stray byte makes it 4130, and the 133-byte comment
    // block makes it 4262. In the last case flag 1 turns blinking into bright backgrounds, and
    // attribute 9Eh has that top bit set where 1Eh does not.
    const Case cases[] = {
        {"end-of-file byte and record", SavedPage(0x1E, "\x1A" + BinarySauce(40, 0, 0)), ""},
        {"the record alone", SavedPage(0x1E, BinarySauce(40, 0, 0)), ""},
        {"two comment lines", SavedPage(0x1E, "\x1A" + comments + BinarySauce(40, 2, 0)), ""},
        {"iCE colours, no bright background", SavedPage(0x1E, "\x1A" + BinarySauce(40, 0, 1)), ""},
        {"a byte after the record", SavedPage(0x1E, "\x1A" + BinarySauce(40, 0, 0) + "x"), "a text page is 4000 bytes, not 4130"},
        {"two end-of-file bytes", SavedPage(0x1E, "\x1A\x1A" + BinarySauce(40, 0, 0)), "a text page is 4000 bytes, not 4130"},
        {"a comment line the record does not count", SavedPage(0x1E, "\x1A" + comments + BinarySauce(40, 1, 0)), "a text page is 4000 bytes, not 4262"},
        {"no record", SavedPage(0x1E, "\x1A" + std::string(128, 's')), "a text page is 4000 bytes, not 4129"},
        {"40 columns", SavedPage(0x1E, "\x1A" + BinarySauce(20, 0, 0)), "the SAUCE record makes the page 40 columns wide, not 80"},
        {"iCE colours, a bright background", SavedPage(0x9E, "\x1A" + BinarySauce(40, 0, 1)), "row 0, column 0 has a bright background"},
    };
    // The expected picture comes from the same page with nothing appended, so the cases show that
    // the record is taken off without touching a cell.
    const ScreenPicture page = std::get<Screen>(ReadScreen(ScreenFormat::TextPage, SavedPage(0x1E, ""))).picture;
    for (const Case& c : cases) {
        const auto read = ReadScreen(ScreenFormat::TextPage, c.file);
        if (c.reason.empty()) {
            ASSERT_TRUE(std::holds_alternative<Screen>(read)) << c.name << ": " << std::get<std::string>(read);
            const Screen& screen = std::get<Screen>(read);
            EXPECT_TRUE(SamePicture(screen.picture, page)) << c.name;
            // The optional has to be asserted before the two lines below look inside it.
            ASSERT_TRUE(screen.sauce) << c.name;
            EXPECT_EQ(screen.sauce->title, "page");
            EXPECT_EQ(screen.sauce->author, "drawer");
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.name;
            EXPECT_NE(std::get<std::string>(read).find(c.reason), std::string::npos) << c.name << ": " << std::get<std::string>(read);
        }
    }
    // A bare page is a page whatever its last bytes hold.
    std::vector<std::uint8_t> bare = SavedPage(0x1E, "");
    const std::string record = BinarySauce(40, 0, 0);
    // The record replaces the last 128 bytes, which are 64 cells, and the file stays 4000 bytes
    // long. These bytes must be read as cells, though they look exactly like a SAUCE record.
    std::copy(record.begin(), record.end(), bare.end() - 128);
    const auto read = ReadScreen(ScreenFormat::TextPage, bare);
    ASSERT_TRUE(std::holds_alternative<Screen>(read));
    EXPECT_FALSE(std::get<Screen>(read).sauce);
}

// Runs of 'x', one a count (n + 1 cells each).
std::vector<std::uint8_t> RunsOfX(std::initializer_list<std::uint8_t> counts) {
    std::vector<std::uint8_t> stream;
    // Three bytes a run, so run k starts at byte 3 * k; the place named in the refusal of an
    // overlong stream depends on that.
    for (const std::uint8_t n : counts) stream.insert(stream.end(), {0x1A, n, 'x'});
    return stream;
}

TEST(CrunchTool, MalformedInputIsRefusedNamingThePlace) {
    // A small source as the tool writes it: the characters layer's rows are
    // lines 12 to 36 ("AB", "c"), the colours' 39 to 63 ("wd", "w"), the
    // legend's "w  7 0" and "d  8 0" lines 66 and 67.
    std::string error;
    // The attributes from Picture are 07h for 'A' and 'c' and 08h for 'B', which gives the two
    // legend colours. The cases name exact lines and columns, so a change to this picture or to
    // the writer's layout moves them.
    const std::string base = WriteLayers(Picture({{0, "AB"}, {1, "c"}}, 0x07), error);
    ASSERT_FALSE(base.empty()) << error;
    // Gives a copy of the base with the first match of `from` replaced, so each case has one fault
    // and the base stays whole. The patterns include the new lines around a row so that they match
    // that whole row and not a part of other text.
    const auto with = [&base](const std::string& from, const std::string& to) {
        std::string source = base;
        const auto at = source.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // replace returns a reference to the local string, but the lambda's deduced return type is
        // a plain std::string, so the caller gets a copy.
        return source.replace(at, from.size(), to);
    };
    struct Case { const char* name; std::string source; std::string message; };
    const Case cases[] = {
        {"an overlong 'A'", with("\nAB\n", "\n\xC1\x81" "B\n"), "line 12, column 1: malformed UTF-8"},
        {"a stray continuation byte", with("\nAB\n", "\nA\x80\n"), "line 12, column 2: malformed UTF-8"},
        {"a sequence cut short", with("\nAB\n", "\nA\xE2\x96\n"), "line 12, column 2: malformed UTF-8"},
        {"a surrogate", with("\nAB\n", "\n\xED\xA0\x80" "B\n"), "line 12, column 1: malformed UTF-8"},
        {"beyond U+10FFFF", with("\nAB\n", "\n\xF4\x90\x80\x80" "B\n"), "line 12, column 1: malformed UTF-8"},
        {"no code page 437 byte", with("\nAB\n", "\nA\xE2\x82\xAC\n"), "line 12, column 2: a character has no code page 437 byte"},
        {"a letter outside the legend", with("\nwd\n", "\nwz\n"), "line 39, column 2: a colour letter is not in the legend"},
        {"CR LF line ends", WithCrLf(with("\nwd\n", "\nwz\n")), "line 39, column 2: a colour letter is not in the legend"},
        // Once read as the letter its low seven bits name.
        {"a letter beyond ASCII", with("\nwd\n", "\nw\xE1\n"), "line 39, column 2: a colour letter must be an ASCII character"},
        {"a letter defined twice", with("w  7 0", "w  7 0\nw  1 0"), "line 67, column 1: the legend defines this letter twice"},
        {"a legend letter beyond ASCII", with("w  7 0", "\xC3\xA9  7 0"), "line 66, column 1: a legend letter must be an ASCII character"},
        {"a legend colour out of range", with("w  7 0", "w  7 8"), "line 66, column 2: a legend colour is out of range"},
        {"a legend line without numbers", with("d  8 0", "d  x 0"), "line 67, column 4: a legend line needs a letter and two colour numbers"},
        {"a colour line of 81 cells", with("\nwd\n", "\n" + std::string(81, 'w') + "\n"), "line 39, column 81: a colour line is longer than 80 cells"},
        {"a character line past its colours", with("\nc\n", "\ncd\n"), "line 13, column 2: a character line is longer than its colour line"},
        {"24 colour lines", with("\nw\n", "\n"), "line 63, column 1: the colours layer must have 25 lines"},
        {"no legend", with("R\"legend(", "R\"legends("), "line 64, column 10: no legend layer (R\"legend() after this"},
        {"an unclosed layer", with(")colours\"", ")colour\""), "line 38, column 1: the colours layer is not closed by )colours\""},
    };
    for (const Case& c : cases) {
        const auto read = ReadLayers(c.source);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.name;
        // The whole message is compared, not a part of it, so the line and column are checked as
        // strictly as the words.
        EXPECT_EQ(std::get<std::string>(read), c.message) << c.name;
    }

    // Crunched streams that are not whole screens: a code cut short by the
    // stream's end, a cell below the page.
    const std::pair<std::vector<std::uint8_t>, std::string> streams[] = {
        {{'a', 0x1A, 0x05}, "byte 1: the run code is cut short"},
        {{'a', 0x19}, "byte 1: the run code is cut short"},
        {std::vector<std::uint8_t>(24, 0x18), ""},  // new lines carry the line start below the page and write nothing
        {[] { std::vector<std::uint8_t> s(25, 0x18); s.push_back('x'); return s; }(), "byte 25 writes a cell below the page's 25 rows"},
        {RunsOfX({255, 255, 255, 255, 255, 255, 255, 207}), ""},  // 2000 cells: exactly to the page's last
        {RunsOfX({255, 255, 255, 255, 255, 255, 255, 208}), "byte 21 writes a cell below"},
    };
    // Seven runs of 256 cells are 1792; a last count of 207 adds 208 and reaches 2000, the last
    // cell, while 208 adds 209 and goes one too far. That eighth run starts at byte 7 * 3 = 21,
    // the place the message names. An empty message means the stream must decode.
    for (const auto& [stream, message] : streams) {
        const auto read = DecodeCrunched(stream);
        if (message.empty()) {
            EXPECT_TRUE(std::holds_alternative<ScreenPicture>(read)) << std::get<std::string>(read);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(read)) << message;
            EXPECT_NE(std::get<std::string>(read).find(message), std::string::npos) << std::get<std::string>(read);
        }
    }
}

// Gives each test a directory of its own and runs the built program in it through the shell. Run
// leaves the exit status as its result and the error text in stderr_, so a test has to look at
// stderr_ before it calls Run again.
class CrunchProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name and a random number keep test processes that run at the same time out of
        // each other's files.
        dir_ = fs::temp_directory_path() /
               ("intro-crunch-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The program with the arguments, after the environment's NAME=VALUE words.
    int Run(const std::string& args, const std::string& environment = "") {
        // The shell splits this line, so a caller has to quote any value with spaces itself, and
        // may use shell syntax such as $(printf ...) to pass odd bytes. The error output goes to a
        // file in the test's directory, which the next run overwrites.
        const std::string command = environment + " " + INTRO_CRUNCH_PATH + " " + args + " 2>" + Path("stderr");
        const int raw = std::system(command.c_str());
        const std::vector<std::uint8_t> err = ReadAll(Path("stderr"));
        stderr_.assign(err.begin(), err.end());
        // The raw value of std::system packs more than the exit status and has to be unpacked. A
        // command that did not end by exiting gives -1, which no exit status can equal.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    fs::path dir_;
    std::string stderr_;
};

TEST_F(CrunchProgram, TheEndScreenGoesToAnsiAndBackToTheSameStream) {
    const std::string source = std::string(INTRO_SOURCE_DIR) + "/endscreen/end_screen_picture.inc";
    // The date is fixed because the .ans files are compared byte for byte; with today's date a run
    // over midnight could make them differ.
    const std::string sauce = " --title '7k7 end screen' --author nyx --group 7k7 --date 20261222";
    ASSERT_EQ(Run(source + " " + Path("built.crunched")), 0) << stderr_;
    const auto builtIn = EndScreen();
    // No framing options are given, so this also pins the program's default framing to that of the
    // built-in end screen.
    EXPECT_EQ(ReadAll(Path("built.crunched")), std::vector<std::uint8_t>(builtIn.begin(), builtIn.end()));

    ASSERT_EQ(Run(source + " " + Path("end.ans") + sauce), 0) << stderr_;
    ASSERT_EQ(Run(Path("end.ans") + " " + Path("end.crunched")), 0) << stderr_;
    EXPECT_EQ(ReadAll(Path("end.crunched")), ReadAll(Path("built.crunched")));
    // The crunched stream is the only input here, so the names and the date are given again to get
    // the same .ans file.
    ASSERT_EQ(Run(Path("end.crunched") + " " + Path("again.ans") + sauce), 0) << stderr_;
    EXPECT_EQ(ReadAll(Path("again.ans")), ReadAll(Path("end.ans")));
    ASSERT_EQ(Run(Path("again.ans") + " " + Path("again.inc")), 0) << stderr_;
    // The last step closes the circle: the layers written from the ANSI art must equal the
    // checked-in source that the first step started from.
    EXPECT_EQ(ReadAll(Path("again.inc")), ReadAll(source));
}

TEST_F(CrunchProgram, EditorArtRoundTripsThroughTheCrunchedStream) {
    // Art with things an editor writes: a clear and a cursor home, a cursor jump over four cells,
    // blinking shades, an empty row, and a full row of 80 that runs on into "wrapped" without a
    // line end. The SAUCE record is put together by hand to 128 bytes, with lengths given where it
    // holds NULs; 50h and 19h are its 80 columns and 25 rows.
    const std::string editorArt =
        "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;1;33;44m\xDC\xDC\xDF\x1b[0m  \x1b[4C\x1b[36mline\r\n"
        "\x1b[5m\xB0\xB1\xB2\x1b[0m\r\n\r\n" + std::string(80, '\xC4') + "\x1b[32mwrapped\x1b[0m\r\n"
        "\x1a" "SAUCE00" "piece" + std::string(30, ' ') + "drawer" + std::string(14, ' ') + "crew" +
        std::string(16, ' ') + "19960704" + std::string(4, '\0') + std::string("\x01\x01\x50\x00\x19\x00", 6) + std::string(4, '\0') +
        std::string(2, '\0') + std::string(22, '\0');
    WriteAll(Path("art.ans"), editorArt);
    ASSERT_EQ(Run(Path("art.ans") + " " + Path("art.crunched") + " --opening-attribute none --trailing-new-lines 0"), 0) << stderr_;
    ASSERT_EQ(Run(Path("art.crunched") + " " + Path("back.ans") + " --title piece --author drawer --group crew --date 19960704"), 0) << stderr_;
    const auto original = ParseAnsi(ReadAll(Path("art.ans")));
    const auto back = ParseAnsi(ReadAll(Path("back.ans")));
    ASSERT_TRUE(std::holds_alternative<AnsiArt>(original) && std::holds_alternative<AnsiArt>(back));
    // Pictures are compared here, not bytes, because the same cells can be written with different
    // escape sequences.
    EXPECT_TRUE(SamePicture(std::get<AnsiArt>(back).picture, std::get<AnsiArt>(original).picture));
    EXPECT_EQ(std::get<AnsiArt>(back).picture.rowLength[4], 7);  // the wrapped word
    // The tool's own form goes through the stream byte for byte, SAUCE kept
    // from the .ans input.
    ASSERT_EQ(Run(Path("back.ans") + " " + Path("same.ans")), 0) << stderr_;
    // The run had no name or date options, so equal bytes also show that the date 19960704 came
    // over from the input and was not replaced by today's.
    EXPECT_EQ(ReadAll(Path("same.ans")), ReadAll(Path("back.ans")));
    ASSERT_EQ(Run(Path("back.ans") + " " + Path("back.crunched") + " --opening-attribute none --trailing-new-lines 0"), 0);
    EXPECT_EQ(ReadAll(Path("back.crunched")), ReadAll(Path("art.crunched")));
}

TEST_F(CrunchProgram, SauceNamesAreWrittenInCodePage437AndKept) {
    const std::string source = std::string(INTRO_SOURCE_DIR) + "/endscreen/end_screen_picture.inc";
    // Twenty two-byte characters fill the author's field: twenty bytes once
    // converted, though forty in UTF-8.
    ASSERT_EQ(Run(source + " " + Path("named.ans") +
                  " --title 'Café ░▒▓ ☺' --author 'äöüÄÖÜéèêëàâçñÑáíóúß' --group 'π≈3 · ¼'"),
              0)
        << stderr_;
    const std::vector<std::uint8_t> art = ReadAll(Path("named.ans"));
    // This guards the step back from the end: a missing file reads as empty, and subtracting the
    // record's size would then leave the vector.
    ASSERT_GE(art.size(), kSauceBytes);
    const std::string record(art.end() - kSauceBytes, art.end());
    // The fields lie at fixed places, title at 7, author at 42 and group at 62, and are filled up
    // with spaces. The title has ten characters, so 25 spaces complete its 35 bytes.
    EXPECT_EQ(record.substr(7, 35), "Caf\x82 \xB0\xB1\xB2 \x01" + std::string(25, ' '));
    EXPECT_EQ(record.substr(42, 20), "\x84\x94\x81\x8E\x99\x9A\x82\x8A\x88\x89\x85\x83\x87\xA4\xA5\xA0\xA1\xA2\xA3\xE1");
    // Seven bytes and 13 spaces make 20. The literal is split before the 3 because that digit
    // would otherwise be read as part of the escape \xF7.
    EXPECT_EQ(record.substr(62, 20), "\xE3\xF7" "3 \xFA \xAC" + std::string(13, ' '));
    // An .ans input's names go to an .ans output as they were.
    ASSERT_EQ(Run(Path("named.ans") + " " + Path("kept.ans")), 0) << stderr_;
    const std::vector<std::uint8_t> kept = ReadAll(Path("kept.ans"));
    ASSERT_GE(kept.size(), kSauceBytes);
    EXPECT_EQ(std::string(kept.end() - kSauceBytes, kept.end()), record);
}

// The output of a shell command, its last new line taken off.
std::string CommandOutput(const std::string& command) {
    // A command that cannot be started gives an empty string. fgets hands over at most 255
    // characters at a time, so longer output is gathered piece by piece.
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST_F(CrunchProgram, TheSauceDateIsTodayWhereTheUserIs) {
    const std::string source = std::string(INTRO_SOURCE_DIR) + "/endscreen/end_screen_picture.inc";
    // Fourteen hours ahead of UTC and twelve behind, 26 hours apart: always
    // two days, whatever the time.
    std::string dates[2];
    // In a POSIX TZ value the sign counts westward, so EAST-14 is 14 hours ahead of UTC. At 11:00
    // UTC on the 5th it is 01:00 on the 6th there, and 23:00 on the 4th in WEST+12.
    for (int i = 0; i < 2; ++i) {
        const std::string zone = i == 0 ? "TZ=EAST-14" : "TZ=WEST+12";
        // The date is taken before and after the run because midnight may pass in between; the
        // record may then hold either day.
        const std::string before = CommandOutput(zone + " date +%Y%m%d");
        ASSERT_EQ(Run(source + " " + Path("dated.ans"), zone), 0) << stderr_;
        const std::string after = CommandOutput(zone + " date +%Y%m%d");
        const std::vector<std::uint8_t> art = ReadAll(Path("dated.ans"));
        ASSERT_GE(art.size(), kSauceBytes);
        // The eight digits of the date start at byte 82 of the record, right after the group's
        // field.
        dates[i] = std::string(art.end() - kSauceBytes + 82, art.end() - kSauceBytes + 90);
        EXPECT_TRUE(dates[i] == before || dates[i] == after) << zone << ": " << dates[i] << ", not " << before;
    }
    EXPECT_NE(dates[0], dates[1]);
}

TEST_F(CrunchProgram, AReplacedFileKeepsItsPermissions) {
    const std::string source = std::string(INTRO_SOURCE_DIR) + "/endscreen/end_screen_picture.inc";
    // Two different modes are tried because a file given fixed default permissions could match one
    // of them by chance, but not both.
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
        WriteAll(Path("kept.ans"), "old");
        fs::permissions(Path("kept.ans"), mode);
        ASSERT_EQ(Run(source + " " + Path("kept.ans")), 0) << stderr_;
        EXPECT_EQ(fs::status(Path("kept.ans")).permissions(), mode);
        // The old content was three bytes, so a larger file shows that it really was replaced and
        // not just left alone with its permissions.
        EXPECT_GT(fs::file_size(Path("kept.ans")), 3u);
    }
}

TEST_F(CrunchProgram, FailuresSayWhyAndWriteNothing) {
    WriteAll(Path("cut.ans"), "ok\x1b[1;");
    WriteAll(Path("short.bin"), "abc");
    WriteAll(Path("ok.ans"), "ok");
    fs::create_directory(Path("folder.ans"));
    WriteAll(Path("half.inc"), "R\"characters(\n)characters\"");
    std::string rows;
    for (int i = 0; i < 25; ++i) rows += "x\n";
    // All 25 rows of both layers are well formed, so only the legend number is wrong. It has
    // twenty digits and is too large for 64 bits; it must be refused as out of range, not wrapped
    // round to some small colour.
    WriteAll(Path("huge.inc"), "R\"characters(\n" + rows + ")characters\", R\"colours(\n" + rows +
                                   ")colours\", R\"legend(\nx 99999999999999999999 0\n)legend\"");
    struct Case { std::string args; int status; std::string message; };
    // Every output name starts with "out" and no input name does, which the check for leftover
    // files below depends on. In the --author case the shell's printf turns \377 into the byte
    // FFh, the third of the value. The group of one 'ä' and twenty 'g' is 21 characters, one too
    // many even when the 'ä' is a single byte.
    const Case cases[] = {
        {Path("ok.ans"), kExitBadOptions, "give an input and an output file"},
        {Path("ok.ans") + " " + Path("out.txt"), kExitBadOptions, "must end in .ans, .inc, .bin or .crunched"},
        {Path("ok.ans") + " " + Path("out.ans") + " --date 1996", kExitBadOptions, "--date takes eight digits"},
        {Path("ok.ans") + " " + Path("out.crunched") + " --opening-attribute 1FF", kExitBadOptions, "two hex digits"},
        {Path("ok.ans") + " " + Path("out.crunched") + " --bogus", kExitBadOptions, "unknown option --bogus"},
        // SAUCE names are code page 437: a character it lacks, bytes that
        // are not UTF-8 and names too long after the conversion are refused.
        {Path("ok.ans") + " " + Path("out.ans") + " --title '10 €'", kExitBadOptions, "--title: '€' is not in code page 437"},
        {Path("ok.ans") + " " + Path("out.ans") + " --author \"$(printf 'ab\\377')\"", kExitBadOptions, "--author: malformed UTF-8 at byte 3"},
        {Path("ok.ans") + " " + Path("out.ans") + " --group " + std::string(21, 'g'), kExitBadOptions, "--group holds at most 20 characters"},
        {Path("ok.ans") + " " + Path("out.ans") + " --group 'ä" + std::string(20, 'g') + "'", kExitBadOptions, "--group holds at most 20 characters"},
        {Path("missing.ans") + " " + Path("out.crunched"), kExitFailed, "cannot read " + Path("missing.ans") + ": No such file"},
        {Path("folder.ans") + " " + Path("out.crunched"), kExitFailed, "cannot read " + Path("folder.ans") + ": Is a directory"},
        {Path("cut.ans") + " " + Path("out.crunched"), kExitBadScreen, "ends inside the escape sequence"},
        {Path("short.bin") + " " + Path("out.crunched"), kExitBadScreen, "a text page is 4000 bytes, not 3"},
        {Path("half.inc") + " " + Path("out.ans"), kExitBadScreen, "no colours layer"},
        {Path("huge.inc") + " " + Path("out.ans"), kExitBadScreen, "a legend colour is out of range"},
        {Path("ok.ans") + " " + Path("no/dir/out.crunched"), kExitFailed, "cannot write"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << c.args;
        EXPECT_NE(stderr_.find("intro-crunch: "), std::string::npos) << stderr_;
        EXPECT_NE(stderr_.find(c.message), std::string::npos) << c.args << ": " << stderr_;
        // The usage text must appear for bad options and for no other failure, so this compares
        // two truth values and catches both a missing and an unwanted usage text.
        EXPECT_EQ(stderr_.find("usage: intro-crunch") != std::string::npos, c.status == kExitBadOptions) << c.args;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            // rfind with position 0 can match only at the start of the name, so this tests the
            // prefix. It also catches a partial file with an ending added to the output's name.
            // Only the directory itself is listed, not its subdirectories.
            EXPECT_NE(name.rfind("out", 0), 0u) << c.args;  // no output, whole or partial
        }
    }
}

}  // namespace
}  // namespace intro
