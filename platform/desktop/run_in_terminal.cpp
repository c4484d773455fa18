#include "platform/desktop/run_in_terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "driver/intro.h"
#include "endscreen/terminal_text.h"
#include "platform/host/host.h"
#include "platform/terminal/door32.h"
#include "platform/terminal/terminal_platform.h"

namespace intro {
namespace {

using Clock = std::chrono::steady_clock;

// How long the end of the output may take to go out while the other end
// takes none of it, before the caller is taken to be gone.
constexpr auto kDrainStall = std::chrono::seconds(5);
// How long leaving the picture may take after a hang-up, when the terminal
// may well be gone.
constexpr auto kLeaveAfterHangUp = std::chrono::milliseconds(100);
// How long the answers still on their way may take to arrive at the end.
constexpr auto kLateAnswers = std::chrono::milliseconds(300);
// The picture or the end screen could not be written.
constexpr int kExitNoOutput = 1;

struct Descriptors {
    int in = STDIN_FILENO;
    int out = STDOUT_FILENO;
    bool local = true;
    bool telnet = false;
};

// The descriptors' file status flags, put back when the run ends: the
// connection makes them non-blocking, and a terminal's are shared with the
// shell that started the intro.
struct SavedFlags {
    int in = -1, out = -1, inFlags = -1, outFlags = -1;
};

SavedFlags SaveFlags(const Descriptors& d) {
    return {d.in, d.out, fcntl(d.in, F_GETFL), fcntl(d.out, F_GETFL)};
}

void RestoreFlags(const SavedFlags& s) {
    if (s.inFlags >= 0) fcntl(s.in, F_SETFL, s.inFlags);
    if (s.outFlags >= 0) fcntl(s.out, F_SETFL, s.outFlags);
}

// The run's own flags again after a stop: writes must never block the frame
// loop, and the shell that had the terminal meanwhile may have made it
// blocking.
void RetakeFlags(const SavedFlags& s) {
    if (s.inFlags >= 0) fcntl(s.in, F_SETFL, s.inFlags | O_NONBLOCK);
    if (s.outFlags >= 0) fcntl(s.out, F_SETFL, s.outFlags | O_NONBLOCK);
}

TerminalSize DriverSize(int fd) {
    winsize w{};
    if (ioctl(fd, TIOCGWINSZ, &w) != 0) return {};
    return {w.ws_col, w.ws_row, w.ws_xpixel, w.ws_ypixel};
}

// Sends what is still queued, giving up once the other end has taken
// nothing for a while.
void Drain(Connection& c) {
    std::string ignored;
    auto lastProgress = Clock::now();
    std::uint64_t written = c.totalWritten;
    while (!Drained(c) && !c.outputFailed && Clock::now() - lastProgress < kDrainStall) {
        ignored.clear();
        Exchange(c, Clock::now() + std::chrono::milliseconds(50), ignored);
        if (c.totalWritten != written) {
            written = c.totalWritten;
            lastProgress = Clock::now();
        }
    }
}

// Frames a second are counted over the time the frames were presented in,
// 70 a second, so that detection and the end screen do not count.
void ReportStats(const TerminalPlatform& p) {
    const PicturePacing& s = p.Pacing();
    const double seconds = static_cast<double>(s.framesPresented) / 70.0;
    // Frames shown: sent, or already on the screen.
    const double fps = seconds > 0 ? static_cast<double>(s.framesSent + s.framesUnchanged) / seconds : 0;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const double meanLag = s.answers > 0 ? ms(s.totalLag) / static_cast<double>(s.answers) : 0;
    std::fprintf(stderr,
                 "intro: %s: %llu frames presented, %llu sent, %llu unchanged, %llu skipped, %.1f frames a second shown; "
                 "lag %.1f ms mean, "
                 "%.1f ms worst (%llu answered)\n",
                 std::string(PictureModeName(p.Mode())).c_str(), static_cast<unsigned long long>(s.framesPresented),
                 static_cast<unsigned long long>(s.framesSent), static_cast<unsigned long long>(s.framesUnchanged),
                 static_cast<unsigned long long>(s.framesSkipped), fps, meanLag, ms(s.worstLag),
                 static_cast<unsigned long long>(s.answers));
}

}  // namespace

bool StartedFromTerminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

int RunInTerminal(const DesktopOptions& options, const std::atomic<int>& stopSignal) {
    Descriptors d;
    if (!options.door32File.empty()) {
        const auto parsed = ReadDoor32(options.door32File);
        if (const auto* error = std::get_if<std::string>(&parsed)) {
            std::fprintf(stderr, "intro: %s\n", error->c_str());
            return kExitBadOptions;
        }
        const auto& door = std::get<DoorConnection>(parsed);
        if (door.kind == DoorConnection::Kind::Serial) {
            std::fprintf(stderr, "intro: %s: serial connections are not supported, only telnet (2) and local (0)\n",
                         options.door32File.c_str());
            return kExitBadOptions;
        }
        if (door.kind == DoorConnection::Kind::Telnet) {
            if (fcntl(door.handle, F_GETFD) < 0) {
                std::fprintf(stderr, "intro: %s: connection handle %d is not open\n", options.door32File.c_str(),
                             door.handle);
                return kExitBadOptions;
            }
            d = {door.handle, door.handle, false, true};
        }
    } else if (options.door) {
        d.local = false;
    }

    host::StartingTerminal terminal;
    terminal.playedInside = d.local;
    // Keys come from standard input. When that is not the terminal (the
    // intro started with < /dev/null, or at the end of a pipe), raw mode
    // would leave Ctrl+C and Ctrl+Z typed there unread and the run without
    // a way out; only the echo is turned off, and they stay signals.
    if (d.local && isatty(d.in)) host::TakeTerminalRaw(terminal);
    else if (d.local) host::TakeTerminal(terminal);
    const SavedFlags flags = SaveFlags(d);
    Connection connection = OpenConnection(d.in, d.out, {d.telnet, !d.local, options.bitsPerSecond});

    TerminalSettings settings;
    settings.mode = options.pictureMode;
    settings.door = !d.local;
    settings.sendEndScreen = options.endScreen != EndScreenPlace::None;
    settings.localColours = ColoursFromEnvironment(std::getenv("NO_COLOR"), std::getenv("COLORTERM"));
    settings.environment = {!d.local, std::getenv("COLORTERM"), std::getenv("TERM")};
    if (d.local) {
        const int fd = d.out;
        settings.driverSize = [fd] { return DriverSize(fd); };
        settings.suspendRequested = [] { return host::SuspendRequested(); };
        // While stopped the terminal is the shell's, with the flags it had.
        settings.followJobControl = [&terminal, &flags] {
            const bool suspending = host::SuspendRequested();
            if (suspending) RestoreFlags(flags);
            const bool continued = host::FollowJobControl(terminal);
            if (suspending || continued) RetakeFlags(flags);
            return continued;
        };
    }
    TerminalPlatform platform(connection, settings, stopSignal);
    const int status = RunIntro(platform, options.seed);

    const auto giveBack = [&] {
        RestoreFlags(flags);
        host::GiveBackTerminal(terminal);
    };
    if (platform.HungUp()) {
        // Nobody may be there to read anything more; but a SIGHUP sent by
        // hand leaves the terminal there, which must not be left in the
        // picture's alternate screen, without a cursor and wrapping.
        if (d.local) platform.LeavePictureAfterHangUp(kLeaveAfterHangUp);
        giveBack();
        if (connection.outputFailed && !OtherEndGone(connection)) {
            std::fprintf(stderr, "intro: cannot write the picture: %s\n", std::strerror(connection.outputError));
            return kExitNoOutput;
        }
        return 128 + SIGHUP;
    }
    // Shut-down has queued the end screen, when asked for.
    Drain(connection);
    const bool written = Drained(connection) && !connection.outputFailed;
    if (written) platform.AwaitOutstandingAnswers(kLateAnswers);
    giveBack();
    if (options.stats) ReportStats(platform);
    if (status == kExitNoFrameBuffer) {
        std::fprintf(stderr, "intro: cannot get memory for the frame\n");
        return status;
    }
    if (!written) {
        std::fprintf(stderr, "intro: cannot write the end screen: the terminal takes no more output\n");
        return kExitNoOutput;
    }
    const int signal = platform.StopSignal();
    return signal != 0 ? 128 + signal : status;
}

}  // namespace intro
