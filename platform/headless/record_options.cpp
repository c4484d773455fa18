#include "platform/headless/record_options.h"

#include <charconv>

#include "records/seed_text.h"
#include "platform/headless/video_formats.h"

namespace intro {
namespace {

constexpr std::string_view kUsage =
    "usage: intro-record [options]\n"
    "Runs the intro without a display and writes what it showed.\n"
    "\n"
    "  --seed N          seed the random source with N instead of the time of day:\n"
    "                    0 to 18446744073709551615, decimal or hexadecimal after\n"
    "                    0x, as intro --seed takes it\n"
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
    "  --end-seconds S   end the video with the end screen in the text mode,\n"
    "                    its cursor blinking, for S seconds (default 5; 0 leaves\n"
    "                    it out); its letters are legible from --scale 3 on\n"
    "  --scale N         --png and --video N times wider and taller (1 to 12)\n"
    "  --aspect          --png and --video in the 4:3 shape of the standard\n"
    "                    display: 320x240 per scale step\n"
    "  --text-page FILE  the text page after the end, 4000 bytes of character\n"
    "                    and attribute pairs\n"
    "  --text-png FILE   the text page after the end as the text mode shows it,\n"
    "                    cursor included: 720x400, for a 4:3 screen\n"
    "  --ansi FILE       the text page after the end as ANSI art (.ANS): code\n"
    "                    page 437 with SGR colours, 80 columns, a SAUCE record\n"
    "  --font-sheet FILE every glyph of both fonts as a PNG: the 8x8 one plain\n"
    "                    and spaced, the 8x16 one of the text mode in its cells\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "A run longer than a second shows its progress on stderr when that is a\n"
    "terminal.\n"
    "\n"
    "Outputs are written whole or not at all: each under a temporary name,\n"
    "renamed into place when every one is complete; devices and pipes are\n"
    "written in place. Two outputs may not name the same file.\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be written (or ffmpeg is missing\n"
    "or failed, or the help or the version could not be written); 2 bad\n"
    "arguments or an --at frame the run never reached; 129, 130, 143 stopped\n"
    "by SIGHUP, SIGINT or SIGTERM, with nothing written; 203 the intro could\n"
    "not get its frame buffer.\n";

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::string_view RecordUsage() { return kUsage; }

std::variant<RecordOptions, std::string> ParseRecordOptions(std::span<const std::string_view> args) {
    RecordOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view flag = args[i];
        if (flag == "--help" || flag == "-h" || flag == "--version" || flag == "--aspect") {
            (flag == "--aspect" ? o.aspect : flag == "--version" ? o.version : o.help) = true;
            continue;
        }
        std::string* path = flag == "--raw"          ? &o.raw
                            : flag == "--trace"      ? &o.trace
                            : flag == "--png"        ? &o.png
                            : flag == "--text-page"  ? &o.textPage
                            : flag == "--text-png"   ? &o.textPng
                            : flag == "--font-sheet" ? &o.fontSheet
                            : flag == "--video"      ? &o.video
                            : flag == "--ansi"       ? &o.ansi
                                                     : nullptr;
        std::optional<std::uint32_t>* count = flag == "--escape-at" ? &o.escapeAt
                                              : flag == "--frames"  ? &o.frames
                                              : flag == "--at"      ? &o.at
                                              : flag == "--scale"   ? &o.scale
                                              : flag == "--end-seconds" ? &o.endSeconds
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
            if (!*count) return std::string(flag) + " takes a whole number, not '" + std::string(value) + "'";
        } else {
            o.seed = ParseWholeNumber(value);
            if (!o.seed) return BadSeedMessage(value);
        }
    }
    if (o.help || o.version) return o;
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
    if (o.endSeconds && o.video.empty()) return std::string("--end-seconds goes with --video");
    if (o.endSeconds && *o.endSeconds > kLongestEndSeconds) {
        return "--end-seconds takes a whole number from 0 to " + std::to_string(kLongestEndSeconds);
    }
    if (!o.video.empty() && VideoFormatOf(o.video) == nullptr) {
        return "--video " + o.video + ": the name must end in .mp4, .webm, .apng or .gif";
    }
    const bool runWanted = !o.raw.empty() || !o.trace.empty() || !o.png.empty() || !o.video.empty() ||
                           !o.textPage.empty() || !o.textPng.empty() || !o.ansi.empty() || o.escapeAt || o.frames || o.fontSheet.empty();
    if (runWanted && !o.escapeAt && !o.frames) {
        return std::string("without Escape the intro never ends: give --escape-at or --frames");
    }
    return o;
}

}  // namespace intro
