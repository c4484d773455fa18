// The desktop intro's host on POSIX systems: signals, termios, write(2).
#include "platform/desktop/host.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace intro::host {
namespace {

// The signal that asked the run to end, 0 while none has. The handler sets
// it and nothing else; the frame loop ends the run after the current frame.
std::atomic<int> stopSignal{0};

extern "C" void RecordStop(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
}

// Whether stdin is a terminal in whose foreground this process runs; only
// then may it change the terminal's settings without being stopped.
bool OwnsTerminal() {
    return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

}  // namespace

const std::atomic<int>& InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = RecordStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return stopSignal;
}

void AddTerminalStopSignals() {
    struct sigaction action {};
    action.sa_handler = RecordStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGQUIT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

namespace {

// Saves the terminal's settings and applies them changed by `change`.
template <typename Change>
void HoldTerminal(StartingTerminal& terminal, Change change) {
    termios settings{};
    if (!OwnsTerminal() || tcgetattr(STDIN_FILENO, &settings) != 0) return;
    terminal.settings = settings;
    terminal.held = true;
    change(settings);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

}  // namespace

void TakeTerminal(StartingTerminal& terminal) {
    HoldTerminal(terminal, [](termios& s) { s.c_lflag &= ~static_cast<tcflag_t>(ECHO); });
}

void TakeTerminalRaw(StartingTerminal& terminal) {
    HoldTerminal(terminal, [](termios& s) {
        s.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        s.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
        s.c_cc[VMIN] = 1;
        s.c_cc[VTIME] = 0;
    });
}

void GiveBackTerminal(StartingTerminal& terminal) {
    if (OwnsTerminal()) {
        // TCSAFLUSH discards the input still pending before it applies.
        if (terminal.held) tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal.settings);
        else tcflush(STDIN_FILENO, TCIFLUSH);
    }
    terminal.held = false;
}

std::string WriteStandardOutput(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return std::strerror(written < 0 ? errno : EIO);
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace intro::host
