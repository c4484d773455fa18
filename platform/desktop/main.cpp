// intro: plays the intro in a window and leaves its end screen in the
// terminal it was started from, or shows it in the window when standard
// output is no terminal (--end-screen). The options are in options.cpp's
// usage text.
//
// Every way out of a run in a window, the terminal always given back as it
// was (way out: exit status, standard output, standard error):
//   Escape, the close button: 0, the end screen, nothing. With the end
//     screen in the window, Escape leads to it and a key, a click or the
//     close button there ends the program: 0, nothing (the end screen with
//     --end-screen window), nothing.
//   SIGHUP, SIGINT (Ctrl+C), SIGQUIT (Ctrl+\), SIGTERM: 128 + the signal
//     (129, 130, 131, 143), the end screen, nothing. Of two, the first counts.
//   The display server gone (the X server killed): 1, the end screen,
//     "intro: lost the display: ...".
//   A signal while the display server no longer answers: after 1 s the
//     connection is cut; 128 + the signal, the end screen, "intro: the
//     display stopped answering; ...".
//   No display, or one that does not answer within 5 s: 1, nothing,
//     "intro: cannot open a display: ...".
//   A signal while a display that does not answer is being opened: after
//     1 s, 128 + the signal, nothing, nothing.
//   The end screen cannot be written: 1 unless a signal or the display's
//     loss came first, "intro: cannot write the end screen: ...".
//   No memory for the frame: 203, nothing, "intro: cannot get memory ...".
//   Bad options: 2, nothing, the line and the usage.
//   A stop signal while the system is still loading the libraries, before
//     any code of the program runs (a few milliseconds after the start):
//     death by that signal (the shell's 128 + the signal), nothing,
//     nothing; nothing has been changed yet. From the program's first
//     code on, a stop signal is one like any other.
//   Any other signal whose default action ends the process (SIGUSR1,
//     SIGALRM, SIGXCPU, ...): the terminal's settings put back, then death
//     by that signal (the shell's 128 + the signal), nothing, nothing.
//   --help or --version cannot be written: 1, what was written, "intro:
//     cannot write the usage: ..." (or the version).
// As a screensaver (--root, --window-id, $XSCREENSAVER_WINDOW) nothing is
// written but the lines of failures: SIGTERM and the window destroyed by
// its owner give 0, the other signals 128 + the signal, the display lost 1,
// a window id that names no window 1 and "intro: no window ID on the
// display", an input-only window 1 and "intro: window ID is input-only,
// nothing can be drawn on it".
// Ctrl+Z suspends the intro with the terminal given back; once it is in the
// foreground again (fg), the terminal's echo is off again.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "driver/intro.h"
#include "endscreen/terminal_text.h"
#include "platform/host/host.h"
#include "platform/host/program_text.h"
#include "platform/host/stop_signals.h"
#include "platform/desktop/options.h"
#include "platform/desktop/sdl_platform.h"
#ifndef _WIN32
#include "platform/desktop/run_in_terminal.h"
#endif

namespace {

// A line of the intro's on stderr, through the programs' one writer.
void ErrorLine(const std::string& line) { intro::WriteErrorText("intro: " + line + "\n"); }

// SDL's own messages go to stderr: stdout carries the end screen alone.
extern "C" void LogToStderr(void*, int, SDL_LogPriority, const char* message) { ErrorLine(message); }


// SIGHUP and SIGQUIT ignored from the start (nohup, a background job of a
// shell without job control) stay so.
constexpr intro::host::StopSignal kStopSignals[] = {
    {SIGINT, false},
    {SIGTERM, false},
#ifndef _WIN32
    {SIGHUP, true},
    {SIGQUIT, true},
#endif
};

#ifdef __linux__
// The stop handlers as the first code of the program, before the
// initialisation of the libraries (SDL brings fifty) and of the C++
// runtime, which take milliseconds: a stop signal then is recorded like any
// other. One while the system still maps the libraries comes before any of
// the program and ends it by the signal's default action, having changed
// nothing. main installs them again, which changes nothing.
extern "C" void InstallStopHandlersFirst(int, char**, char**) { intro::host::InstallStopHandlers(kStopSignals); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const kInstallStopHandlersFirst)(int, char**, char**) =
    InstallStopHandlersFirst;
#endif

}  // namespace

int main(int argc, char** argv) {
    const intro::host::StopRequests& stops = intro::host::InstallStopHandlers(kStopSignals);
    const std::atomic<int>& stopSignal = stops.first;
    const std::vector<std::string_view> args = intro::ProgramArguments(argc, argv);
    const auto parsed = intro::ParseDesktopOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        intro::WriteErrorText("intro: " + *error + "\n" + intro::DesktopUsage());
        return intro::kExitBadOptions;
    }
    auto options = std::get<intro::DesktopOptions>(parsed);
    if (options.help || options.version) {
        const std::string text = options.help ? intro::DesktopUsage() : intro::DesktopVersion();
        const std::string failure = intro::host::WriteStandardOutput(text);
        if (failure.empty()) return 0;
        ErrorLine(std::string("cannot write the ") + (options.help ? "usage" : "version") + ": " + failure);
        return intro::kExitFailed;
    }

    if (const std::string error = intro::ApplyScreensaverWindow(options, std::getenv("XSCREENSAVER_WINDOW"));
        !error.empty()) {
        ErrorLine(error);
        return intro::kExitBadOptions;
    }
#ifdef _WIN32
    if (options.screensaver) {
        ErrorLine("--root and --window-id need an X display");
        return intro::kExitBadOptions;
    }
#endif

    SDL_LogSetOutputFunction(LogToStderr, nullptr);
    intro::host::PrepareForRun();

#ifndef _WIN32
    if (options.terminal && !options.screensaver) return intro::RunInTerminal(options, stops);
#else
    // --bps and --stats, too, are of play inside a terminal.
    if (options.terminal || options.bitsPerSecond != 0 || options.stats) {
        ErrorLine("playing inside a terminal is not supported on this system");
        return intro::kExitBadOptions;
    }
#endif

    intro::host::HideOwnConsole();
    // A screensaver leaves nothing behind.
    const intro::EndScreenTargets endScreen =
        options.screensaver ? intro::EndScreenTargets{}
                            : intro::EndScreenTargetsFor(options.endScreen, intro::host::StandardOutputIsTerminal());
    intro::SdlPlatform platform(stopSignal, options, endScreen.window);
    const int status = intro::RunIntro(platform, options.seed);
    if (status == intro::kExitFailed) {  // the display did not open
#ifndef _WIN32
        if (!options.screensaver && intro::StartedFromTerminal()) return intro::RunInTerminal(options, stops);
#endif
        char id[32];
        std::snprintf(id, sizeof id, "%#llx", static_cast<unsigned long long>(options.windowId.value_or(0)));
        if (platform.UnusableWindow() == intro::ForeignWindow::Missing) {
            ErrorLine(std::string("no window ") + id + " on the display");
        } else if (platform.UnusableWindow() == intro::ForeignWindow::InputOnlyClass) {
            ErrorLine(std::string("window ") + id + " is input-only, nothing can be drawn on it");
        } else {
            ErrorLine("cannot open a display: " + platform.DisplayError());
        }
        return status;
    }
    if (status == intro::kExitNoFrameBuffer) {
        ErrorLine("cannot get memory for the frame");
        return status;
    }

    if (endScreen.window) platform.ShowEndScreen();
    std::string failure;
    if (endScreen.terminal) {
        const auto colours = intro::ColoursFromEnvironment(std::getenv("NO_COLOR"), std::getenv("COLORTERM"));
        failure = intro::host::WriteStandardOutput(
            intro::TerminalText(platform.TextScreenShown().page, 0, platform.TextScreenShown().cursorRow, colours));
    }
    // The first of the ways out decides the status: a stop signal, or the
    // display lost before any signal.
    const auto& loss = platform.LostDisplay();
    if (loss && loss->stoppedAnswering) {
        ErrorLine("the display stopped answering; its window was left behind");
    } else if (loss) {
        ErrorLine("lost the display: the connection to it broke");
    }
    if (!failure.empty()) ErrorLine("cannot write the end screen: " + failure);
    const int signal = stopSignal.load();
    if (loss && loss->stopSignal == 0) return intro::kExitFailed;
    // SIGTERM is how a screensaver's owner ends it.
    if (signal != 0) return options.screensaver && signal == SIGTERM ? 0 : intro::kExitSignalBase + signal;
    return failure.empty() ? status : intro::kExitFailed;
}
