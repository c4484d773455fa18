// intro-record, run as the separate program it is.
#include <gtest/gtest.h>

#include <spng.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "endscreen/end_screen_data.h"
#include "data/palette.h"
#include "endscreen/ansi_art.h"
#include "platform/headless/png_image.h"
#include "driver/escape_watcher.h"
#include "driver/intro.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/recorder.h"
#include "platform/headless/trace_lines.h"

namespace intro {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own and a way to run the program there through the
// shell. Run overwrites stderr_ each time, so a message has to be checked before the next Run.
// Files lists what a run left behind, which is how the tests prove that a refused or failed run
// wrote nothing.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name and a random number together keep test processes running side by side
        // out of each other's directories.
        dir_ = fs::temp_directory_path() /
               ("intro-record-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(std::random_device{}()));
        // Anything left under the same name would show up in Files and break the tests that expect
        // an empty directory.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The result goes into shell command lines without quotes, so a name must not hold spaces or
    // characters special to the shell.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs intro-record, after `environment` (NAME=value ...) if given;
    // returns its exit status and keeps its stderr.
    int Run(const std::string& args, const std::string& environment = "") {
        // The shell applies a leading NAME=value to this one command only. Since args is pasted in
        // as it stands, a caller may add a redirection of its own, as the --help test does with
        // standard output.
        const std::string command = environment + " " + INTRO_RECORD_PATH + " " + args + " 2>" + Path("stderr");
        const int raw = std::system(command.c_str());
        std::ifstream err(Path("stderr"));
        stderr_.assign(std::istreambuf_iterator<char>(err), {});
        // std::system returns a wait status, not the exit code. Anything but a normal exit becomes
        // -1, which no exit status can equal, so a crash cannot pass for an expected failure.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            // Run itself creates this file, so it does not count as output of the program.
            // Directories are listed like files.
            if (e.path().filename() != "stderr") names.push_back(e.path().filename().string());
        }
        // directory_iterator gives no fixed order; callers compare against lists written in
        // alphabetical order.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    std::string stderr_;
};

// A file that is missing or cannot be opened reads as empty, so callers check the size or the
// contents. On a pipe it reads until the writing end is closed.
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
    // Skips the key, its two quotes and the colon: for "seed":7 at position 0 that is 4 + 3 = 7,
    // where the digit stands. stol stops at the comma or brace after the number.
    return std::stol(line.substr(at + key.size() + 3));
}

TEST_F(RecordTest, BadArgumentsAreRefusedAndWriteNothing) {
    // Most cases ask for this output as well, so that an option error noticed too late would leave
    // a file for the check at the end to find. It begins with a space so it can follow other
    // options; the case that uses it alone cuts that off.
    const std::string raw = " --raw " + Path("r.raw");
    struct Case { std::string args, message; };
    const Case cases[] = {
        {"--bogus 1" + raw, "unknown option --bogus"},
        {"--seed" , "--seed needs a value"},
        {"--seed x7 --frames 3" + raw, "--seed takes a whole number"},
        {"--seed 0x --frames 3" + raw,
         "--seed takes a whole number from 0 to 18446744073709551615, decimal or hexadecimal after 0x, not '0x'"},
        {"--frames -1" + raw, "--frames takes a whole number"},
        {"--escape-at 99999999999" + raw, "--escape-at takes a whole number"},
        {"--frames 3 --png " + Path("p.png") + raw, "--png needs --at"},
        {"--frames 3 --at 2" + raw, "--at goes with --png"},
        {raw.substr(1), "without Escape the intro never ends"},
        {"--frames 3 --scale 0 --png " + Path("p.png") + " --at 1", "--scale takes a whole number from 1 to 12"},
        {"--frames 3 --scale 13 --video " + Path("v.mp4"), "--scale takes a whole number from 1 to 12"},
        {"--frames 3 --aspect" + raw, "--aspect goes with --png or --video"},
        {"--frames 3 --video " + Path("v.avi"), "--video " + Path("v.avi") + ": the name must end in .mp4, .webm, .apng or .gif"},
        {"--frames 3 --end-seconds 2" + raw, "--end-seconds goes with --video"},
        {"--frames 3 --end-seconds 601 --video " + Path("v.mp4"), "--end-seconds takes a whole number from 0 to 600"},
        {"--frames 3 --end-seconds -1 --video " + Path("v.mp4"), "--end-seconds takes a whole number"},
        {"--text-png " + Path("t.png"), "without Escape the intro never ends"},
    };
    // Each refusal needs the right exit status, its own message, the usage text and an empty
    // directory. The directory is shared by the cases, so a file left by one fails the later ones
    // too.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), kExitBadOptions) << c.args;
        EXPECT_NE(stderr_.find("intro-record: " + c.message), std::string::npos) << stderr_;
        EXPECT_NE(stderr_.find("usage: intro-record"), std::string::npos) << c.args;
        EXPECT_TRUE(Files().empty()) << c.args;
    }
}

TEST_F(RecordTest, EscapeAt700EndsAfterFrame842WithTraceAndRawInStep) {
    ASSERT_EQ(Run("--seed 7 --escape-at 700 --trace " + Path("t.jsonl") + " --raw " + Path("r.raw")), 0) << stderr_;
    EXPECT_EQ(Files(), (std::vector<std::string>{"r.raw", "t.jsonl"}));
    const std::vector<std::uint8_t> raw = ReadAll(Path("r.raw"));
    // Escape at 700 plus the 142 frames of the ending makes 842 frames. The trace has one line
    // more, its header, so trace[f] describes frame f, counted from 1.
    ASSERT_EQ(raw.size(), 842u * kFrameBytes);
    const std::vector<std::string> trace = Lines(Path("t.jsonl"));
    ASSERT_EQ(trace.size(), 843u);
    EXPECT_EQ(Field(trace[0], "seed"), 7);
    EXPECT_EQ(std::count(trace[0].begin(), trace[0].end(), '{'), 9);  // the header and 8 moves
    const long driftA = Field(trace[0], "driftA");
    // The drift grows by 3 a frame and snaps to 0 beyond 359 instead of wrapping: 356 gives 359,
    // but 357 gives 0, as 360 would, and 358 gives 0, not 1.
    EXPECT_EQ(Field(trace[1], "driftA"), driftA + 3 > 359 ? 0 : driftA + 3);
    for (std::size_t f = 1; f <= 842; ++f) {
        const std::string& line = trace[f];
        ASSERT_EQ(Field(line, "frame"), static_cast<long>(f));
        // Frame f starts at byte (f - 1) * kFrameBytes of the raw file. Computing the CRC from
        // those bytes ties each trace line to the frame in the same place, so a dropped or
        // repeated frame in either file shows.
        const auto crc = crc32(0L, raw.data() + (f - 1) * kFrameBytes, kFrameBytes);
        ASSERT_EQ(static_cast<unsigned long>(Field(line, "crc32")), crc) << f;
        // The state is 0 up to frame 699, 1 from 700 to 841, and 2 only on the last frame, 842.
        ASSERT_EQ(Field(line, "quitState"), f < 700 ? 0 : f < 842 ? 1 : 2) << f;
        ASSERT_EQ(Field(line, "ballCount"), 78);
    }
    // The same seed again, written in hexadecimal as intro takes it too,
    // gives the same frames, byte for byte.
    ASSERT_EQ(Run("--seed 0x7 --escape-at 700 --raw " + Path("again.raw")), 0) << stderr_;
    EXPECT_TRUE(ReadAll(Path("again.raw")) == raw);
}

TEST_F(RecordTest, PngShowsTheFrameInThePalettesColours) {
    // The PNG and the raw file come from one run, so frame 40 can be compared between them without
    // relying on two runs being alike.
    ASSERT_EQ(Run("--seed 3 --frames 40 --png " + Path("f.png") + " --at 40 --raw " + Path("r.raw")), 0) << stderr_;
    const std::vector<std::uint8_t> png = ReadAll(Path("f.png"));
    const std::vector<std::uint8_t> raw = ReadAll(Path("r.raw"));
    ASSERT_EQ(raw.size(), 40u * kFrameBytes);
    spng_ctx* ctx = spng_ctx_new(0);
    // The decoder reads from this memory without taking a copy, so png has to outlive the context.
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    EXPECT_EQ(ihdr.width, 320u);
    EXPECT_EQ(ihdr.height, 200u);
    std::vector<std::uint8_t> rgb(kFrameBytes * 3);
    ASSERT_EQ(spng_decode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(ctx);
    // Frames count from 1, so frame 40 follows 39 whole frames.
    const std::uint8_t* frame = raw.data() + 39 * kFrameBytes;
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
        for (int k = 0; k < 3; ++k) {
            // The palette holds three 6-bit components for each colour index, so component k of a
            // pixel is at index * 3 + k and is widened to 8 bits before comparing.
            ASSERT_EQ(rgb[i * 3 + k], Widen6To8(kIntroPalette[frame[i] * 3u + k])) << i;
        }
    }
    EXPECT_EQ(Widen6To8(63), 255);
    EXPECT_EQ(Widen6To8(0), 0);
}

TEST_F(RecordTest, AnAtFrameNeverReachedIsRefusedWhenTheRunEnds) {
    // With an ending of 142 frames, Escape at 1 finishes the run near frame 143, well short of
    // 500. The program can only know this once the run is over, and even then the raw file it was
    // asked for must not remain.
    EXPECT_EQ(Run("--seed 3 --escape-at 1 --png " + Path("f.png") + " --at 500 --raw " + Path("r.raw")), kExitBadOptions);
    EXPECT_NE(stderr_.find("never reached frame 500"), std::string::npos) << stderr_;
    EXPECT_TRUE(Files().empty());
}

TEST_F(RecordTest, TextPageAndFontSheet) {
    ASSERT_EQ(Run("--seed 1 --escape-at 0 --text-page " + Path("page.bin")), 0) << stderr_;
    const std::vector<std::uint8_t> page = ReadAll(Path("page.bin"));
    ASSERT_EQ(page.size(), kTextPageBytes);
    // Each cell is two bytes, the character and then its attribute: a space in light grey on
    // black.
    EXPECT_EQ(page[0], 0x20);  // row 0 is blank, as text mode leaves it
    EXPECT_EQ(page[1], 0x07);
    // The sheet needs neither --frames nor --escape-at, since no run of the intro is involved.
    ASSERT_EQ(Run("--font-sheet " + Path("font.png")), 0) << stderr_;
    const std::vector<std::uint8_t> sheet = ReadAll(Path("font.png"));
    ASSERT_GT(sheet.size(), 8u);
    // A PNG signature is eight bytes, with the letters at positions 1 to 3.
    EXPECT_EQ(std::string(sheet.begin() + 1, sheet.begin() + 4), "PNG");
}

// The pixels of a PNG file as 8-bit RGB, with its size.
RgbImage DecodePng(const std::vector<std::uint8_t>& png) {
    // On any failure the result is an image of width 0, so callers have to check the size before
    // they index the pixels.
    RgbImage image;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr) == 0) {
        image.width = static_cast<int>(ihdr.width);
        image.height = static_cast<int>(ihdr.height);
        image.rgb.resize(static_cast<std::size_t>(image.width * image.height * 3));
        if (spng_decode_image(ctx, image.rgb.data(), image.rgb.size(), SPNG_FMT_RGB8, 0) != 0) image = {};
    }
    spng_ctx_free(ctx);
    return image;
}

// The end screen as the text mode shows it: 720x400, the cursor under the
// picture at row 23, column 0, in the light grey of that blank cell.
TEST_F(RecordTest, TextPngIsTheEndScreenInTheTextMode) {
    ASSERT_EQ(Run("--seed 1 --escape-at 0 --text-png " + Path("end.png")), 0) << stderr_;
    const RgbImage image = DecodePng(ReadAll(Path("end.png")));
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);
    const auto dot = [&](int x, int y) {
        const auto at = static_cast<std::size_t>((y * 720 + x) * 3);
        return std::vector<std::uint8_t>(image.rgb.begin() + static_cast<long>(at), image.rgb.begin() + static_cast<long>(at) + 3);
    };
    const std::vector<std::uint8_t> black{0, 0, 0}, lightGrey{0xAA, 0xAA, 0xAA};
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(dot(x, 23 * 16 + 13), lightGrey) << x;
        EXPECT_EQ(dot(x, 23 * 16 + 14), lightGrey) << x;
        EXPECT_EQ(dot(x, 23 * 16 + 12), black) << x;
    }
    bool rowZeroBlank = true, pictureInked = false;
    for (int x = 0; x < 720; ++x) {
        for (int y = 0; y < 16; ++y) rowZeroBlank = rowZeroBlank && dot(x, y) == black;
        for (int y = 16; y < 16 * 16; ++y) pictureInked = pictureInked || dot(x, y) != black;
    }
    EXPECT_TRUE(rowZeroBlank);
    EXPECT_TRUE(pictureInked);
}

TEST_F(RecordTest, ScaleAndAspectEnlargeThePngByNearestNeighbour) {
    struct Case { int scale; bool aspect; int width, height; };
    // The height is 200 times the scale, and the aspect adds a fifth: 200 * 3 = 600 becomes 720.
    // The width is not touched by the aspect.
    const Case cases[] = {{2, false, 640, 400}, {1, true, 320, 240}, {3, true, 960, 720}};
    for (const Case& c : cases) {
        const std::string args = "--seed 3 --frames 40 --png " + Path("f.png") + " --at 40 --raw " + Path("r.raw") +
                                 " --scale " + std::to_string(c.scale) + (c.aspect ? " --aspect" : "");
        ASSERT_EQ(Run(args), 0) << stderr_;
        const RgbImage image = DecodePng(ReadAll(Path("f.png")));
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        const std::vector<std::uint8_t> raw = ReadAll(Path("r.raw"));
        const std::uint8_t* frame = raw.data() + 39 * kFrameBytes;
        // Integer division picks the source row. For height 240, y = 0 to 6 give rows 0, 0, 1, 2,
        // 3, 4, 5, so the first row of each five is the doubled one.
        for (int y = 0; y < c.height; ++y) {
            // With the aspect, 240 rows show the 200: one in five twice.
            const int row = y * 200 / c.height;
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t index = frame[row * 320 + x / c.scale];
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(image.rgb[static_cast<std::size_t>((y * c.width + x) * 3 + k)],
                              Widen6To8(kIntroPalette[index * 3u + k]))
                        << c.scale << (c.aspect ? " aspect " : " ") << x << "," << y;
                }
            }
        }
    }
}

// Runs a command; its standard output, or "" when it fails.
std::string Output(const std::string& command) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    // The count is passed to append because the output may be raw video, in which zero bytes are
    // ordinary data.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // pclose waits for the command and gives its status. A failed command discards what was read,
    // so callers see a wrong size or a missing field rather than partial data.
    return pclose(pipe) == 0 ? out : std::string();
}

// A field of ffprobe's "key=value" output.
std::string Probed(const std::string& probe, const std::string& key) {
    const auto at = probe.find(key + "=");
    if (at == std::string::npos) return "(no " + key + ")";
    // The value runs from after the equals sign to the next bar or line end: in "width=320|" that
    // is 9 - 0 - 5 - 1 = 3 characters. If neither follows, the count is huge and substr stops at
    // the end of the text.
    return probe.substr(at + key.size() + 1, probe.find_first_of("|\n", at) - at - key.size() - 1);
}

// Every frame delay of an APNG file, as numerator/denominator.
std::vector<std::string> ApngDelays(const std::vector<std::uint8_t>& png) {
    std::vector<std::string> delays;
    // Chunks start after the 8-byte signature. Each has a 4-byte big-endian length, a 4-byte type,
    // the data and a 4-byte CRC, hence the step of length + 12.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = static_cast<std::size_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
        if (std::memcmp(&png[at + 4], "fcTL", 4) == 0) {
            // The data begins 8 bytes into the chunk. In fcTL, 20 bytes of sequence number, size
            // and offset come first, so the numerator is at 28 and the denominator at 30, both
            // 16-bit big-endian.
            delays.push_back(std::to_string(png[at + 28] << 8 | png[at + 29]) + "/" +
                             std::to_string(png[at + 30] << 8 | png[at + 31]));
        }
        at += length + 12;
    }
    return delays;
}

TEST_F(RecordTest, VideoAtSeventyFramesASecondInEveryFormat) {
    struct Case { std::string extension, options, codec; int width, height; bool lossless; };
    const Case cases[] = {
        {"mp4", " --scale 2 --aspect", "h264", 640, 480, false},
        {"webm", "", "vp9", 320, 200, false},
        {"apng", "", "apng", 320, 200, true},
        {"gif", " --aspect", "gif", 320, 240, true},
    };
    constexpr int kFrames = 70;
    for (const Case& c : cases) {
        const std::string video = Path("v." + c.extension);
        // Escape at 20 would let the run go on to about frame 162; --frames cuts it at 70, exactly
        // one second. With --end-seconds 0 no end screen is added, so the video and the raw file
        // hold the same frames.
        ASSERT_EQ(Run("--seed 5 --escape-at 20 --frames 70 --end-seconds 0 --raw " + Path("r.raw") + " --video " + video + c.options), 0) << stderr_;
        EXPECT_EQ(stderr_, "") << c.extension;  // not a terminal: no progress line
        EXPECT_FALSE(fs::exists(video + ".partial"));
        // Without -min_delay 1, ffmpeg's GIF reader replaces delays of one hundredth by a longer
        // default, and the timing checks would measure that instead of the file. -count_frames
        // makes ffprobe decode and count the frames.
        const std::string probe = Output("ffprobe -v error" + std::string(c.extension == "gif" ? " -min_delay 1" : "") + " -count_frames -select_streams v:0 -show_entries "
                                         "stream=codec_name,width,height,pix_fmt,nb_read_frames,r_frame_rate,duration "
                                         "-of compact " + video + " 2>/dev/null");
        EXPECT_EQ(Probed(probe, "codec_name"), c.codec) << probe;
        EXPECT_EQ(Probed(probe, "nb_read_frames"), std::to_string(kFrames)) << probe;
        EXPECT_EQ(Probed(probe, "width"), std::to_string(c.width)) << probe;
        EXPECT_EQ(Probed(probe, "height"), std::to_string(c.height)) << probe;
        if (c.extension == "mp4" || c.extension == "webm") {
            EXPECT_EQ(Probed(probe, "pix_fmt"), "yuv420p") << probe;
            EXPECT_EQ(Probed(probe, "r_frame_rate"), "70/1") << probe;
        } else if (c.extension == "apng") {
            // Each frame says 1/70 s; ffprobe reads that in its own time base
            // of 1/100000 s, so it shows 100000/1429.
            EXPECT_EQ(ApngDelays(ReadAll(video)), std::vector<std::string>(kFrames, "1/70"));
            EXPECT_EQ(Probed(probe, "r_frame_rate"), "100000/1429") << probe;
        } else {
            // 70 frames in exactly a second, in delays of 1, 2, 1, 2, 1, 2, 1 hundredths.
            EXPECT_EQ(Probed(probe, "duration"), "1.000000") << probe;
            const std::string delays = Output("ffprobe -v error -min_delay 1 -show_entries packet=duration -of csv=p=0 " + video);
            // Each line is a digit and a newline, so 28 characters are 14 delays, two rounds of
            // the pattern of seven. A round adds up to 10 hundredths, and ten rounds make the 70
            // frames last 100.
            EXPECT_EQ(delays.substr(0, 28), "1\n2\n1\n2\n1\n2\n1\n1\n2\n1\n2\n1\n2\n1\n") << delays;
        }
        // H.264 and VP9 in yuv420p do not give back exact colours, so only the other two formats
        // are compared pixel by pixel.
        if (!c.lossless) continue;
        // Decoded back, the frames are the raw frames in the palette's colours.
        const std::string decoded = Output("ffmpeg -v error" + std::string(c.extension == "gif" ? " -min_delay 1" : "") + " -i " + video +
                                           " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        const std::vector<std::uint8_t> raw = ReadAll(Path("r.raw"));
        ASSERT_EQ(raw.size(), kFrames * kFrameBytes);
        // Neither of the lossless cases passes --scale, so the factor is 1, and a height of 240
        // tells that the aspect was asked for.
        const FrameScaling scaling{1, c.height == 240};
        const std::size_t frameBytes = static_cast<std::size_t>(c.width * c.height * 3);
        // The total is exact because -fps_mode passthrough writes each decoded frame once.
        // Converting to a constant rate could repeat or drop frames, above all with the GIF's
        // uneven delays.
        ASSERT_EQ(decoded.size(), kFrames * frameBytes) << c.extension;
        for (int f = 0; f < kFrames; ++f) {
            const RgbImage expected = RenderFrame(std::span<const std::uint8_t, kFrameBytes>(raw.data() + f * kFrameBytes, kFrameBytes),
                                                  kIntroPalette, scaling);
            ASSERT_TRUE(std::equal(expected.rgb.begin(), expected.rgb.end(),
                                   reinterpret_cast<const std::uint8_t*>(decoded.data()) + f * frameBytes))
                << c.extension << " frame " << f + 1;
        }
    }
}

// After its last frame the video holds the end screen in the text mode, 70
// frames a second: decoded back, each frame is --text-png's picture scaled
// to the video's size, with the cursor shown for 16 frames and hidden for 16.
TEST_F(RecordTest, VideoEndsWithTheEndScreenInTheTextMode) {
    struct Case { std::string extension, options; int width, height; };
    const Case cases[] = {{"gif", " --scale 3 --aspect", 960, 720}, {"apng", " --scale 3", 960, 600}};
    constexpr int kGraphicsFrames = 3;
    constexpr int kEndFrames = 70;
    for (const Case& c : cases) {
        const std::string video = Path("v." + c.extension);
        // The still picture and the video come from the same run, so the PNG serves as the
        // reference for the video's last 70 frames.
        ASSERT_EQ(Run("--seed 5 --frames 3 --end-seconds 1 --text-png " + Path("end.png") + " --video " + video + c.options), 0)
            << stderr_;
        const RgbImage end = DecodePng(ReadAll(Path("end.png")));
        ASSERT_EQ(end.width, 720);
        const std::string decoded = Output("ffmpeg -v error" + std::string(c.extension == "gif" ? " -min_delay 1" : "") + " -i " +
                                           video + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        const std::size_t frameBytes = static_cast<std::size_t>(c.width * c.height * 3);
        ASSERT_EQ(decoded.size(), (kGraphicsFrames + kEndFrames) * frameBytes) << c.extension;
        for (int f = 0; f < kEndFrames; ++f) {
            // Shown on end frames 0 to 15, 32 to 47 and 64 to 69, hidden on 16 to 31 and 48 to 63.
            // The count starts with the end screen, not with the video.
            const bool cursorShown = (f / 16) % 2 == 0;
            const auto* got = reinterpret_cast<const std::uint8_t*>(decoded.data()) + (kGraphicsFrames + f) * frameBytes;
            // Mismatches are counted and asserted once a frame, as a frame of 960x720 alone has
            // 2073600 bytes to compare.
            int mismatches = 0;
            for (int y = 0; y < c.height; ++y) {
                const int dotY = y * 400 / c.height;
                for (int x = 0; x < c.width; ++x) {
                    const int dotX = x * 720 / c.width;
                    const bool underCursor = dotX < 9 && (dotY == 23 * 16 + 13 || dotY == 23 * 16 + 14);
                    for (int k = 0; k < 3; ++k) {
                        // The cell under the cursor is blank, so with the cursor hidden its dots
                        // are black; the reference picture has the cursor shown.
                        const std::uint8_t want = underCursor && !cursorShown ? 0 : end.rgb[static_cast<std::size_t>((dotY * 720 + dotX) * 3 + k)];
                        mismatches += got[(static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(k)] != want;
                    }
                }
            }
            ASSERT_EQ(mismatches, 0) << c.extension << " end frame " << f;
        }
    }
}

TEST_F(RecordTest, WithoutAWorkingFfmpegNoVideoIsLeft) {
    // A stand-in ffmpeg that takes a little input and gives up.
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before it is made executable and run.
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nhead -c 100000 >/dev/null\necho 'encoder: out of ink' >&2\nexit 1\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    struct Case { std::string environment, message; };
    const Case cases[] = {
        {"PATH=" + (dir_ / "nowhere").string(),
         "intro-record: cannot run ffmpeg to write video (No such file or directory); it is in Debian's ffmpeg package"},
        {"PATH=" + bin.string(), "intro-record: ffmpeg failed to write " + Path("v.mp4") + ": encoder: out of ink"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run("--seed 1 --frames 200 --raw " + Path("r.raw") + " --video " + Path("v.mp4"), c.environment), kExitFailed);
        // The whole of stderr is compared, so a usage text or a second message would fail the
        // test.
        EXPECT_EQ(stderr_, c.message + "\n");
        // The raw file was asked for too and must be gone along with the video. The bin directory
        // is the test's own.
        EXPECT_EQ(Files(), std::vector<std::string>{"bin"}) << c.environment;
    }
}

TEST_F(RecordTest, AnsiArtShowsTheSameAsTheTextPageInAnAnsiViewer) {
    ASSERT_EQ(Run("--seed 1 --escape-at 0 --ansi " + Path("end.ans") + " --text-page " + Path("end.bin")), 0) << stderr_;
    ASSERT_EQ(std::system(("ansilove -q -o " + Path("ans.png") + " " + Path("end.ans") + " >/dev/null 2>&1").c_str()), 0);
    // A text page carries no width of its own, so the viewer is told the 80 columns.
    ASSERT_EQ(std::system(("ansilove -q -c 80 -o " + Path("bin.png") + " " + Path("end.bin") + " >/dev/null 2>&1").c_str()), 0);
    const RgbImage ans = DecodePng(ReadAll(Path("ans.png")));
    const RgbImage bin = DecodePng(ReadAll(Path("bin.png")));
    EXPECT_EQ(ans.width, 640);  // 80 by 25 cells of 8 by 16 pixels
    EXPECT_EQ(ans.height, 400);
    EXPECT_EQ(ans.width, bin.width);
    EXPECT_EQ(ans.height, bin.height);
    EXPECT_TRUE(ans.rgb == bin.rgb);
    // The picture is there at all: the board's yellow is on row 7.
    const std::size_t yellow = static_cast<std::size_t>(std::count_if(ans.rgb.begin(), ans.rgb.end(), [](std::uint8_t v) { return v == 0x55; }));
    EXPECT_GT(yellow, 1000u);
    const std::vector<std::uint8_t> art = ReadAll(Path("end.ans"));
    ASSERT_GT(art.size(), kSauceBytes);
    // The end-of-file character stands directly before the SAUCE record that closes the file, so
    // nothing may be written between the two.
    EXPECT_EQ(art[art.size() - kSauceBytes - 1], 0x1A);
    // The record opens with its 5-letter mark and the version 00. The other 14 of the 21 bytes are
    // the title, so this holds only while kEndScreenTitle has exactly 14 characters.
    EXPECT_EQ(std::string(art.end() - kSauceBytes, art.end() - kSauceBytes + 21), "SAUCE00" + std::string(kEndScreenTitle));
}

TEST_F(RecordTest, AnUnwritableFileFailsWithStatusOneAndTheReason) {
    EXPECT_EQ(Run("--seed 1 --frames 2 --trace " + Path("t.jsonl") + " --raw " + Path("missing/dir/r.raw")),
              kExitFailed);
    EXPECT_EQ(stderr_, "intro-record: cannot write " + Path("missing/dir/r.raw") + ": No such file or directory\n");
    // The trace could be written, yet it must not stay behind when another output fails. The
    // missing directory must not have been created either, since Files would list it.
    EXPECT_TRUE(Files().empty());
}

TEST_F(RecordTest, EveryOutputWorksFromOneFrame) {
    const std::string outputs = " --raw " + Path("r.raw") + " --trace " + Path("t.jsonl") + " --png " + Path("f.png") +
                                " --at 1 --text-page " + Path("p.bin") + " --ansi " + Path("e.ans");
    for (const std::string extension : {"mp4", "webm", "apng", "gif"}) {
        const std::string video = Path("v." + extension);
        ASSERT_EQ(Run("--seed 2 --frames 1 --end-seconds 0 --video " + video + outputs), 0) << extension << ": " << stderr_;
        EXPECT_EQ(Files(), (std::vector<std::string>{"e.ans", "f.png", "p.bin", "r.raw", "t.jsonl", "v." + extension}));
        EXPECT_EQ(ReadAll(Path("r.raw")).size(), kFrameBytes);
        // The header and the line of the single frame.
        EXPECT_EQ(Lines(Path("t.jsonl")).size(), 2u);
        EXPECT_EQ(DecodePng(ReadAll(Path("f.png"))).width, 320);
        // One frame of the frame's size, as ffmpeg reads it back.
        const std::string decoded = Output("ffmpeg -v error -i " + video + " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        EXPECT_EQ(decoded.size(), kFrameBytes * 3) << extension;
        // The other outputs are simply written again, but a video left from the previous format
        // would be an extra name in the next list.
        fs::remove(video);
    }
}

TEST_F(RecordTest, ASpecialFileIsWrittenInPlaceNotReplaced) {
    // Pipes stand in for devices such as /dev/null: renaming a finished
    // file over one would replace it with a regular file.
    const std::string fifo = Path("pipe");
    const std::string videoFifo = Path("pipe.mp4");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(videoFifo.c_str(), 0600), 0);
    std::vector<std::uint8_t> got;
    // Opening a pipe for writing normally blocks until something opens it for reading, so the
    // reader has to be running before the program starts. It ends when the program closes the
    // pipe.
    std::thread reader([&] { got = ReadAll(fifo); });
    EXPECT_EQ(Run("--seed 1 --frames 3 --raw " + fifo), 0) << stderr_;
    // Only after the join is got complete and free to be read by this thread.
    reader.join();
    EXPECT_EQ(got.size(), 3u * kFrameBytes);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(fifo + ".partial"));
    // A video is finished in a file of its own before it takes its name.
    EXPECT_EQ(Run("--seed 1 --frames 3 --video " + videoFifo), kExitFailed);
    // Nothing reads this second pipe, so the program has to notice what it is instead of waiting
    // on it for a reader.
    EXPECT_NE(stderr_.find("not a regular file"), std::string::npos) << stderr_;
    EXPECT_TRUE(fs::is_fifo(videoFifo));
}

TEST_F(RecordTest, HelpAndVersionGoToStandardOutput) {
    EXPECT_EQ(Run("--help >" + Path("help.txt")), 0);
    const std::vector<std::uint8_t> help = ReadAll(Path("help.txt"));
    EXPECT_NE(std::string(help.begin(), help.end()).find("--escape-at F"), std::string::npos);
    EXPECT_EQ(Run("--version >" + Path("version.txt")), 0) << stderr_;
    const std::vector<std::uint8_t> version = ReadAll(Path("version.txt"));
    const std::string text(version.begin(), version.end());
    EXPECT_EQ(text.rfind("intro-record ", 0), 0u) << text;
    // The prefix takes 13 characters and the newline one, so more than 14 means that the version
    // is not empty.
    EXPECT_GT(text.size(), 14u);
    EXPECT_EQ(text.find_first_not_of("0123456789.", 13), text.size() - 1) << text;  // the number, then the new line
    EXPECT_EQ(text.back(), '\n');
}

// A run that passes frame 2^32 (Escape at the last frame --escape-at can
// name) keeps counting: the key comes at its frame, the run ends 142 frames
// later, and the trace names those frames whole.
TEST(RecordLimits, FrameCountsGoOnPastTwoToTheThirtyTwo) {
    HeadlessPlatform platform;
    // Starts 6 frames short of 2^32, so the run crosses the limit after a handful of frames
    // instead of four billion.
    platform.framesShown = 4294967290u;  // as if that many frames had gone by
    platform.keys = {{4294967295u, kEscapePressCode}, {4294967295u, 0x81}};
    std::uint64_t leftAt = 0;
    std::string lastLine;
    platform.onFrameFinished = [&](const Intro& intro) {
        // Keeps only the first frame on which the intro is no longer running; 0 means not seen
        // yet, which no frame number here can be.
        if (leftAt == 0 && intro.state.quitState != QuitState::Running) leftAt = platform.framesShown;
        lastLine = FrameLine(platform.framesShown, intro.state, 0);
        return true;
    };
    ASSERT_EQ(RunIntro(platform, 1), kExitOk);
    EXPECT_EQ(leftAt, 4294967295u);
    EXPECT_EQ(platform.framesShown, std::uint64_t{4294967295u} + 142);
    // The 21 characters are 9 of key and punctuation, 10 digits, then a comma and a quote, so the
    // number is checked to its end. A 32-bit counter would have wrapped to 141.
    EXPECT_EQ(lastLine.substr(0, 21), "{\"frame\":4294967437,\"");
}

}  // namespace
}  // namespace intro
