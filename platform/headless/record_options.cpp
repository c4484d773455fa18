/*
 * Turns intro-record's arguments into a RecordOptions, or into one line of text that says why they
 * are refused. A single table, kRules, drives it: each row pairs an option's texts with a setter
 * that reads the value and stores it in one field. ParseRecordOptions first runs the arguments
 * through the table, then checks what no single setter can see, such as options that need each
 * other. RecordUsage and RecordFace read the same table, so the help, the documentation and the
 * parser share one list of options. Errors travel as strings throughout, and an empty string means
 * success.
 */
#include "platform/headless/record_options.h"

#include <array>

#include "records/seed_text.h"
#include "platform/headless/video_formats.h"

namespace intro {
namespace {

using Rule = OptionRule<RecordOptions>;

// The field is a template argument, so every path option gets its own plain function for its row
// in kRules. The rule is passed in only so that the message can name the option.
template <std::string RecordOptions::*Path>
std::string SetPath(RecordOptions& o, const OptionText& rule, std::string_view value) {
    // An empty path is how the later checks and Record recognise an option that was not given.
    // Accepting an empty value here would make the option vanish without a word.
    if (value.empty()) return std::string(rule.name) + " needs a file name";
    o.*Path = value;
    return {};
}

// Every count is read as any 32-bit number here; the ranges of --scale and
// --end-seconds are checked once the whole command line is read, so that
// --help is shown whatever else is given.
template <std::optional<std::uint32_t> RecordOptions::*Count>
std::string SetCount(RecordOptions& o, const OptionText& rule, std::string_view value) {
    // The upper bound is what lets the cast below keep the whole value: 4294967295 is the largest
    // number that fits the field.
    const auto count = ParseDecimal(value, {0, UINT32_MAX});
    if (!count) return std::string(rule.name) + " takes a whole number, not '" + std::string(value) + "'";
    // A given 0 is stored as a set optional, distinct from an option left out. `--escape-at 0`
    // asks for Escape during start-up, and `--end-seconds 0` drops the end screen instead of
    // taking the default of 5.
    o.*Count = static_cast<std::uint32_t>(*count);
    return {};
}

// Each row holds two help texts: a short one with line breaks made by hand for the terminal, and a
// longer one with backtick markup. A new option needs a row here and a field in RecordOptions, and
// one that writes something from the run also belongs in runWanted below. The range in the row of
// --scale is not applied by SetCount, which accepts any 32-bit number; ParseRecordOptions does
// that check. The GIF figures add up as 7 frames at 70 a second lasting 10 hundredths:
// 1+2+1+2+1+2+1.
constexpr std::array kRules{
    Rule{{"--seed", "", OptionValue::Required, "N",
          "seed the random source with N instead of the time of day:\n"
          "0 to 18446744073709551615, decimal or hexadecimal after\n"
          "0x, as intro --seed takes it",
          "Seed the random source with N (0 to 18446744073709551615, decimal or hexadecimal after 0x, as "
          "`intro --seed` takes it) instead of the time of day.",
          NumberRange{0, UINT64_MAX}},
         SetSeed<&RecordOptions::seed>},
    Rule{{"--escape-at", "", OptionValue::Required, "F",
          "press Escape before frame F (frames count from 1);\n"
          "0 presses it during start-up",
          "Escape is pressed before frame F, so it takes effect at the top of frame F (frames count from 1); 0 "
          "presses it during start-up."},
         SetCount<&RecordOptions::escapeAt>},
    Rule{{"--frames", "", OptionValue::Required, "N",
          "stop after N frames if the intro has not ended by then\n"
          "(without it the run goes on until the intro ends,\n"
          "which needs --escape-at)",
          "Stop after N frames if the intro has not ended by then; shut-down still runs. Without it the run "
          "lasts until the intro ends, which needs `--escape-at`."},
         SetCount<&RecordOptions::frames>},
    Rule{{"--raw", "", OptionValue::Required, "FILE", "every presented frame, 64000 colour indices each",
          "Every presented frame, 64000 colour indices each (row after row, 320 a row), back to back."},
         SetPath<&RecordOptions::raw>},
    Rule{{"--trace", "", OptionValue::Required, "FILE",
          "JSON Lines: a header with the seed, the move script and\n"
          "the drift angles, then one line per frame with the run's\n"
          "state after it and the CRC-32 of the frame",
          "JSON Lines: a header `{\"seed\", \"moveScript\": [{\"kind\",\"length\",\"direction\"} ×8], "
          "\"driftA\", \"driftB\"}` with the drift angles as drawn, then one line per frame: `frame` and the "
          "run's state after it (`quitState`, `textPhase`, `textCounter`, `textX`, `messageIndex`, `meltDelay`, "
          "`meltBottom`, `centreX`, `centreY`, `viewDistance`, `angleX`, `angleY`, `driftA`, `driftB`, "
          "`moveIndex`, `moveFrame`, `ballCount`) and `crc32`, the CRC-32 of the frame's 64000 bytes."},
         SetPath<&RecordOptions::trace>},
    Rule{{"--png", "", OptionValue::Required, "FILE", "frame F (see --at) as a PNG in the palette's colours",
          "Frame F (see `--at`) as a 320×200 PNG (larger with `--scale` and `--aspect`) in the palette's "
          "colours (6-bit components widened so that 63 is 255)."},
         SetPath<&RecordOptions::png>},
    Rule{{"--at", "", OptionValue::Required, "F", "the frame for --png", "The frame for `--png`."},
         SetCount<&RecordOptions::at>},
    Rule{{"--video", "", OptionValue::Required, "FILE",
          "every presented frame as a video at 70 frames a second,\n"
          "made by ffmpeg; the extension picks the format:\n"
          ".mp4 (H.264), .webm (VP9), .apng (lossless) or .gif\n"
          "(the exact palette; GIF counts delays in hundredths of\n"
          "a second, so frames alternate 1 and 2 hundredths, 10 in\n"
          "every 7 frames, which keeps 70 a second on average;\n"
          "browsers play delays under 2 hundredths slower)",
          "Every presented frame as a video at exactly 70 frames a second, one video frame per presented frame, "
          "then the end screen (see `--end-seconds`), made by `ffmpeg` fed raw frames over a pipe. The "
          "extension picks the format: `.mp4` (H.264, yuv420p, for every browser), `.webm` (VP9), `.apng` "
          "(lossless, each frame 1/70 s) or `.gif` (the palette's exact colours; GIF counts delays in "
          "hundredths, so frames alternate 1 and 2 hundredths, 10 in every 7 frames, 70 a second on average; "
          "browsers play delays under 2 hundredths slower, so use `.mp4`, `.webm` or `.apng` on the web)."},
         SetPath<&RecordOptions::video>},
    Rule{{"--end-seconds", "", OptionValue::Required, "S",
          "end the video with the end screen in the text mode,\n"
          "its cursor blinking, for S seconds (default 5; 0 leaves\n"
          "it out); its letters are legible from --scale 3 on",
          "The video ends with the end screen as the PC showed it after the intro, in the text mode, its cursor "
          "blinking, for S seconds (0 to 600, default 5; 0 leaves it out), at the video's size: its letters are "
          "legible from `--scale 3` on (960×600, or 960×720 with `--aspect`). `--raw` and `--trace` hold only "
          "the graphics frames."},
         SetCount<&RecordOptions::endSeconds>},
    Rule{{"--scale", "", OptionValue::Required, "N", "--png and --video N times wider and taller (1 to 12)",
          "`--png` and `--video` N times wider and taller, nearest neighbour (1 to 12).", kScaleRange},
         SetCount<&RecordOptions::scale>},
    Rule{{"--aspect", "", OptionValue::None, "",
          "--png and --video in the 4:3 shape of the standard\n"
          "display: 320x240 per scale step",
          "`--png` and `--video` in the 4:3 shape of the standard display, where each pixel is 1.2 times taller "
          "than wide: 320×240 per scale step, the 200 rows spread over 240 by nearest neighbour."},
         SetFlag<&RecordOptions::aspect>},
    Rule{{"--text-page", "", OptionValue::Required, "FILE",
          "the text page after the end, 4000 bytes of character\n"
          "and attribute pairs",
          "The text page after shut-down: 4000 bytes of character and attribute pairs from row 0, column 0 (BBS "
          "art tools read it as `.BIN`)."},
         SetPath<&RecordOptions::textPage>},
    Rule{{"--text-png", "", OptionValue::Required, "FILE",
          "the text page after the end as the text mode shows it,\n"
          "cursor included: 720x400, for a 4:3 screen",
          "The text page after shut-down as the text mode shows it, the cursor included: a 720×400 PNG, for a "
          "4:3 screen."},
         SetPath<&RecordOptions::textPng>},
    Rule{{"--ansi", "", OptionValue::Required, "FILE",
          "the text page after the end as ANSI art (.ANS): code\n"
          "page 437 with SGR colours, 80 columns, a SAUCE record",
          "The text page after shut-down as BBS ANSI art (`.ANS`): code page 437 bytes with SGR colours (bold "
          "for the bright foregrounds), 80 columns, rows ending at their last non-blank cell (the last row "
          "keeps its first, so that viewers show all 25 rows), then the end-of-file byte and a SAUCE record "
          "(title, artist, group, the day's date, 80×25, iCE colours off). An ANSI viewer shows it as the same "
          "picture as `--text-page`."},
         SetPath<&RecordOptions::ansi>},
    Rule{{"--font-sheet", "", OptionValue::Required, "FILE",
          "every glyph of both fonts as a PNG: the 8x8 one plain\n"
          "and spaced, the 8x16 one of the text mode in its cells",
          "All 256 glyphs of both fonts as a PNG: at the top the 8×8 one, plain on the left and spaced as the "
          "intro draws text on the right; below it the 8×16 one of the text mode, each glyph in its 9×16 cell, "
          "white on blue; alone, it needs no run."},
         SetPath<&RecordOptions::fontSheet>},
    Rule{kHelpOption, SetFlag<&RecordOptions::help>},
    Rule{kVersionOption, SetFlag<&RecordOptions::version>},
};

constexpr std::string_view kUsageHead =
    "usage: intro-record [options]\n"
    "Runs the intro without a display and writes what it showed.\n"
    "\n";

// The exit statuses are written out by hand here, while kExitStatuses builds its own from the
// constants, so a change to either has to be made in both.
constexpr std::string_view kUsageTail =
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

// A stopped run returns kExitSignalBase, which is 128, plus the signal's number: SIGHUP is 1 and
// gives 129, SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
constexpr ExitStatusText kExitStatuses[] = {
    {kExitOk, "Done."},
    {kExitFailed,
     "A file could not be written, or `ffmpeg` is missing or failed, or the usage or the version could not be "
     "written."},
    {kExitBadOptions, "Bad arguments, or an `--at` frame the run never reached."},
    {kExitSignalBase + 1, "Stopped by SIGHUP, with nothing written."},
    {kExitSignalBase + 2, "Stopped by SIGINT, with nothing written."},
    {kExitSignalBase + 15, "Stopped by SIGTERM, with nothing written."},
    {kExitNoFrameBuffer, "The intro could not get memory for its frame."},
};

// The short texts in kRules are broken to suit this column: the longest line, the first of --seed,
// has 57 characters and so ends near column 77. A larger column pushes such lines towards the edge
// of an 80-column terminal.
constexpr UsageLayout kLayout{.helpColumn = 20, .showsAliases = false};

}  // namespace

// The option lines are made from kRules on each call, so a new row appears here without a change
// to the head or the tail. RecordMain prints the result for --help, and usage errors put it on
// stderr after their message.
std::string RecordUsage() {
    return std::string(kUsageHead) + OptionLines(OptionTexts(std::span<const Rule>(kRules)), kLayout) +
           std::string(kUsageTail);
}

ProgramFace RecordFace() { return {OptionTexts(std::span<const Rule>(kRules)), kExitStatuses}; }

// The checks run in order and the first that fails gives the answer, so a command line with
// several mistakes reports one of them. Later checks lean on earlier ones, and Record relies on
// them all having passed.
std::variant<RecordOptions, std::string> ParseRecordOptions(std::span<const std::string_view> args) {
    RecordOptions o;
    if (std::string error = ParseCommandLine(std::span<const Rule>(kRules), {}, args, o); !error.empty()) return error;
    // Help and version skip the checks below: `--at 3` alone is refused, but `--help --at 3` still
    // shows the help.
    if (o.help || o.version) return o;
    // Record draws the picture when the frame number equals --at, so --png without it would have
    // no frame to write.
    if (!o.png.empty() && !o.at) return std::string("--png needs --at");
    if (o.at && o.png.empty()) return std::string("--at goes with --png");
    // The first finished frame is number 1, so the run would never reach a frame 0.
    if (o.at && *o.at == 0) return std::string("--at counts frames from 1");
    // Record compares the limit after a frame has finished, so a limit of 0 would still let one
    // frame through.
    if (o.frames && *o.frames == 0) return std::string("--frames needs at least 1 frame");
    // An unset scale passes, and Record then uses 1. The largest, 12, gives pictures of 3840×2400,
    // or 3840×2880 with --aspect.
    if (o.scale && (*o.scale < kScaleRange.least || *o.scale > kScaleRange.most)) {
        return "--scale takes a whole number from " + std::to_string(kScaleRange.least) + " to " +
               std::to_string(kScaleRange.most);
    }
    // Only the PNG and the video are scaled; --raw holds the frames at their own size. When both
    // options are given without either output, the message names --scale.
    if ((o.scale || o.aspect) && o.png.empty() && o.video.empty()) {
        return std::string(o.scale ? "--scale" : "--aspect") + " goes with --png or --video";
    }
    if (o.endSeconds && o.video.empty()) return std::string("--end-seconds goes with --video");
    // Testing the upper end is enough, because the count is unsigned and the range starts at 0. At
    // 70 refreshes a second, 600 seconds come to 42000 video frames.
    if (o.endSeconds && *o.endSeconds > kEndSecondsRange.most) {
        return "--end-seconds takes a whole number from " + std::to_string(kEndSecondsRange.least) + " to " +
               std::to_string(kEndSecondsRange.most);
    }
    // Record dereferences the result of VideoFormatOf without a test, so an unknown extension has
    // to be stopped here. Case does not matter and something must precede the extension:
    // `clip.MP4` passes, a bare `.mp4` does not.
    if (!o.video.empty() && VideoFormatOf(o.video) == nullptr) {
        return "--video " + o.video + ": the name must end in .mp4, .webm, .apng or .gif";
    }
    // The font sheet is the one output that needs no run. The last term makes an empty command
    // line count as wanting a run, so it gets the message below, while `--font-sheet` alone gives
    // false and passes.
    const bool runWanted = !o.raw.empty() || !o.trace.empty() || !o.png.empty() || !o.video.empty() ||
                           !o.textPage.empty() || !o.textPng.empty() || !o.ansi.empty() || o.escapeAt || o.frames || o.fontSheet.empty();
    // Record starts a run only if one of these two is set. Without this check, `--raw` on its own
    // would be accepted and no frame would ever be shown.
    if (runWanted && !o.escapeAt && !o.frames) {
        return std::string("without Escape the intro never ends: give --escape-at or --frames");
    }
    return o;
}

}  // namespace intro
