#include "platform/headless/recorder.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <optional>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/builtin_font.h"
#include "endscreen/end_screen_data.h"
#include "data/palette.h"
#include "display/text_mode.h"
#include "driver/intro.h"
#include "endscreen/ansi_art.h"
#include "platform/headless/headless_platform.h"
#include "platform/host/output_files.h"
#include "platform/headless/png_image.h"
#include "platform/headless/progress_line.h"
#include "platform/headless/trace_lines.h"
#include "platform/headless/video_formats.h"
#include "platform/headless/video_writer.h"
#include "platform/host/program_text.h"

namespace intro {
namespace {

// After Escape the credit line runs one whole line cycle before the end.
constexpr std::uint32_t kCreditLineFrames = 143;

void Fail(const std::string& message) { std::fprintf(stderr, "intro-record: %s\n", message.c_str()); }

// The end screen as the text mode shows it after the run, for `refreshes`
// at 70 a second, the cursor blinking; each blink state is drawn once. The
// progress line counts on from `done`. False at the first frame ffmpeg does
// not take, or once a signal has come.
bool WriteEndScreen(VideoWriter& video, const TextScreen& screen, std::uint64_t refreshes, ProgressLine& progress,
                    std::uint64_t done, const std::atomic<int>& stop) {
    std::vector<std::uint8_t> dots(kTextModeDots);
    const TextModeDots view(dots.data(), kTextModeDots);
    std::optional<TextModeBlink> drawn;
    for (std::uint64_t n = 0; n < refreshes; ++n) {
        if (stop.load() != 0) return false;
        const TextModeBlink blink = TextModeBlinkAt(n);
        if (!drawn || drawn->cursorShown != blink.cursorShown || drawn->blinkingShown != blink.blinkingShown) {
            DrawTextMode(screen, BuiltInFont8x16(), blink, view);
            drawn = blink;
        }
        if (!video.WriteTextMode(view, kIntroPalette)) return false;
        progress.Update(done + n + 1);
    }
    return true;
}

int UsageError(const std::string& message) {
    Fail(message);
    std::fputs(RecordUsage().c_str(), stderr);
    return kExitBadOptions;
}

struct NamedOutput {
    std::string_view option;
    const std::string& path;
};

// The first pair of outputs that name one file, as the line that says so;
// empty when there is none. Character devices such as /dev/null may take
// several outputs: they are written in place, and nothing there is mixed up
// that a file would keep.
std::string SharedOutputPath(const std::vector<NamedOutput>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        struct stat s {};
        if (stat(outputs[i].path.c_str(), &s) == 0 && S_ISCHR(s.st_mode)) continue;
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            if (SameFile(outputs[i].path, outputs[j].path)) {
                return std::string(outputs[i].option) + " and " + std::string(outputs[j].option) +
                       " both name " + outputs[j].path;
            }
        }
    }
    return {};
}

// The line of a run that a signal stopped.
std::string StoppedBy(int signal) {
    const char* name = sigabbrev_np(signal);
    return "stopped by " + (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
}

}  // namespace

int Record(const RecordOptions& options, const std::atomic<int>& stop) {
    const bool run = options.escapeAt || options.frames;  // else only the font sheet was asked for
    std::vector<NamedOutput> named;
    for (const NamedOutput& o : std::initializer_list<NamedOutput>{
             {"--raw", options.raw}, {"--trace", options.trace}, {"--video", options.video},
             {"--png", options.png}, {"--text-page", options.textPage}, {"--text-png", options.textPng},
             {"--ansi", options.ansi}, {"--font-sheet", options.fontSheet}}) {
        if (!o.path.empty()) named.push_back(o);
    }
    if (const std::string shared = SharedOutputPath(named); !shared.empty()) return UsageError(shared);

    // Every output is made (or opened, when written in place) before the
    // first frame, so that a path that cannot be written costs no run.
    std::string failure;  // the line of the first failure
    const auto openOutput = [&](const std::string& path) -> std::unique_ptr<OutputFile> {
        if (path.empty() || !failure.empty()) return nullptr;
        if (IsFolder(path)) {
            failure = CannotWrite(path, EISDIR);
            return nullptr;
        }
        auto file = std::make_unique<OutputFile>(path, &stop);
        return file->Open(failure) ? std::move(file) : nullptr;
    };
    std::unique_ptr<OutputFile> raw = openOutput(options.raw);
    std::unique_ptr<OutputFile> trace = openOutput(options.trace);
    std::unique_ptr<OutputFile> png = openOutput(options.png);
    std::unique_ptr<OutputFile> textPage = openOutput(options.textPage);
    std::unique_ptr<OutputFile> textPng = openOutput(options.textPng);
    std::unique_ptr<OutputFile> ansi = openOutput(options.ansi);
    std::unique_ptr<OutputFile> fontSheet = openOutput(options.fontSheet);
    const FrameScaling scaling{static_cast<int>(options.scale.value_or(1)), options.aspect};
    std::unique_ptr<VideoWriter> video;
    if (!options.video.empty() && failure.empty()) {
        if (IsFolder(options.video)) {
            failure = CannotWrite(options.video, EISDIR);
        } else {
            video = std::make_unique<VideoWriter>(options.video, *VideoFormatOf(options.video), scaling, stop);
            video->Start(failure);
        }
    }
    // The frames of the run (which Escape ends), then those of the video's
    // end screen.
    std::uint64_t runFrames = options.frames ? *options.frames : UINT64_MAX;
    if (options.escapeAt) {
        runFrames = std::min<std::uint64_t>(runFrames, std::max<std::uint64_t>(*options.escapeAt, 1) + kCreditLineFrames - 1);
    }
    const std::uint64_t endFrames =
        video ? std::uint64_t{options.endSeconds.value_or(kDefaultEndSeconds)} * kTextModeRefreshRate : 0;
    ProgressLine progress(run ? runFrames + endFrames : 0);
    const auto fail = [&](const std::string& message) {
        progress.Wipe();
        Fail(message);
    };
    const auto stopped = [&] {
        fail(StoppedBy(stop.load()));
        return kExitSignalBase + stop.load();
    };
    if (stop.load() != 0) return stopped();
    if (!failure.empty()) {
        Fail(failure);
        return kExitFailed;
    }

    HeadlessPlatform platform;
    std::optional<RgbImage> picture;
    if (run) {
        if (options.escapeAt) platform.keys = {{*options.escapeAt, kEscapePressCode}, {*options.escapeAt, 0x81}};
        platform.onStartedUp = [&](const Intro& intro) {
            if (trace) trace->Write(HeaderLine(intro), failure);
        };
        // A false return ends the run after this frame (shut-down still runs).
        platform.onFrameFinished = [&](const Intro& intro) {
            const std::uint64_t frame = platform.framesShown;
            if (!failure.empty() || stop.load() != 0) return false;
            if (raw && !raw->Write(platform.shown.data(), platform.shown.size(), failure)) return false;
            if (trace) {
                const auto crc = static_cast<std::uint32_t>(crc32(0L, platform.shown.data(), static_cast<uInt>(platform.shown.size())));
                if (!trace->Write(FrameLine(frame, intro.state, crc), failure)) return false;
            }
            if (video && !video->Write(platform.shown, kIntroPalette)) {
                video->Finish(failure);  // ffmpeg has ended: this reaps it and gives its reason
                return false;
            }
            if (options.at && frame == *options.at) picture = RenderFrame(platform.shown, kIntroPalette, scaling);
            progress.Update(frame);
            return !(options.frames && frame >= *options.frames);
        };
        const int status = RunIntro(platform, options.seed);
        if (stop.load() != 0) return stopped();
        if (status != kExitOk) {
            progress.Wipe();
            if (status == kExitNoFrameBuffer) Fail("the intro could not get memory for its frame");
            return status;
        }
        if (!failure.empty()) {
            fail(failure);
            return kExitFailed;
        }
        if (options.at && !picture) {
            progress.Wipe();
            return UsageError("the run ended after frame " + std::to_string(platform.framesShown) +
                              " and never reached frame " + std::to_string(*options.at) + " for --at");
        }
    }

    // The files made after the run, then every output finished; the first
    // failure ends it with none of them left.
    const auto writeWhole = [&](OutputFile* file, std::span<const std::uint8_t> bytes) {
        if (file != nullptr && failure.empty()) file->Write(bytes.data(), bytes.size(), failure);
    };
    const auto writePng = [&](OutputFile* file, const RgbImage& image) {
        if (file == nullptr || !failure.empty()) return;
        std::string error;
        const std::vector<std::uint8_t> bytes = EncodePng(image, error);
        if (bytes.empty()) failure = "cannot encode " + file->Path() + ": " + error;
        writeWhole(file, bytes);
    };
    if (video && failure.empty() &&
        !WriteEndScreen(*video, platform.text, endFrames, progress, platform.framesShown, stop)) {
        video->Finish(failure);
    }
    progress.Wipe();
    writeWhole(textPage.get(), platform.text.page);
    if (textPng) writePng(textPng.get(), RenderTextMode(platform.text, TextModeBlinkAt(0)));
    if (ansi) {
        const SauceInfo sauce{std::string(kEndScreenTitle), std::string(kEndScreenAuthor),
                              std::string(kEndScreenGroup), SauceDateToday()};
        const auto art = WriteAnsi(PictureOfPage(platform.text.page), sauce);
        if (const auto* error = std::get_if<std::string>(&art)) {
            failure = "cannot write " + ansi->Path() + ": " + *error;
        } else {
            writeWhole(ansi.get(), std::get<std::vector<std::uint8_t>>(art));
        }
    }
    if (picture) writePng(png.get(), *picture);
    if (fontSheet) writePng(fontSheet.get(), RenderFontSheet(BuiltInFont8x8(), BuiltInFont8x16(), kIntroPalette));
    OutputFile* const files[] = {raw.get(),  trace.get(), png.get(),      textPage.get(),
                                 textPng.get(), ansi.get(), fontSheet.get()};
    for (OutputFile* file : files) {
        if (file != nullptr && failure.empty()) file->Finish(failure);
    }
    if (video && failure.empty()) video->Finish(failure);
    if (stop.load() != 0) return stopped();
    if (!failure.empty()) {
        Fail(failure);
        return kExitFailed;
    }

    // Every output is complete: the names are given, and a signal from here
    // on no longer stops the run. A rename that fails takes back the ones
    // made before it.
    std::vector<OutputFile*> committed;
    for (OutputFile* file : files) {
        if (file == nullptr) continue;
        if (!file->Commit(failure)) break;
        committed.push_back(file);
    }
    if (video && failure.empty()) video->Commit(failure);
    if (!failure.empty()) {
        for (OutputFile* file : committed) file->Revoke();
        Fail(failure);
        return kExitFailed;
    }
    return kExitOk;
}

int RecordMain(int argc, char** argv, const std::atomic<int>& stop) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = ParseRecordOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) return UsageError(*error);
    const auto& options = std::get<RecordOptions>(parsed);
    if (options.help) return WriteProgramText("intro-record", "help", RecordUsage());
    if (options.version) return WriteProgramText("intro-record", "version", VersionText("intro-record"));
    try {
        return Record(options, stop);
    } catch (const std::bad_alloc&) {
        // Unwinding has removed every output and stopped ffmpeg.
        Fail("out of memory");
        return kExitFailed;
    }
}

}  // namespace intro
