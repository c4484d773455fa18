// The desktop program's command line: a plain record of what was asked and
// one table of the options that fill it. An option is added with a field
// here and a row in the table in options.cpp; the usage text is made from
// the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/desktop/frame_scaler.h"
#include "platform/host/option_table.h"
#include "platform/terminal/picture_mode.h"
#include "records/exit_status.h"

namespace intro {

// The largest X window id: the top three bits of an X resource id are 0,
// so a larger value would be cut down to another window's id.
inline constexpr std::uint64_t kLargestWindowId = 0x1FFFFFFF;

// Where the end screen goes once the intro has ended.
enum class EndScreenPlace {
    Auto,      // standard output when it is a terminal, else the window
    Terminal,  // standard output
    Window,    // the window, in the text mode, then standard output
    None,
};

struct EndScreenTargets {
    bool window = false;    // shown in the window until a key, a click or the close button
    bool terminal = false;  // written to standard output
};

// What --end-screen asks for, given whether standard output is a terminal.
EndScreenTargets EndScreenTargetsFor(EndScreenPlace place, bool standardOutputIsTerminal);

struct DesktopOptions {
    std::optional<std::uint64_t> seed;  // unset: the time of day
    bool fullscreen = false;
    PictureShape shape;
    // Presents in step with the monitor's refresh; off presents at once.
    bool vsync = true;
    // Screensaver: draw into the root window or into the window with this
    // id, made by someone else (see ApplyScreensaverWindow).
    bool root = false;
    std::optional<std::uint64_t> windowId;
    bool screensaver = false;
    // Inside a terminal instead of a window (platform/terminal): the local
    // one, or a caller's as a door of a board.
    bool terminal = false;
    std::optional<PictureMode> pictureMode;  // forced; unset: what the terminal answers for
    bool door = false;                       // the caller on standard input and output
    std::string door32File;                  // the caller named by a DOOR32.SYS file
    std::int64_t bitsPerSecond = 0;          // the output's cap; 0: none
    bool stats = false;                      // a line on stderr about the picture at the end
    EndScreenPlace endScreen = EndScreenPlace::Auto;
    bool help = false;
    bool version = false;
};

// intro's options and exit statuses (on this system), for the usage, the
// manual and the docs.
ProgramFace DesktopFace();

// The options, or the one-line reason they are wrong. Of two options that
// contradict each other the later wins (--fullscreen, --window), except
// where both cannot be meant (--root with --window-id).
std::variant<DesktopOptions, std::string> ParseDesktopOptions(std::span<const std::string_view> args);

// Whether the intro runs as a screensaver, and into which window: that of
// --window-id; else the one XScreenSaver names for its hacks in
// $XSCREENSAVER_WINDOW (`xscreensaverWindow`, null when unset); else, with
// --root, the root window (windowId stays unset, the root is found once
// the display is open). $XSCREENSAVER_WINDOW is not looked at when the
// command line asks to play inside a terminal (--terminal, --door,
// --door32). Sets options.screensaver and options.windowId; returns the
// reason when $XSCREENSAVER_WINDOW holds no window id, else an empty string.
std::string ApplyScreensaverWindow(DesktopOptions& options, const char* xscreensaverWindow);

// The text of --help: the options, the keys, the exit statuses.
std::string DesktopUsage();

// "intro VERSION\n", the text of --version.
std::string DesktopVersion();

}  // namespace intro
