/*
 * Turns the intro's command line into a DesktopOptions and supplies the texts that describe it.
 * One table, kRules, joins each option's texts to the function that stores its value, so parsing,
 * usage and manual draw on the same entries. ParseDesktopOptions reads the arguments through the
 * table and then refuses contradictory combinations. ApplyScreensaverWindow has to follow it,
 * because it may add a window from the environment and settles whether the run is a screensaver.
 * EndScreenTargetsFor then turns the chosen place into the two flags main acts on. Errors travel
 * as text for main to print, and an empty string means success.
 */
#include "platform/desktop/options.h"

#include <array>
#include <utility>

#include "records/seed_text.h"
#include "platform/host/program_text.h"
#include "platform/terminal/picture_modes.h"

namespace intro {
namespace {

// Stores the id only after the check, so windowId is either unset or between 1 and
// kLargestWindowId. ApplyScreensaverWindow applies the same limits to the environment variable; a
// change here belongs there too.
std::string SetWindowId(DesktopOptions& o, const OptionText&, std::string_view value) {
    const auto id = ParseWholeNumber(value);
    if (!id || *id == 0 || *id > kLargestWindowId) {
        return "--window-id takes an X window id, not '" + std::string(value) + "'";
    }
    o.windowId = id;
    return {};
}

// Names are compared exactly, so "Fill" is refused, and a refused value leaves the fit as it was.
// The names stand again in the error message and in the texts of kRules, and a new mode has to be
// added in each of them.
std::string SetFit(DesktopOptions& o, const OptionText&, std::string_view value) {
    if (value == "aspect") o.shape.fit = FitMode::Aspect;
    else if (value == "integer") o.shape.fit = FitMode::Integer;
    else if (value == "fill") o.shape.fit = FitMode::Fill;
    else return "--fit takes aspect, integer or fill, not '" + std::string(value) + "'";
    return {};
}

std::string SetVsync(DesktopOptions& o, const OptionText&, std::string_view value) {
    // Both words are checked before the assignment, which takes whatever is not "on" for off.
    // Without this line a typing error such as "--vsync onn" would silently turn it off.
    if (value != "on" && value != "off") return "--vsync takes on or off, not '" + std::string(value) + "'";
    o.vsync = value == "on";
    return {};
}

// The mode is optional: with an empty value terminal play is on and pictureMode stays untouched,
// which leaves the choice of mode to the code that plays.
std::string SetTerminal(DesktopOptions& o, const OptionText&, std::string_view value) {
    o.terminal = true;
    if (value.empty()) return {};
    o.pictureMode = PictureModeNamed(value);
    // An unknown name has already cleared pictureMode here. That does no harm, as the error ends
    // the parse and ParseDesktopOptions then returns the message instead of the options.
    if (!o.pictureMode) {
        // The names come from kPictureModeList, as they do in the help and the manual, so the
        // three cannot disagree about the modes.
        return "--terminal takes " + std::string(kPictureModeList.View()) + ", not '" + std::string(value) + "'";
    }
    return {};
}

std::string SetBitsPerSecond(DesktopOptions& o, const OptionText& rule, std::string_view value) {
    // The range is dereferenced unchecked: this function may serve only a rule that carries a
    // NumberRange, as the one for --bps does with 300 to 1000000000. The lower limit also keeps 0
    // free, so that main can read a bitsPerSecond other than 0 as a limit that was asked for.
    const auto bps = ParseDecimal(value, *rule.range);
    if (!bps) {
        return "--bps takes a whole number of bits a second from " + std::to_string(rule.range->least) + " to " +
               std::to_string(rule.range->most) + ", not '" + std::string(value) + "'";
    }
    // The range's upper limit of 1000000000 fits easily into the signed type; a rule with a limit
    // above INT64_MAX would not.
    o.bitsPerSecond = static_cast<std::int64_t>(*bps);
    return {};
}

// Looks the word up in a small table of pairs. Only the place is recorded here; what auto means is
// decided in EndScreenTargetsFor, which is told whether standard output is a terminal.
std::string SetEndScreen(DesktopOptions& o, const OptionText&, std::string_view value) {
    constexpr std::pair<std::string_view, EndScreenPlace> kPlaces[] = {
        {"auto", EndScreenPlace::Auto},
        {"terminal", EndScreenPlace::Terminal},
        {"window", EndScreenPlace::Window},
        {"none", EndScreenPlace::None},
    };
    for (const auto& [name, place] : kPlaces) {
        if (value == name) {
            o.endScreen = place;
            return {};
        }
    }
    return "--end-screen takes auto, terminal, window or none, not '" + std::string(value) + "'";
}

// The width of a help's lines, to the usage's 77 columns.
constexpr std::size_t kHelpWidth = 55;

// Head, mode list and tail are joined without anything between them, so the space at the end of
// the head and the comma at the start of the tail are needed.
constexpr std::string_view kTerminalHelpHead =
    "play inside this terminal, not in a window (the default when no display opens and stdin and stdout are a "
    "terminal); MODE: ";
constexpr std::string_view kTerminalHelpTail = ", by default the best the terminal answers for";
// The template argument is the summed length of the three parts, so the text's size follows when a
// mode is added. It is a named constant because kRules keeps the view of it. Only this help text
// is wrapped to kHelpWidth by code; the others in kRules carry their own line breaks.
constexpr auto kTerminalHelp = WrappedText<kTerminalHelpHead.size() + kPictureModeListSize + kTerminalHelpTail.size()>(
    {kTerminalHelpHead, kPictureModeList.View(), kTerminalHelpTail}, kHelpWidth);
constexpr std::string_view kTerminalManualHead =
    "Play inside the terminal instead of a window; this is the default when no display can be opened and standard "
    "input and output are a terminal. MODE is ";
constexpr std::string_view kTerminalManualTail = "; by default the best the terminal answers for.";
// SIZE_MAX as the width means that no line is ever too long, so the manual's text gets no line
// breaks here, unlike the help above.
constexpr auto kTerminalManual =
    WrappedText<kTerminalManualHead.size() + kPictureModeListSize + kTerminalManualTail.size()>(
        {kTerminalManualHead, kPictureModeList.View(), kTerminalManualTail}, SIZE_MAX);

using Rule = OptionRule<DesktopOptions>;

// Each entry holds the option's texts, then the function that stores it. --fullscreen and --window
// write true and false to one field, which is why the last one given counts. --door and --door32
// also set terminal, so checks on terminal cover them. The trailing true stands on the options for
// terminal play, doors and X windows, which kLayout's withPosixOnly concerns. The parser still
// gets the whole table on Windows, where main answers such options with an error of its own.
constexpr std::array kRules{
    Rule{{"--fullscreen", "", OptionValue::None, "", "fill the screen (Alt+Enter switches back)",
          "Fill the screen (the desktop's full screen; the video mode is not changed); Alt+Enter switches back."},
         SetFlag<&DesktopOptions::fullscreen>},
    Rule{{"--window", "", OptionValue::None, "", "play in a window (the default)",
          "Play in a window, the default. Of `--fullscreen` and `--window` the last one given counts."},
         SetFlag<&DesktopOptions::fullscreen, false>},
    Rule{{"--fit", "", OptionValue::Required, "MODE",
          "how the picture fills the window: aspect (the default),\n"
          "as large as fits in the screen's 4:3 shape, black bars\n"
          "beside or above it; integer, the largest whole multiple\n"
          "of 320x240 (of 320x200 with --square-pixels), black\n"
          "around; fill, the whole window, stretched",
          "How the picture fills the window. `aspect` (the default): as large as fits in the screen's 4:3 shape, "
          "black bars beside or above it. `integer`: the largest whole multiple of 320×240 that fits (of 320×200 "
          "with `--square-pixels`), black around; in a window smaller than one, as `aspect`. `fill`: the whole "
          "window, stretched."},
         SetFit},
    Rule{{"--square-pixels", "", OptionValue::None, "",
          "square pixels: the frame 320x200 (16:10) instead of 4:3",
          "Square pixels: the picture's shape is 320×200 (16:10) instead of 4:3."},
         [](DesktopOptions& o, const OptionText&, std::string_view) { o.shape.squarePixels = true; return std::string(); }},
    Rule{{"--vsync", "", OptionValue::Required, "on|off",
          "on (the default): no tearing, each refresh of the monitor\n"
          "shows the newest frame; off: each frame is shown at once",
          "`on` (the default): no tearing, each refresh of the monitor shows the newest frame. `off`: each frame "
          "is shown at once."},
         SetVsync},
    Rule{{"--seed", "", OptionValue::Required, "N",
          "seed the random source with N instead of the time of day,\n"
          "as intro-record --seed does, to compare the two: 0 to\n"
          "18446744073709551615, decimal or hexadecimal after 0x",
          "Seed the random source with N (0 to 18446744073709551615, decimal or hexadecimal after 0x; no sign, "
          "no spaces, and a leading 0 is still decimal) instead of the time of day, as `intro-record --seed` "
          "does, so that a run shows the same frames as a recording.",
          NumberRange{0, UINT64_MAX}},
         SetSeed<&DesktopOptions::seed>},
    Rule{{"--terminal", "", OptionValue::Optional, "MODE", kTerminalHelp.View(),
          kTerminalManual.View(),
          {}, "", true},
         SetTerminal},
    Rule{{"--door", "", OptionValue::None, "",
          "play to a board's caller on stdin and stdout (a door)",
          "Play to a bulletin board's caller on standard input and output (a door): a pipe or a socket; the "
          "terminal driver's settings are left alone and line ends are sent as CR LF.",
          {}, "", true},
         [](DesktopOptions& o, const OptionText&, std::string_view) { o.terminal = o.door = true; return std::string(); }},
    Rule{{"--door32", "", OptionValue::Required, "FILE",
          "play to the caller a DOOR32.SYS drop file names",
          "Play to the caller that the DOOR32.SYS drop file FILE names: with connection type 2 the telnet socket "
          "it names, spoken to in telnet and fitted to the caller's window size; type 0 plays on the local "
          "terminal as `--terminal` does; type 1 (serial) is refused.",
          {}, "", true},
         [](DesktopOptions& o, const OptionText&, std::string_view v) { o.terminal = true; o.door32File = v; return std::string(); }},
    Rule{{"--bps", "", OptionValue::Required, "N", "in a terminal, send at most N bits a second",
          "In a terminal, send at most N bits a second (300 to 1000000000, 8 bits a byte), as BBS terminals "
          "emulate modem speeds.",
          NumberRange{300, 1'000'000'000}, "", true},
         SetBitsPerSecond},
    Rule{{"--stats", "", OptionValue::None, "",
          "in a terminal, one line on stderr at the end: the\n"
          "mode, frames sent and skipped, the terminal's lag",
          "In a terminal, one line on standard error at the end: the picture mode, the frames sent and skipped, "
          "the terminal's lag.",
          {}, "", true},
         SetFlag<&DesktopOptions::stats>},
    Rule{{"--end-screen", "", OptionValue::Required, "WHERE",
          "where the end screen goes: auto (the default) to the\n"
          "terminal when standard output is one, else to the window;\n"
          "terminal; window (until a key, a click or the close\n"
          "button), then the terminal; or none",
          "Where the end screen goes: `auto` (the default) to standard output when it is a terminal, else to the "
          "window; `terminal` to standard output whatever it is; `window` to the window, until a key (a modifier "
          "alone and Alt+Enter do not count), a mouse click or the close button, then to standard output; `none` "
          "nowhere. Playing inside a terminal, every place but `none` means that terminal."},
         SetEndScreen},
    Rule{{"--root", "-root", OptionValue::None, "",
          "as a screensaver: play without end on the root window, or\n"
          "in XScreenSaver's window ($XSCREENSAVER_WINDOW)",
          "As a screensaver (see SCREENSAVER): play without end on the root window, or in the window XScreenSaver "
          "names in `XSCREENSAVER_WINDOW`.",
          {}, "", true},
         SetFlag<&DesktopOptions::root>},
    Rule{{"--window-id", "-window-id", OptionValue::Required, "ID",
          "as a screensaver: play without end in the X window ID\n"
          "(decimal or 0x hexadecimal), made by another program",
          "As a screensaver: play without end in the X window ID (decimal or hexadecimal after 0x, at most "
          "0x1FFFFFFF as every X id), made by another program; not with `--root`.",
          {}, "", true},
         SetWindowId},
    Rule{{"--help", "-h", OptionValue::None, "", "this text and exit", "Print the usage and exit."},
         SetFlag<&DesktopOptions::help>},
    Rule{{"--version", "", OptionValue::None, "", "the version and exit", "Print the version and exit."},
         SetFlag<&DesktopOptions::version>},
};

// Shared by both systems. It ends with an empty line and each tail begins with one, which sets the
// option lines off between them in DesktopUsage.
constexpr std::string_view kUsageHead =
    "usage: intro [options]\n"
    "Plays the intro in a window. Escape starts its end; the end screen is then\n"
    "left in the terminal the intro was started from or, started from a menu\n"
    "or a file manager, shown in the window as the PC's text mode showed it.\n"
    "\n";

#ifdef _WIN32
// Windows: a console instead of a POSIX terminal, console events instead of
// signals, no terminal play, doors or X screensavers.
constexpr bool kPosixOptions = false;
// The statuses follow from main's sum of 128 and the signal: SIGINT is 2 and gives 130, SIGTERM is
// 15 and gives 143. SIGHUP and SIGQUIT are missing because main does not list them as stop signals
// on Windows.
constexpr std::string_view kUsageTail =
    "\n"
    "Keys: Escape leaves the intro; Alt+Enter switches between the window and\n"
    "the full screen. No other key reaches the intro. Ctrl+C or Ctrl+Break in\n"
    "the console it was started from ends it as an interrupt.\n"
    "\n"
    "Exit status: 0 done or window closed; 1 no display could be opened (or it\n"
    "gave no answer within 5 s), the display was lost while the intro played,\n"
    "or the end screen could not be written; 2 bad options; 130 ended by\n"
    "Ctrl+C or Ctrl+Break, 143 by closing the console (or logging off or\n"
    "shutting down); 203 no memory for the frame.\n";
#else
constexpr bool kPosixOptions = true;
// kExitStatuses below tells the same statuses in the manual's words. The two are written by hand,
// so a changed status has to be changed in both, and in main.
constexpr std::string_view kUsageTail =
    "\n"
    "Keys: Escape leaves the intro; Alt+Enter switches between the window and\n"
    "the full screen. No other key reaches the intro. In a terminal, Ctrl+C\n"
    "ends it as SIGINT does.\n"
    "\n"
    "Exit status: 0 done or window closed; 1 no display could be opened (or it\n"
    "gave no answer within 5 s), the display was lost while the intro played,\n"
    "or the end screen (in a terminal, also the picture) could not be written;\n"
    "2 bad options, or a DOOR32.SYS file that names no usable connection;\n"
    "128 + the signal that ended it first: 129 SIGHUP (in a terminal: the\n"
    "terminal or caller hung up), 130 SIGINT (or Ctrl+C in a terminal), 131\n"
    "SIGQUIT, 143 SIGTERM; 203 no memory for the frame. As a screensaver the\n"
    "intro takes no keys, writes no end screen and ends with 0 on SIGTERM or\n"
    "when its window goes, with 1 when the window it is given does not exist.\n";
#endif

// The statuses as the manual lists them, on a POSIX system.
constexpr ExitStatusText kExitStatuses[] = {
    {kExitOk, "Done, or the window was closed."},
    {kExitFailed,
     "No display could be opened, or none answered within 5 seconds (one line with the reason, nothing on "
     "standard output); the display was lost while the intro played (the end screen and one line); the end "
     "screen, the picture inside a terminal, the usage or the version could not be written (one line); or, as a "
     "screensaver, its window does not exist or is input-only (one line)."},
    {kExitBadOptions, "Bad options, or a DOOR32.SYS file that names no usable connection."},
    {kExitSignalBase + 1,
     "Ended by SIGHUP; in a terminal: the terminal or the caller hung up; in a door also a caller who took no "
     "output for 30 seconds, hung up on (one line)."},
    {kExitSignalBase + 2, "Ended by SIGINT, or Ctrl+C in a terminal."},
    {kExitSignalBase + 3, "Ended by SIGQUIT, or Ctrl+\\ in the terminal."},
    {kExitSignalBase + 15, "Ended by SIGTERM (0 as a screensaver)."},
    {kExitNoFrameBuffer, "No memory for the frame."},
};

// The help starts at column 22, and 22 + kHelpWidth's 55 gives the 77 columns of the usage; move
// one and the other must follow.
constexpr UsageLayout kLayout{.helpColumn = 22, .showsAliases = true, .withPosixOnly = kPosixOptions};
constexpr CommandLineSyntax kSyntax{.valueAfterEquals = true, .operands = Operands::Refused};

}  // namespace

// Hands out the whole table without kLayout, so the options left out of the Windows usage are in
// it on every system.
ProgramFace DesktopFace() { return {OptionTexts(std::span<const Rule>(kRules)), kExitStatuses}; }

// The pair is window first, then terminal. With auto and output sent to a file,
// standardOutputIsTerminal is false and the result is {true, false}: the window alone. Window sets
// both, and main shows the window's screen before it writes to standard output. Terminal writes
// there even when it is a pipe or a file.
EndScreenTargets EndScreenTargetsFor(EndScreenPlace place, bool standardOutputIsTerminal) {
    switch (place) {
        case EndScreenPlace::Auto: return {!standardOutputIsTerminal, standardOutputIsTerminal};
        case EndScreenPlace::Terminal: return {false, true};
        case EndScreenPlace::Window: return {true, true};
        case EndScreenPlace::None: break;
    }
    // Reached for None: both flags are false, the same value main uses for a screensaver.
    return {};
}

// The result holds either the options or a message, never both, and main looks for the message
// first. The checks on combinations wait until all arguments are read, so the order in which the
// options were given does not matter.
std::variant<DesktopOptions, std::string> ParseDesktopOptions(std::span<const std::string_view> args) {
    DesktopOptions o;
    if (std::string error = ParseCommandLine(std::span<const Rule>(kRules), kSyntax, args, o); !error.empty()) {
        return error;
    }
    if (o.root && o.windowId) return std::string("--root and --window-id name two different windows");
    // Also catches --root with --door or --door32, since both set terminal. ApplyScreensaverWindow
    // relies on this: after it, terminal play never comes with a window id from the command line.
    if (o.terminal && (o.root || o.windowId)) return std::string("a screensaver plays in a window, not in a terminal");
    return o;
}

// Main calls this after it has answered --help and --version, so a bad value in the variable
// cannot keep those from working. On an error the options are left unchanged.
std::string ApplyScreensaverWindow(DesktopOptions& options, const char* xscreensaverWindow) {
    // Playing inside a terminal, asked for on the command line, is not
    // a hack's run: the variable may be left over in a shell.
    const bool inTerminal = options.terminal || options.door || !options.door32File.empty();
    // A window id from the command line wins over the variable, and a null pointer means the
    // variable is not set. --root does not stop the variable from being read: with both, root and
    // windowId are set together, a pair that ParseDesktopOptions refuses only when both come from
    // the command line.
    if (!options.windowId && !inTerminal && xscreensaverWindow != nullptr) {
        const auto id = ParseWholeNumber(xscreensaverWindow);
        if (!id || *id == 0 || *id > kLargestWindowId) {
            return "XSCREENSAVER_WINDOW holds no window id: '" + std::string(xscreensaverWindow) + "'";
        }
        options.windowId = id;
    }
    // Has to come after the variable was read: a run that only XSCREENSAVER_WINDOW makes a
    // screensaver has no windowId before that. For play in a terminal the result is false, as
    // neither field can be set then.
    options.screensaver = options.root || options.windowId.has_value();
    return {};
}

// Serves --help on standard output and, after the error line, bad options on standard error.
std::string DesktopUsage() {
    return std::string(kUsageHead) + OptionLines(OptionTexts(std::span<const Rule>(kRules)), kLayout) +
           std::string(kUsageTail);
}

// Main writes this text as it stands and adds no line end.
std::string DesktopVersion() { return VersionText("intro"); }

}  // namespace intro
