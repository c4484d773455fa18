// intro: plays the intro in a window and leaves its end screen in the
// terminal it was started from. The options and exit statuses are in
// options.cpp's usage text.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "driver/intro.h"
#include "endscreen/terminal_text.h"
#include "platform/desktop/options.h"
#include "platform/desktop/sdl_platform.h"

namespace {

// The signal that asked the run to end, 0 while none has. The handler sets
// it and nothing else; the frame loop ends the run after the current frame.
std::atomic<int> stopSignal{0};

extern "C" void RequestStop(int signal) { stopSignal.store(signal); }

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed pipe on stdout is reported as a failed write, not a death.
    std::signal(SIGPIPE, SIG_IGN);
}

// SDL's own messages go to stderr: stdout carries the end screen alone.
extern "C" void LogToStderr(void*, int, SDL_LogPriority, const char* message) {
    std::fprintf(stderr, "intro: %s\n", message);
}

bool WriteAll(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = intro::ParseDesktopOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "intro: %s\n%s", error->c_str(), intro::DesktopUsage().c_str());
        return intro::kExitBadOptions;
    }
    const auto& options = std::get<intro::DesktopOptions>(parsed);
    if (options.help || options.version) {
        const std::string text = options.help ? intro::DesktopUsage() : std::string(intro::DesktopVersion()) + "\n";
        return WriteAll(text) ? 0 : 1;
    }

    SDL_LogSetOutputFunction(LogToStderr, nullptr);
    InstallStopHandlers();

    intro::SdlPlatform platform(stopSignal, options);
    const int status = intro::RunIntro(platform);
    if (status == intro::kExitNoDisplay) {
        std::fprintf(stderr, "intro: cannot open a display: %s\n", platform.DisplayError().c_str());
        return status;
    }
    if (status == intro::kExitNoFrameBuffer) {
        std::fprintf(stderr, "intro: cannot get memory for the frame\n");
        return status;
    }

    const auto colours = intro::ColoursFromEnvironment(std::getenv("NO_COLOR"), std::getenv("COLORTERM"));
    if (!WriteAll(intro::TerminalText(platform.TextPageCells(), 0, platform.CursorRow(), colours))) {
        std::fprintf(stderr, "intro: cannot write the end screen: %s\n", std::strerror(errno));
        return 1;
    }
    const int signal = stopSignal.load();
    return signal != 0 ? 128 + signal : status;
}
