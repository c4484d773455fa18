#include "platform/headless/recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "data/builtin_font.h"
#include "data/end_screen_data.h"
#include "data/palette.h"
#include "driver/intro.h"
#include "endscreen/ansi_art.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/png_image.h"

extern char** environ;

namespace intro {
namespace {

constexpr std::string_view kUsage =
    "usage: intro-record [options]\n"
    "Runs the intro without a display and writes what it showed.\n"
    "\n"
    "  --seed N          seed the random source with N instead of the time of day\n"
    "  --escape-at F     press Escape before frame F (frames count from 1);\n"
    "                    0 presses it during start-up\n"
    "  --frames N        stop after N frames if the intro has not ended by then\n"
    "                    (without it the run goes on until the intro ends,\n"
    "                    which needs --escape-at)\n"
    "  --raw FILE        every presented frame, 64000 colour indices each\n"
    "  --trace FILE      JSON Lines: a header with the seed, the move script and\n"
    "                    the drift angles, then one line per frame with the run's\n"
    "                    state after it and the CRC-32 of the frame\n"
    "  --png FILE        frame F (see --at) as a PNG in the palette's colours\n"
    "  --at F            the frame for --png\n"
    "  --video FILE      every presented frame as a video at 70 frames a second,\n"
    "                    made by ffmpeg; the extension picks the format:\n"
    "                    .mp4 (H.264), .webm (VP9), .apng (lossless) or .gif\n"
    "                    (the exact palette; GIF counts delays in hundredths of\n"
    "                    a second, so frames alternate 1 and 2 hundredths, 10 in\n"
    "                    every 7 frames, which keeps 70 a second on average;\n"
    "                    browsers play delays under 2 hundredths slower)\n"
    "  --scale N         --png and --video N times wider and taller (1 to 12)\n"
    "  --aspect          --png and --video in the 4:3 shape of the standard\n"
    "                    display: 320x240 per scale step\n"
    "  --text-page FILE  the text page after the end, 4000 bytes of character\n"
    "                    and attribute pairs\n"
    "  --ansi FILE       the text page after the end as ANSI art (.ANS): code\n"
    "                    page 437 with SGR colours, 80 columns, a SAUCE record\n"
    "  --font-sheet FILE every glyph of the font as a PNG, plain and spaced\n"
    "  --help            this text\n"
    "\n"
    "A run longer than a second shows its progress on stderr when that is a\n"
    "terminal.\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be written (or ffmpeg is missing\n"
    "or failed); 2 bad arguments or an --at frame the run never reached; 203\n"
    "the intro could not get its frame buffer. Files are written whole or not\n"
    "at all.\n";

// After Escape the credit line runs one whole line cycle before the end.
constexpr std::uint32_t kCreditLineFrames = 143;
constexpr std::uint32_t kLargestScale = 12;

void Fail(const std::string& message) { std::fprintf(stderr, "intro-record: %s\n", message.c_str()); }

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// True when the path names something other than a regular file or nothing
// at all: a device such as /dev/null, a pipe, a socket. Those are written
// in place; renaming a finished file over them would replace them.
bool IsSpecialFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

// A file written under a temporary name and renamed into place once it is
// complete, so a failed run leaves nothing half-written under the name asked.
// A special file (IsSpecialFile) is written directly.
class OutputFile {
public:
    explicit OutputFile(std::string path)
        : path_(std::move(path)), inPlace_(IsSpecialFile(path_)), partial_(inPlace_ ? path_ : path_ + ".partial") {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (file_) std::fclose(file_);
        if (!committed_ && !inPlace_) std::remove(partial_.c_str());
    }

    bool Open() {
        file_ = std::fopen(partial_.c_str(), "wb");
        return file_ != nullptr;
    }
    bool Write(const void* data, std::size_t size) {
        ok_ = ok_ && std::fwrite(data, 1, size, file_) == size;
        return ok_;
    }
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool Commit() {
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok_ || !closed || (!inPlace_ && std::rename(partial_.c_str(), path_.c_str()) != 0)) return false;
        committed_ = true;
        return true;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool inPlace_;
    std::string partial_;
    std::FILE* file_ = nullptr;
    bool ok_ = true;
    bool committed_ = false;
};

std::string HeaderLine(const Intro& intro) {
    std::string line = "{\"seed\":" + std::to_string(intro.seed) + ",\"moveScript\":[";
    for (std::size_t i = 0; i < intro.moveScript.size(); ++i) {
        const Move& m = intro.moveScript[i];
        if (i > 0) line += ',';
        line += "{\"kind\":" + std::to_string(static_cast<int>(m.kind)) +
                ",\"length\":" + std::to_string(m.length) +
                ",\"direction\":" + std::to_string(m.direction) + "}";
    }
    line += "],\"driftA\":" + std::to_string(intro.state.driftA) +
            ",\"driftB\":" + std::to_string(intro.state.driftB) + "}\n";
    return line;
}

std::string FrameLine(std::uint32_t frame, const IntroState& s, std::uint32_t crc) {
    char buffer[512];
    const int n = std::snprintf(
        buffer, sizeof buffer,
        "{\"frame\":%u,\"quitState\":%d,\"textPhase\":%d,\"textCounter\":%d,\"textX\":%d,"
        "\"messageIndex\":%d,\"meltDelay\":%d,\"meltBottom\":%d,\"centreX\":%d,\"centreY\":%d,"
        "\"viewDistance\":%d,\"angleX\":%d,\"angleY\":%d,\"driftA\":%d,\"driftB\":%d,"
        "\"moveIndex\":%d,\"moveFrame\":%d,\"ballCount\":%d,\"crc32\":%u}\n",
        frame, static_cast<int>(s.quitState), static_cast<int>(s.textPhase), s.textCounter, s.textX,
        s.messageIndex, s.meltDelay, s.meltBottom, s.centreX, s.centreY, s.viewDistance, s.angleX,
        s.angleY, s.driftA, s.driftB, s.moveIndex, s.moveFrame, s.ballCount, crc);
    return std::string(buffer, static_cast<std::size_t>(n));
}

// ffmpeg's APNG and GIF muxers round every frame's delay in their own time
// base, so the delays drift around 1/70 s. These set them exactly: 1/70 s in
// every APNG frame control chunk; in GIF, whose delays count hundredths,
// 1, 2, 1, 2, 1, 2, 1 hundredths in every seven frames, 70 frames a second
// on average. Each returns false when the file is not laid out as expected.
bool RetimeApng(std::vector<std::uint8_t>& png) {
    const auto u32 = [&png](std::size_t at) {
        return static_cast<std::uint32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    };
    std::size_t at = 8;  // past the signature
    bool found = false;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = u32(at);
        if (length > png.size() - at - 12) return false;
        if (std::memcmp(&png[at + 4], "fcTL", 4) == 0 && length == 26) {
            std::uint8_t* data = &png[at + 8];
            data[20] = 0;
            data[21] = 1;  // delay numerator
            data[22] = 0;
            data[23] = 70;  // delay denominator
            const auto crc = static_cast<std::uint32_t>(crc32(0L, &png[at + 4], length + 4));
            for (int k = 0; k < 4; ++k) png[at + 8 + length + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
            found = true;
        }
        at += 12 + length;
    }
    return found && at == png.size();
}

bool RetimeGif(std::vector<std::uint8_t>& gif) {
    if (gif.size() < 13) return false;
    const auto tableBytes = [](std::uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0u; };
    std::size_t at = 13 + tableBytes(gif[10]);
    const auto skipSubBlocks = [&gif, &at] {
        while (at < gif.size() && gif[at] != 0) at += 1u + gif[at];
        ++at;
        return at <= gif.size();
    };
    std::uint32_t frame = 0;
    while (at < gif.size() && gif[at] != 0x3B) {
        if (gif[at] == 0x21 && at + 1 < gif.size()) {
            if (gif[at + 1] == 0xF9 && at + 7 < gif.size() && gif[at + 2] == 4) {
                // Frame i ends at 100 (i + 1) / 70 hundredths, rounded.
                const std::uint32_t delay = ((frame + 1) * 10 + 3) / 7 - (frame * 10 + 3) / 7;
                gif[at + 4] = static_cast<std::uint8_t>(delay);
                gif[at + 5] = 0;
                ++frame;
            }
            at += 2;
            if (!skipSubBlocks()) return false;
        } else if (gif[at] == 0x2C && at + 10 <= gif.size()) {
            at += 10 + tableBytes(gif[at + 9]) + 1;  // descriptor, local table, LZW code size
            if (!skipSubBlocks()) return false;
        } else {
            return false;
        }
    }
    return frame > 0 && at < gif.size();
}

struct VideoFormat {
    std::string_view extension;
    std::string_view muxer;
    bool paletted;  // fed as colour indices with the palette, not as RGB
    std::vector<std::string_view> encoder;
    bool (*retime)(std::vector<std::uint8_t>&) = nullptr;
};

const std::vector<VideoFormat>& VideoFormats() {
    static const std::vector<VideoFormat> formats = {
        {".mp4", "mp4", false,
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-tune", "animation", "-crf", "18", "-movflags", "+faststart"}},
        {".webm", "webm", false,
         {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", "30", "-b:v", "0", "-row-mt", "1", "-deadline",
          "good", "-cpu-used", "4"}},
        {".apng", "apng", false, {"-c:v", "apng", "-plays", "0"}, RetimeApng},
        {".gif", "gif", true, {"-c:v", "gif", "-loop", "0"}, RetimeGif},
    };
    return formats;
}

// By the file name's extension, in any case.
const VideoFormat* VideoFormatOf(std::string_view path) {
    for (const VideoFormat& f : VideoFormats()) {
        if (path.size() > f.extension.size() &&
            std::equal(f.extension.begin(), f.extension.end(), path.end() - static_cast<std::ptrdiff_t>(f.extension.size()),
                       [](char e, char p) { return e == (p >= 'A' && p <= 'Z' ? p + 32 : p); })) {
            return &f;
        }
    }
    return nullptr;
}

// ffmpeg encoding the video into the temporary name, fed raw frames on its
// standard input. The input is one end of a socket pair, so that a write
// after ffmpeg has died fails with EPIPE instead of raising SIGPIPE; its
// standard error is kept for the one line a failure reports.
class VideoWriter {
public:
    VideoWriter(std::string path, const VideoFormat& format, FrameScaling scaling)
        : path_(std::move(path)), partial_(path_ + ".partial"), format_(format), scaling_(scaling) {}
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;
    ~VideoWriter() {
        Finish();
        if (!committed_) std::remove(partial_.c_str());
    }

    // Starts ffmpeg; false with the reason in error.
    bool Start(std::string& error) {
        if (IsSpecialFile(path_)) {
            // The finished video is renamed into place and some formats are
            // patched after ffmpeg has written them: that needs a file.
            error = "cannot write video to " + path_ + ": not a regular file";
            return false;
        }
        int input[2];
        int messages[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
            error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
            return false;
        }
        if (pipe2(messages, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
            close(input[0]);
            close(input[1]);
            return false;
        }
        const std::string size = std::to_string(scaling_.Width()) + "x" + std::to_string(scaling_.Height());
        std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo",
                                         "-pix_fmt", format_.paletted ? "pal8" : "rgb24", "-video_size", size,
                                         "-framerate", "70", "-i", "pipe:0"};
        args.insert(args.end(), format_.encoder.begin(), format_.encoder.end());
        args.insert(args.end(), {"-f", std::string(format_.muxer), "-y", partial_});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, messages[1], STDERR_FILENO);
        const int rc = posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(messages[1]);
        input_ = input[1];
        messages_ = messages[0];
        if (rc != 0) {
            pid_ = -1;
            error = std::string("cannot run ffmpeg to write video (") + std::strerror(rc) +
                    "); it is in Debian's ffmpeg package";
            return false;
        }
        fcntl(messages_, F_SETFL, fcntl(messages_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    bool Write(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette) {
        if (!ok_) return false;
        std::vector<std::uint8_t> bytes = ScaleFrame(frame, scaling_);
        if (format_.paletted) {
            if (paletteTail_.empty()) PreparePalette(palette);
            for (std::uint8_t& index : bytes) index = firstOfColour_[index];
            bytes.insert(bytes.end(), paletteTail_.begin(), paletteTail_.end());
        } else {
            bytes = RenderIndices(bytes, scaling_.Width(), scaling_.Height(), palette).rgb;
        }
        std::size_t sent = 0;
        while (ok_ && sent < bytes.size()) {
            const ssize_t n = send(input_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            ok_ = n > 0;
            if (ok_) sent += static_cast<std::size_t>(n);
        }
        ReadMessages();
        return ok_;
    }

    // Ends ffmpeg's input, waits for it and renames the video into place;
    // false with the reason in error.
    bool Commit(std::string& error) {
        const int status = Finish();
        if (!ok_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::string last = messageText_;
            while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
            if (const auto nl = last.rfind('\n'); nl != std::string::npos) last.erase(0, nl + 1);
            error = "ffmpeg failed to write " + path_ +
                    (last.empty() ? (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                                                        : std::string(" (killed by a signal)"))
                                  : ": " + last);
            return false;
        }
        if (format_.retime != nullptr && !Retime(error)) return false;
        if (std::rename(partial_.c_str(), path_.c_str()) != 0) {
            error = "cannot write " + path_;
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    static constexpr auto kPaletteIndices = [] {
        std::array<std::uint8_t, 256> indices{};
        for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i);
        return indices;
    }();

    bool Retime(std::string& error) {
        std::vector<std::uint8_t> bytes;
        std::FILE* file = std::fopen(partial_.c_str(), "r+b");
        bool ok = file != nullptr;
        if (ok) {
            char buffer[65536];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
            ok = std::ferror(file) == 0;
        }
        if (ok && !format_.retime(bytes)) {
            if (file != nullptr) std::fclose(file);
            error = "cannot set the frame delays in " + path_ + ": ffmpeg's file is not laid out as expected";
            return false;
        }
        ok = ok && std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (file != nullptr) ok = std::fclose(file) == 0 && ok;
        if (!ok) error = "cannot write " + path_;
        return ok;
    }

    // pal8 frames carry their palette: 256 entries of 32-bit ARGB in the
    // machine's byte order; entries past the palette are black. ffmpeg's GIF
    // encoder loses pixels of a colour that two entries share (the palette
    // has such pairs), so every index is sent as the first entry of its
    // colour.
    void PreparePalette(const Palette& palette) {
        const RgbImage colours = RenderIndices(std::span<const std::uint8_t>(kPaletteIndices), 256, 1, palette);
        for (std::size_t i = 0; i < 256; ++i) {
            std::size_t j = 0;
            while (!std::equal(&colours.rgb[j * 3], &colours.rgb[j * 3 + 3], &colours.rgb[i * 3])) ++j;
            firstOfColour_[i] = static_cast<std::uint8_t>(j);
            const std::uint32_t argb = 0xFF000000u | (colours.rgb[i * 3] << 16) | (colours.rgb[i * 3 + 1] << 8) |
                                       colours.rgb[i * 3 + 2];
            const auto* b = reinterpret_cast<const std::uint8_t*>(&argb);
            paletteTail_.insert(paletteTail_.end(), b, b + 4);
        }
    }

    void ReadMessages() {
        char buffer[4096];
        for (ssize_t n; (n = read(messages_, buffer, sizeof buffer)) > 0;) {
            messageText_.append(buffer, static_cast<std::size_t>(n));
            if (messageText_.size() > 8192) messageText_.erase(0, messageText_.size() - 8192);
        }
    }

    // Closes the input and reaps ffmpeg; returns its wait status.
    int Finish() {
        if (input_ >= 0) close(input_);
        input_ = -1;
        int status = 0;
        if (pid_ > 0) {
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (messages_ >= 0) {
            fcntl(messages_, F_SETFL, fcntl(messages_, F_GETFL) & ~O_NONBLOCK);
            ReadMessages();
            close(messages_);
            messages_ = -1;
        }
        return status;
    }

    std::string path_;
    std::string partial_;
    const VideoFormat& format_;
    FrameScaling scaling_;
    pid_t pid_ = -1;
    int input_ = -1;
    int messages_ = -1;
    std::string messageText_;
    std::vector<std::uint8_t> paletteTail_;
    std::array<std::uint8_t, 256> firstOfColour_{};
    bool ok_ = true;
    bool committed_ = false;
};

// The progress line on stderr, when stderr is a terminal: from one second
// into the run, redrawn four times a second, wiped at the end.
class ProgressLine {
public:
    explicit ProgressLine(std::uint32_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { Wipe(); }

    // Takes the line off the terminal, before any message that follows it.
    void Wipe() {
        if (drawn_) std::fputs("\r\x1b[K", stderr);
        drawn_ = false;
        shown_ = false;
    }

    void Update(std::uint32_t done) {
        if (!shown_) return;
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        if (elapsed < 1.0 || now - lastDrawn_ < std::chrono::milliseconds(250)) return;
        lastDrawn_ = now;
        const double fps = done / elapsed;
        const double left = fps > 0 ? (total_ - std::min(done, total_)) / fps : 0;
        std::fprintf(stderr, "\rintro-record: frame %u of %u, %.0f frames a second, %.0f s left\x1b[K", done,
                     total_, fps, left);
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::uint32_t total_;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

bool WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (WriteWholeFile(path, bytes)) return true;
    Fail("cannot write " + path);
    return false;
}

bool WritePngFile(const std::string& path, const RgbImage& image) {
    std::string error;
    const std::vector<std::uint8_t> png = EncodePng(image, error);
    if (png.empty()) {
        Fail("cannot encode " + path + ": " + error);
        return false;
    }
    return WriteBytes(path, png);
}

int UsageError(const std::string& message) {
    Fail(message);
    std::fputs(kUsage.data(), stderr);
    return kExitUsage;
}

}  // namespace

std::string_view RecordUsage() { return kUsage; }

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    OutputFile file(path);
    return file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

std::variant<RecordOptions, std::string> ParseRecordOptions(std::span<const std::string_view> args) {
    RecordOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view flag = args[i];
        if (flag == "--help" || flag == "-h" || flag == "--aspect") {
            (flag == "--aspect" ? o.aspect : o.help) = true;
            continue;
        }
        std::string* path = flag == "--raw"          ? &o.raw
                            : flag == "--trace"      ? &o.trace
                            : flag == "--png"        ? &o.png
                            : flag == "--text-page"  ? &o.textPage
                            : flag == "--font-sheet" ? &o.fontSheet
                            : flag == "--video"      ? &o.video
                            : flag == "--ansi"       ? &o.ansi
                                                     : nullptr;
        std::optional<std::uint32_t>* count = flag == "--escape-at" ? &o.escapeAt
                                              : flag == "--frames"  ? &o.frames
                                              : flag == "--at"      ? &o.at
                                              : flag == "--scale"   ? &o.scale
                                                                    : nullptr;
        if (path == nullptr && count == nullptr && flag != "--seed") {
            return "unknown option " + std::string(flag);
        }
        if (i + 1 >= args.size()) return std::string(flag) + " needs a value";
        const std::string_view value = args[++i];
        if (path != nullptr) {
            if (value.empty()) return std::string(flag) + " needs a file name";
            *path = value;
        } else if (count != nullptr) {
            *count = ParseNumber<std::uint32_t>(value);
            if (!*count) return std::string(flag) + " takes a whole number from 0 to 4294967295, not '" + std::string(value) + "'";
        } else {
            o.seed = ParseNumber<std::uint64_t>(value);
            if (!o.seed) return "--seed takes a whole number from 0 to 18446744073709551615, not '" + std::string(value) + "'";
        }
    }
    if (o.help) return o;
    if (!o.png.empty() && !o.at) return std::string("--png needs --at");
    if (o.at && o.png.empty()) return std::string("--at goes with --png");
    if (o.at && *o.at == 0) return std::string("--at counts frames from 1");
    if (o.frames && *o.frames == 0) return std::string("--frames needs at least 1 frame");
    if (o.scale && (*o.scale < 1 || *o.scale > kLargestScale)) {
        return "--scale takes a whole number from 1 to " + std::to_string(kLargestScale);
    }
    if ((o.scale || o.aspect) && o.png.empty() && o.video.empty()) {
        return std::string(o.scale ? "--scale" : "--aspect") + " goes with --png or --video";
    }
    if (!o.video.empty() && VideoFormatOf(o.video) == nullptr) {
        return "--video " + o.video + ": the name must end in .mp4, .webm, .apng or .gif";
    }
    const bool runWanted = !o.raw.empty() || !o.trace.empty() || !o.png.empty() || !o.video.empty() ||
                           !o.textPage.empty() || !o.ansi.empty() || o.escapeAt || o.frames || o.fontSheet.empty();
    if (runWanted && !o.escapeAt && !o.frames) {
        return std::string("without Escape the intro never ends: give --escape-at or --frames");
    }
    return o;
}

int Record(const RecordOptions& options) {
    if (!options.fontSheet.empty() &&
        !WritePngFile(options.fontSheet, RenderFontSheet(BuiltInFont8x8(), kIntroPalette))) {
        return kExitOutputFailed;
    }
    if (!options.escapeAt && !options.frames) return kExitOk;  // only the font sheet was asked for

    std::unique_ptr<OutputFile> raw;
    std::unique_ptr<OutputFile> trace;
    for (auto [file, path] : {std::pair{&raw, &options.raw}, std::pair{&trace, &options.trace}}) {
        if (path->empty()) continue;
        *file = std::make_unique<OutputFile>(*path);
        if (!(*file)->Open()) {
            Fail("cannot write " + *path);
            return kExitOutputFailed;
        }
    }

    const FrameScaling scaling{static_cast<int>(options.scale.value_or(1)), options.aspect};
    std::unique_ptr<VideoWriter> video;
    if (!options.video.empty()) {
        video = std::make_unique<VideoWriter>(options.video, *VideoFormatOf(options.video), scaling);
        if (std::string error; !video->Start(error)) {
            Fail(error);
            return kExitOutputFailed;
        }
    }
    std::uint32_t total = options.frames.value_or(UINT32_MAX);
    if (options.escapeAt) total = std::min(total, std::max<std::uint32_t>(*options.escapeAt, 1) + kCreditLineFrames - 1);
    ProgressLine progress(total);

    HeadlessPlatform platform;
    platform.seed = options.seed;
    if (options.escapeAt) platform.keys = {{*options.escapeAt, kEscapePressCode}, {*options.escapeAt, 0x81}};
    std::optional<RgbImage> picture;
    bool written = true;  // a failed write ends the run; Commit reports it
    platform.onStartedUp = [&](const Intro& intro) {
        if (trace) written = trace->Write(HeaderLine(intro)) && written;
    };
    platform.onFrameFinished = [&](const Intro& intro) {
        const std::uint32_t frame = platform.framesShown;
        if (raw) written = raw->Write(platform.shown.data(), platform.shown.size()) && written;
        if (trace) {
            const auto crc = static_cast<std::uint32_t>(crc32(0L, platform.shown.data(), static_cast<uInt>(platform.shown.size())));
            written = trace->Write(FrameLine(frame, intro.state, crc)) && written;
        }
        if (video) written = video->Write(platform.shown, kIntroPalette) && written;
        if (options.at && frame == *options.at) picture = RenderFrame(platform.shown, kIntroPalette, scaling);
        progress.Update(frame);
        return written && !(options.frames && frame >= *options.frames);
    };

    const int status = RunIntro(platform);
    progress.Wipe();
    if (status != kExitOk) {
        if (status == kExitNoFrameBuffer) Fail("the intro could not get memory for its frame");
        return status;
    }
    if (options.at && !picture) {
        return UsageError("the run ended after frame " + std::to_string(platform.framesShown) +
                          " and never reached frame " + std::to_string(*options.at) + " for --at");
    }
    if (video) {
        if (std::string error; !video->Commit(error)) {
            Fail(error);
            return kExitOutputFailed;
        }
    }
    for (OutputFile* file : {raw.get(), trace.get()}) {
        if (file != nullptr && !file->Commit()) {
            Fail("cannot write " + file->Path());
            return kExitOutputFailed;
        }
    }
    if (!options.textPage.empty() && !WriteBytes(options.textPage, platform.text.page)) return kExitOutputFailed;
    if (!options.ansi.empty()) {
        const SauceInfo sauce{std::string(kEndScreenTitle), std::string(kEndScreenAuthor),
                              std::string(kEndScreenGroup), SauceDateToday()};
        const auto art = WriteAnsi(PictureOfPage(platform.text.page), sauce);
        if (const auto* error = std::get_if<std::string>(&art)) {
            Fail("cannot write " + options.ansi + ": " + *error);
            return kExitOutputFailed;
        }
        if (!WriteBytes(options.ansi, std::get<std::vector<std::uint8_t>>(art))) return kExitOutputFailed;
    }
    if (picture && !WritePngFile(options.png, *picture)) return kExitOutputFailed;
    return kExitOk;
}

int RecordMain(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = ParseRecordOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) return UsageError(*error);
    const auto& options = std::get<RecordOptions>(parsed);
    if (options.help) {
        std::fputs(kUsage.data(), stdout);
        return kExitOk;
    }
    return Record(options);
}

}  // namespace intro
