#include "platform/headless/recorder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "data/builtin_font.h"
#include "data/end_screen_data.h"
#include "data/palette.h"
#include "display/text_mode.h"
#include "driver/intro.h"
#include "endscreen/ansi_art.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/output_files.h"
#include "platform/headless/png_image.h"
#include "platform/headless/progress_line.h"
#include "platform/headless/trace_lines.h"
#include "platform/headless/video_formats.h"
#include "platform/headless/video_writer.h"

namespace intro {
namespace {

// After Escape the credit line runs one whole line cycle before the end.
constexpr std::uint32_t kCreditLineFrames = 143;

void Fail(const std::string& message) { std::fprintf(stderr, "intro-record: %s\n", message.c_str()); }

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

// The end screen as the text mode shows it after the run, for `seconds` at
// 70 refreshes a second, the cursor blinking; each blink state is drawn once.
// Stops at the first write that fails.
void WriteEndScreen(VideoWriter& video, const TextScreen& screen, std::uint32_t seconds) {
    std::vector<std::uint8_t> dots(kTextModeDots);
    const TextModeDots view(dots.data(), kTextModeDots);
    std::optional<TextModeBlink> drawn;
    const std::uint64_t refreshes = std::uint64_t{seconds} * kTextModeRefreshRate;
    for (std::uint64_t n = 0; n < refreshes; ++n) {
        const TextModeBlink blink = TextModeBlinkAt(n);
        if (!drawn || drawn->cursorShown != blink.cursorShown || drawn->blinkingShown != blink.blinkingShown) {
            DrawTextMode(screen, BuiltInFont8x16(), blink, view);
            drawn = blink;
        }
        if (!video.WriteTextMode(view, kIntroPalette)) return;
    }
}

int UsageError(const std::string& message) {
    Fail(message);
    std::fputs(RecordUsage().data(), stderr);
    return kExitUsage;
}

}  // namespace

int Record(const RecordOptions& options) {
    if (!options.fontSheet.empty() &&
        !WritePngFile(options.fontSheet, RenderFontSheet(BuiltInFont8x8(), BuiltInFont8x16(), kIntroPalette))) {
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
        // A failed write shows in Commit, with ffmpeg's last message.
        WriteEndScreen(*video, platform.text, options.endSeconds.value_or(kDefaultEndSeconds));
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
    if (!options.textPng.empty() && !WritePngFile(options.textPng, RenderTextMode(platform.text, TextModeBlinkAt(0)))) {
        return kExitOutputFailed;
    }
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
        std::fputs(RecordUsage().data(), stdout);
        return kExitOk;
    }
    return Record(options);
}

}  // namespace intro
