#include "platform/desktop/options.h"

#include <algorithm>
#include <array>
#include <utility>

#include "records/seed_text.h"
#include "platform/host/program_text.h"
#include "platform/terminal/picture_modes.h"

namespace intro {
namespace {

std::string SetSeed(DesktopOptions& o, std::string_view value) {
    const auto seed = ParseWholeNumber(value);
    if (!seed) return BadSeedMessage(value);
    o.seed = seed;
    return {};
}

std::string SetWindowId(DesktopOptions& o, std::string_view value) {
    const auto id = ParseWholeNumber(value);
    if (!id || *id == 0 || *id > kLargestWindowId) {
        return "--window-id takes an X window id, not '" + std::string(value) + "'";
    }
    o.windowId = id;
    return {};
}

std::string SetFit(DesktopOptions& o, std::string_view value) {
    if (value == "aspect") o.shape.fit = FitMode::Aspect;
    else if (value == "integer") o.shape.fit = FitMode::Integer;
    else if (value == "fill") o.shape.fit = FitMode::Fill;
    else return "--fit takes aspect, integer or fill, not '" + std::string(value) + "'";
    return {};
}

std::string SetVsync(DesktopOptions& o, std::string_view value) {
    if (value != "on" && value != "off") return "--vsync takes on or off, not '" + std::string(value) + "'";
    o.vsync = value == "on";
    return {};
}

std::string SetTerminal(DesktopOptions& o, std::string_view value) {
    o.terminal = true;
    if (value.empty()) return {};
    o.pictureMode = PictureModeNamed(value);
    if (!o.pictureMode) {
        return "--terminal takes " + std::string(kPictureModeList.View()) + ", not '" + std::string(value) + "'";
    }
    return {};
}

std::string SetBitsPerSecond(DesktopOptions& o, std::string_view value) {
    const auto bps = ParseWholeNumber(value);
    if (!bps || *bps < 300 || *bps > 1'000'000'000) {
        return "--bps takes a whole number of bits a second from 300 to 1000000000, not '" + std::string(value) + "'";
    }
    o.bitsPerSecond = static_cast<std::int64_t>(*bps);
    return {};
}

std::string SetEndScreen(DesktopOptions& o, std::string_view value) {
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

constexpr std::string_view kTerminalHelpHead =
    "play inside this terminal, not in a window (the default when no display opens and stdin and stdout are a "
    "terminal); MODE: ";
constexpr std::string_view kTerminalHelpTail = ", by default the best the terminal answers for";
constexpr auto kTerminalHelp = WrappedText<kTerminalHelpHead.size() + kPictureModeListSize + kTerminalHelpTail.size()>(
    {kTerminalHelpHead, kPictureModeList.View(), kTerminalHelpTail}, kHelpWidth);

constexpr std::array kRules{
    OptionRule{"--fullscreen", "", OptionValue::None, "", "fill the screen (Alt+Enter switches back)",
               [](DesktopOptions& o, std::string_view) { o.fullscreen = true; return std::string(); }},
    OptionRule{"--window", "", OptionValue::None, "", "play in a window (the default)",
               [](DesktopOptions& o, std::string_view) { o.fullscreen = false; return std::string(); }},
    OptionRule{"--fit", "", OptionValue::Required, "MODE",
               "how the picture fills the window: aspect (the default),\n"
               "as large as fits in the screen's 4:3 shape, black bars\n"
               "beside or above it; integer, the largest whole multiple\n"
               "of 320x240 (of 320x200 with --square-pixels), black\n"
               "around; fill, the whole window, stretched",
               SetFit},
    OptionRule{"--square-pixels", "", OptionValue::None, "",
               "square pixels: the frame 320x200 (16:10) instead of 4:3",
               [](DesktopOptions& o, std::string_view) { o.shape.squarePixels = true; return std::string(); }},
    OptionRule{"--vsync", "", OptionValue::Required, "on|off",
               "on (the default): no tearing, each refresh of the monitor\n"
               "shows the newest frame; off: each frame is shown at once",
               SetVsync},
    OptionRule{"--seed", "", OptionValue::Required, "N",
               "seed the random source with N instead of the time of day,\n"
               "as intro-record --seed does, to compare the two: 0 to\n"
               "18446744073709551615, decimal or hexadecimal after 0x",
               SetSeed},
    OptionRule{"--terminal", "", OptionValue::Optional, "MODE", kTerminalHelp.View(), SetTerminal, true},
    OptionRule{"--door", "", OptionValue::None, "",
               "play to a board's caller on stdin and stdout (a door)",
               [](DesktopOptions& o, std::string_view) { o.terminal = o.door = true; return std::string(); },
               true},
    OptionRule{"--door32", "", OptionValue::Required, "FILE",
               "play to the caller a DOOR32.SYS drop file names",
               [](DesktopOptions& o, std::string_view v) { o.terminal = true; o.door32File = v; return std::string(); },
               true},
    OptionRule{"--bps", "", OptionValue::Required, "N",
               "in a terminal, send at most N bits a second", SetBitsPerSecond, true},
    OptionRule{"--stats", "", OptionValue::None, "",
               "in a terminal, one line on stderr at the end: the\n"
               "mode, frames sent and skipped, the terminal's lag",
               [](DesktopOptions& o, std::string_view) { o.stats = true; return std::string(); }, true},
    OptionRule{"--end-screen", "", OptionValue::Required, "WHERE",
               "where the end screen goes: auto (the default) to the\n"
               "terminal when standard output is one, else to the window;\n"
               "terminal; window (until a key, a click or the close\n"
               "button), then the terminal; or none",
               SetEndScreen},
    OptionRule{"--root", "-root", OptionValue::None, "",
               "as a screensaver: play without end on the root window, or\n"
               "in XScreenSaver's window ($XSCREENSAVER_WINDOW)",
               [](DesktopOptions& o, std::string_view) { o.root = true; return std::string(); }, true},
    OptionRule{"--window-id", "-window-id", OptionValue::Required, "ID",
               "as a screensaver: play without end in the X window ID\n"
               "(decimal or 0x hexadecimal), made by another program",
               SetWindowId, true},
    OptionRule{"--help", "-h", OptionValue::None, "", "this text and exit",
               [](DesktopOptions& o, std::string_view) { o.help = true; return std::string(); }},
    OptionRule{"--version", "", OptionValue::None, "", "the version and exit",
               [](DesktopOptions& o, std::string_view) { o.version = true; return std::string(); }},
};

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

constexpr std::size_t kHelpColumn = 22;

const OptionRule* FindRule(std::string_view name) {
    const auto rule = std::find_if(kRules.begin(), kRules.end(), [name](const OptionRule& r) {
        return r.name == name || (!r.alias.empty() && r.alias == name);
    });
    return rule == kRules.end() ? nullptr : &*rule;
}

}  // namespace

std::span<const OptionRule> DesktopOptionRules() { return kRules; }

EndScreenTargets EndScreenTargetsFor(EndScreenPlace place, bool standardOutputIsTerminal) {
    switch (place) {
        case EndScreenPlace::Auto: return {!standardOutputIsTerminal, standardOutputIsTerminal};
        case EndScreenPlace::Terminal: return {false, true};
        case EndScreenPlace::Window: return {true, true};
        case EndScreenPlace::None: break;
    }
    return {};
}

std::variant<DesktopOptions, std::string> ParseDesktopOptions(std::span<const std::string_view> args) {
    DesktopOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string_view::npos;
        const std::string_view name = arg.substr(0, equals);
        const OptionRule* rule = FindRule(name);
        if (rule == nullptr) {
            if (arg.empty() || arg[0] != '-') return "unexpected argument '" + std::string(arg) + "'";
            return "unknown option " + std::string(name);
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (rule->value == OptionValue::None) return std::string(rule->name) + " takes no value";
            value = arg.substr(equals + 1);
            if (value.empty()) return std::string(rule->name) + " needs a value after '='";
        } else if (rule->value == OptionValue::Required) {
            if (i + 1 >= args.size()) return std::string(rule->name) + " needs a value";
            value = args[++i];
        }
        if (std::string error = rule->apply(o, value); !error.empty()) return error;
    }
    if (o.root && o.windowId) return std::string("--root and --window-id name two different windows");
    if (o.terminal && (o.root || o.windowId)) return std::string("a screensaver plays in a window, not in a terminal");
    return o;
}

std::string ApplyScreensaverWindow(DesktopOptions& options, const char* xscreensaverWindow) {
    // Playing inside a terminal, asked for on the command line, is not
    // a hack's run: the variable may be left over in a shell.
    const bool inTerminal = options.terminal || options.door || !options.door32File.empty();
    if (!options.windowId && !inTerminal && xscreensaverWindow != nullptr) {
        const auto id = ParseWholeNumber(xscreensaverWindow);
        if (!id || *id == 0 || *id > kLargestWindowId) {
            return "XSCREENSAVER_WINDOW holds no window id: '" + std::string(xscreensaverWindow) + "'";
        }
        options.windowId = id;
    }
    options.screensaver = options.root || options.windowId.has_value();
    return {};
}

std::string DesktopUsage() {
    std::string usage(kUsageHead);
    for (const OptionRule& rule : kRules) {
        if (rule.posixOnly && !kPosixOptions) continue;
        std::string left = "  " + std::string(rule.name);
        if (!rule.alias.empty()) left += ", " + std::string(rule.alias);
        if (rule.value == OptionValue::Required) left += " " + std::string(rule.valueName);
        if (rule.value == OptionValue::Optional) left += "[=" + std::string(rule.valueName) + "]";
        std::string_view help = rule.help;
        bool first = true;
        while (!help.empty() || first) {
            const std::size_t newline = help.find('\n');
            const std::string_view line = help.substr(0, newline);
            if (!first) left.clear();
            if (left.size() + 1 > kHelpColumn) {
                usage += left + "\n";
                left.clear();
            }
            left.resize(kHelpColumn, ' ');
            usage += left + std::string(line) + "\n";
            help = newline == std::string_view::npos ? std::string_view() : help.substr(newline + 1);
            first = false;
        }
    }
    usage += kUsageTail;
    return usage;
}

std::string DesktopVersion() { return VersionText("intro"); }

}  // namespace intro
