// intro-record, run as the separate program it is.
#include <gtest/gtest.h>

#include <spng.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/palette.h"
#include "platform/headless/png_image.h"
#include "platform/headless/recorder.h"

namespace intro {
namespace {

namespace fs = std::filesystem;

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("intro-record-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs intro-record; returns its exit status and keeps its stderr.
    int Run(const std::string& args) {
        const std::string command = std::string(INTRO_RECORD_PATH) + " " + args + " 2>" + Path("stderr");
        const int raw = std::system(command.c_str());
        std::ifstream err(Path("stderr"));
        stderr_.assign(std::istreambuf_iterator<char>(err), {});
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.path().filename() != "stderr") names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    std::string stderr_;
};

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The number after "key": in a JSON line.
long Field(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    return std::stol(line.substr(at + key.size() + 3));
}

TEST_F(RecordTest, BadArgumentsAreRefusedAndWriteNothing) {
    const std::string raw = " --raw " + Path("r.raw");
    struct Case { std::string args, message; };
    const Case cases[] = {
        {"--bogus 1" + raw, "unknown option --bogus"},
        {"--seed" , "--seed needs a value"},
        {"--seed x7 --frames 3" + raw, "--seed takes a whole number"},
        {"--frames -1" + raw, "--frames takes a whole number"},
        {"--escape-at 99999999999" + raw, "--escape-at takes a whole number"},
        {"--frames 3 --png " + Path("p.png") + raw, "--png needs --at"},
        {"--frames 3 --at 2" + raw, "--at goes with --png"},
        {raw.substr(1), "without Escape the intro never ends"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), kExitUsage) << c.args;
        EXPECT_NE(stderr_.find("intro-record: " + c.message), std::string::npos) << stderr_;
        EXPECT_NE(stderr_.find("usage: intro-record"), std::string::npos) << c.args;
        EXPECT_TRUE(Files().empty()) << c.args;
    }
}

TEST_F(RecordTest, EscapeAt700EndsAfterFrame842WithTraceAndRawInStep) {
    ASSERT_EQ(Run("--seed 7 --escape-at 700 --trace " + Path("t.jsonl") + " --raw " + Path("r.raw")), 0) << stderr_;
    EXPECT_EQ(Files(), (std::vector<std::string>{"r.raw", "t.jsonl"}));
    const std::vector<std::uint8_t> raw = ReadAll(Path("r.raw"));
    ASSERT_EQ(raw.size(), 842u * kFrameBytes);
    const std::vector<std::string> trace = Lines(Path("t.jsonl"));
    ASSERT_EQ(trace.size(), 843u);
    EXPECT_EQ(Field(trace[0], "seed"), 7);
    EXPECT_EQ(std::count(trace[0].begin(), trace[0].end(), '{'), 9);  // the header and 8 moves
    const long driftA = Field(trace[0], "driftA");
    EXPECT_EQ(Field(trace[1], "driftA"), driftA + 3 > 359 ? 0 : driftA + 3);
    for (std::size_t f = 1; f <= 842; ++f) {
        const std::string& line = trace[f];
        ASSERT_EQ(Field(line, "frame"), static_cast<long>(f));
        const auto crc = crc32(0L, raw.data() + (f - 1) * kFrameBytes, kFrameBytes);
        ASSERT_EQ(static_cast<unsigned long>(Field(line, "crc32")), crc) << f;
        ASSERT_EQ(Field(line, "quitState"), f < 700 ? 0 : f < 842 ? 1 : 2) << f;
        ASSERT_EQ(Field(line, "ballCount"), 78);
    }
    // The same seed again gives the same frames, byte for byte.
    ASSERT_EQ(Run("--seed 7 --escape-at 700 --raw " + Path("again.raw")), 0);
    EXPECT_TRUE(ReadAll(Path("again.raw")) == raw);
}

TEST_F(RecordTest, PngShowsTheFrameInThePalettesColours) {
    ASSERT_EQ(Run("--seed 3 --frames 40 --png " + Path("f.png") + " --at 40 --raw " + Path("r.raw")), 0) << stderr_;
    const std::vector<std::uint8_t> png = ReadAll(Path("f.png"));
    const std::vector<std::uint8_t> raw = ReadAll(Path("r.raw"));
    ASSERT_EQ(raw.size(), 40u * kFrameBytes);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    EXPECT_EQ(ihdr.width, 320u);
    EXPECT_EQ(ihdr.height, 200u);
    std::vector<std::uint8_t> rgb(kFrameBytes * 3);
    ASSERT_EQ(spng_decode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(ctx);
    const std::uint8_t* frame = raw.data() + 39 * kFrameBytes;
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(rgb[i * 3 + k], Widen6To8(kIntroPalette[frame[i] * 3u + k])) << i;
        }
    }
    EXPECT_EQ(Widen6To8(63), 255);
    EXPECT_EQ(Widen6To8(0), 0);
}

TEST_F(RecordTest, AnAtFrameNeverReachedIsRefusedWhenTheRunEnds) {
    EXPECT_EQ(Run("--seed 3 --escape-at 1 --png " + Path("f.png") + " --at 500 --raw " + Path("r.raw")), kExitUsage);
    EXPECT_NE(stderr_.find("never reached frame 500"), std::string::npos) << stderr_;
    EXPECT_TRUE(Files().empty());
}

TEST_F(RecordTest, TextPageAndFontSheet) {
    ASSERT_EQ(Run("--seed 1 --escape-at 0 --text-page " + Path("page.bin")), 0) << stderr_;
    const std::vector<std::uint8_t> page = ReadAll(Path("page.bin"));
    ASSERT_EQ(page.size(), kTextPageBytes);
    EXPECT_EQ(page[0], 0x20);  // row 0 is blank, as text mode leaves it
    EXPECT_EQ(page[1], 0x07);
    ASSERT_EQ(Run("--font-sheet " + Path("font.png")), 0) << stderr_;
    const std::vector<std::uint8_t> sheet = ReadAll(Path("font.png"));
    ASSERT_GT(sheet.size(), 8u);
    EXPECT_EQ(std::string(sheet.begin() + 1, sheet.begin() + 4), "PNG");
}

TEST_F(RecordTest, AnUnwritableFileFailsWithStatusOne) {
    EXPECT_EQ(Run("--seed 1 --frames 2 --raw " + Path("missing/dir/r.raw")), kExitOutputFailed);
    EXPECT_NE(stderr_.find("intro-record: cannot write"), std::string::npos) << stderr_;
}

TEST_F(RecordTest, HelpGoesToStandardOutput) {
    EXPECT_EQ(Run("--help >" + Path("help.txt")), 0);
    const std::vector<std::uint8_t> help = ReadAll(Path("help.txt"));
    EXPECT_NE(std::string(help.begin(), help.end()).find("--escape-at F"), std::string::npos);
}

}  // namespace
}  // namespace intro
