// The desktop intro's host on POSIX systems: job control, the controlling
// terminal through termios, write(2), the kernel's render nodes.
#include "platform/host/host.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace intro::host {
namespace {

// Suspension and continuation are held back (blocked) and taken up between
// frames, where the terminal can be given back and taken again safely.
sigset_t JobControlSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTSTP);
    sigaddset(&signals, SIGCONT);
    return signals;
}

// The settings to put back should the process die of a signal while it
// holds the terminal, for the handler to read.
struct HeldForSignals {
    volatile sig_atomic_t held = 0;
    int fd = -1;
    termios settings{};
};
HeldForSignals heldForSignals;

// Signals whose default action ends the process and that a handler may
// catch, but for those a fault in the program raises (a sanitizer's, or the
// core dump's, to deal with) and the stop signals, which have handlers of
// their own. SIGPIPE is ignored.
constexpr int kFatalSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
                                 SIGSTKFLT,
#endif
#ifdef SIGPWR
                                 SIGPWR,
#endif
};

// The terminal given back, the process ends by the signal's own action, so
// that its status is the signal's.
extern "C" void GiveBackAndDie(int signal) {
    if (heldForSignals.held) tcsetattr(heldForSignals.fd, TCSANOW, &heldForSignals.settings);
    raise(signal);  // the handler was reset and the signal is not held back (SA_RESETHAND, SA_NODEFER)
}

void InstallFatalHandlers() {
    struct sigaction action {};
    action.sa_handler = GiveBackAndDie;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) {
        struct sigaction found {};
        // One ignored or handled already stays so.
        if (sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_DFL) sigaction(signal, &action, nullptr);
    }
}

// Whether this process runs in the foreground of the terminal fd; only
// then may it change the terminal's settings without being stopped.
bool InForeground(int fd) { return fd >= 0 && tcgetpgrp(fd) == getpgrp(); }

int SetAttributes(int fd, int when, const termios& settings) {
    int result;
    do result = tcsetattr(fd, when, &settings);
    while (result != 0 && errno == EINTR);
    return result;
}

// Puts back the first settings found (TCSAFLUSH discards the input still
// pending before it applies them), or only discards that input.
void RestoreSettings(const StartingTerminal& terminal) {
    if (!InForeground(terminal.fd)) return;
    if (terminal.held) SetAttributes(terminal.fd, TCSAFLUSH, terminal.settings);
    else tcflush(terminal.fd, TCIFLUSH);
}

// Stops the process as an unheld SIGTSTP would, until it is continued.
void SuspendUntilContinued() {
    sigset_t suspend;
    sigemptyset(&suspend);
    sigaddset(&suspend, SIGTSTP);
    raise(SIGTSTP);  // pending, as it is blocked: delivered once unblocked
    pthread_sigmask(SIG_UNBLOCK, &suspend, nullptr);
    pthread_sigmask(SIG_BLOCK, &suspend, nullptr);
}


// Holds suspension back again, opens the controlling terminal when it is
// not yet, keeps its settings the first time, and applies them changed by
// change unless they are so already.
template <typename Change>
void HoldTerminal(StartingTerminal& terminal, Change change) {
    const sigset_t jobControl = JobControlSignals();
    pthread_sigmask(SIG_BLOCK, &jobControl, nullptr);
    if (terminal.fd < 0) terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    // In the background a picture would be drawn over the shell and the
    // terminal's answers left in its input. Setting the terminal from there
    // stops the process (SIGTTOU) until it is continued in the foreground.
    if (terminal.playedInside && terminal.fd >= 0 && !InForeground(terminal.fd) &&
        tcgetattr(terminal.fd, &settings) == 0) {
        SetAttributes(terminal.fd, TCSANOW, settings);
    }
    if (!InForeground(terminal.fd) || tcgetattr(terminal.fd, &settings) != 0) return;
    if (!terminal.held) {
        terminal.settings = settings;
        terminal.held = true;
        heldForSignals.held = 0;
        heldForSignals.fd = terminal.fd;
        heldForSignals.settings = settings;
        heldForSignals.held = 1;
        InstallFatalHandlers();
    }
    termios changed = settings;
    change(changed);
    if (std::memcmp(&changed, &settings, sizeof settings) != 0) SetAttributes(terminal.fd, TCSANOW, changed);
}

}  // namespace

void PrepareForRun() {
    const sigset_t jobControl = JobControlSignals();
    pthread_sigmask(SIG_BLOCK, &jobControl, nullptr);
}

void TakeTerminal(StartingTerminal& terminal) {
    HoldTerminal(terminal, [](termios& s) { s.c_lflag &= ~static_cast<tcflag_t>(ECHO); });
}

void TakeTerminalRaw(StartingTerminal& terminal) {
    terminal.raw = true;
    HoldTerminal(terminal, [](termios& s) {
        s.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        s.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
        s.c_cc[VMIN] = 1;
        s.c_cc[VTIME] = 0;
    });
}

void GiveBackTerminal(StartingTerminal& terminal) {
    if (terminal.fd < 0) terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    heldForSignals.held = 0;
    RestoreSettings(terminal);
    if (terminal.fd >= 0) close(terminal.fd);
    terminal.fd = -1;
    terminal.held = false;
    terminal.raw = false;
    // Without the terminal to give back, suspension is the default again.
    const sigset_t jobControl = JobControlSignals();
    pthread_sigmask(SIG_UNBLOCK, &jobControl, nullptr);
}

bool SuspendRequested() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP) == 1;
}

bool FollowJobControl(StartingTerminal& terminal) {
    const sigset_t jobControl = JobControlSignals();
    const timespec now{};
    bool continued = false;
    for (int signal; (signal = sigtimedwait(&jobControl, nullptr, &now)) > 0;) {
        if (signal == SIGTSTP) {
            RestoreSettings(terminal);
            SuspendUntilContinued();
        }
        continued = true;
    }
    if (continued) {
        if (terminal.raw) TakeTerminalRaw(terminal);
        else TakeTerminal(terminal);
    }
    return continued;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

// A terminal is never made for the program alone.
void HideOwnConsole() {}

std::string WriteStandardOutput(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return std::strerror(written < 0 ? errno : EIO);
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

bool GraphicsProcessorReachable() {
#ifdef __linux__
    // A system without a graphics processor has no render node, and one the
    // process may not open is of no use to it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
        const int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    return false;
#else
    return true;  // no cheap way to tell: the check of the renderer decides
#endif
}

}  // namespace intro::host
