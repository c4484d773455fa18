#include "platform/headless/recorder.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/builtin_font.h"
#include "data/palette.h"
#include "driver/intro.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/png_image.h"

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
    "  --text-page FILE  the text page after the end, 4000 bytes of character\n"
    "                    and attribute pairs\n"
    "  --font-sheet FILE every glyph of the font as a PNG, plain and spaced\n"
    "  --help            this text\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be written; 2 bad arguments or an\n"
    "--at frame the run never reached; 203 the intro could not get its frame\n"
    "buffer. Files are written whole or not at all.\n";

void Fail(const std::string& message) { std::fprintf(stderr, "intro-record: %s\n", message.c_str()); }

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// A file written under a temporary name and renamed into place once it is
// complete, so a failed run leaves nothing half-written under the name asked.
class OutputFile {
public:
    explicit OutputFile(std::string path) : path_(std::move(path)), partial_(path_ + ".partial") {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (file_) std::fclose(file_);
        if (!committed_) std::remove(partial_.c_str());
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
        if (!ok_ || !closed || std::rename(partial_.c_str(), path_.c_str()) != 0) return false;
        committed_ = true;
        return true;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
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

bool WritePngFile(const std::string& path, const RgbImage& image) {
    std::string error;
    const std::vector<std::uint8_t> png = EncodePng(image, error);
    if (png.empty()) {
        Fail("cannot encode " + path + ": " + error);
        return false;
    }
    OutputFile file(path);
    if (!file.Open() || !file.Write(png.data(), png.size()) || !file.Commit()) {
        Fail("cannot write " + path);
        return false;
    }
    return true;
}

int UsageError(const std::string& message) {
    Fail(message);
    std::fputs(kUsage.data(), stderr);
    return kExitUsage;
}

}  // namespace

std::string_view RecordUsage() { return kUsage; }

std::variant<RecordOptions, std::string> ParseRecordOptions(std::span<const std::string_view> args) {
    RecordOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view flag = args[i];
        if (flag == "--help" || flag == "-h") {
            o.help = true;
            continue;
        }
        std::string* path = flag == "--raw"          ? &o.raw
                            : flag == "--trace"      ? &o.trace
                            : flag == "--png"        ? &o.png
                            : flag == "--text-page"  ? &o.textPage
                            : flag == "--font-sheet" ? &o.fontSheet
                                                     : nullptr;
        std::optional<std::uint32_t>* count = flag == "--escape-at" ? &o.escapeAt
                                              : flag == "--frames"  ? &o.frames
                                              : flag == "--at"      ? &o.at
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
    const bool runWanted = !o.raw.empty() || !o.trace.empty() || !o.png.empty() ||
                           !o.textPage.empty() || o.escapeAt || o.frames || o.fontSheet.empty();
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
        if (options.at && frame == *options.at) picture = RenderFrame(platform.shown, kIntroPalette);
        return written && !(options.frames && frame >= *options.frames);
    };

    const int status = RunIntro(platform);
    if (status != kExitOk) {
        if (status == kExitNoFrameBuffer) Fail("the intro could not get memory for its frame");
        return status;
    }
    if (options.at && !picture) {
        return UsageError("the run ended after frame " + std::to_string(platform.framesShown) +
                          " and never reached frame " + std::to_string(*options.at) + " for --at");
    }
    for (OutputFile* file : {raw.get(), trace.get()}) {
        if (file != nullptr && !file->Commit()) {
            Fail("cannot write " + file->Path());
            return kExitOutputFailed;
        }
    }
    if (!options.textPage.empty()) {
        OutputFile page(options.textPage);
        if (!page.Open() || !page.Write(platform.textPage.data(), platform.textPage.size()) || !page.Commit()) {
            Fail("cannot write " + options.textPage);
            return kExitOutputFailed;
        }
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
