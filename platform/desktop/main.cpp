// intro: plays the intro in a window and leaves its end screen in the
// terminal it was started from. It takes no options; arguments are ignored.
//
// Exit status: 0 done or window closed; 1 no display could be opened, or the
// end screen could not be written; 130 ended by SIGINT, 143 by SIGTERM;
// 203 no memory for the frame.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>

#include "driver/intro.h"
#include "endscreen/terminal_text.h"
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

int main() {
    SDL_LogSetOutputFunction(LogToStderr, nullptr);
    InstallStopHandlers();

    intro::SdlPlatform platform(stopSignal);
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
