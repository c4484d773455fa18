#include "platform/desktop/run_in_terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/intro.h"
#include "endscreen/terminal_text.h"
#include "platform/host/host.h"
#include "platform/terminal/door32.h"
#include "platform/terminal/idle_cutoff.h"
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

// The intro runs in its terminal's session's first process group: no shell
// with job control, which gives each command a group of its own, started it.
bool StartedWithoutJobControl(int fd) {
    const pid_t session = tcgetsid(fd);
    return session > 0 && session == getsid(0) && getpgrp() == session;
}

struct Descriptors {
    int in = STDIN_FILENO;
    int out = STDOUT_FILENO;
    bool local = true;
    bool telnet = false;
};

// A descriptor as the run uses it. A terminal's open file description is
// shared with the shell and every other program writing to it, which would
// see its flags change (a background `cat` failing with EAGAIN): the
// terminal is opened anew, non-blocking from the start, and the shared
// description is never touched. A socket is used as it is, its flags left
// alone (a BBS that passed it keeps it). A pipe or a file has no second
// description to be had that behaves the same (a pipe opened anew for
// writing fails without a reader), nor a terminal that cannot be opened
// anew: those are made non-blocking, and their flags are put back when the
// run ends and while it is stopped.
struct RunDescriptor {
    int shared = -1;       // as the run was given it
    int fd = -1;           // what the connection uses
    bool own = false;      // fd is a description of the run's own, closed at the end
    int sharedFlags = -1;  // the flags to put back; -1: not changed
};

int OpenTerminalAnew(int shared) {
    const int flags = (fcntl(shared, F_GETFL) & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // The descriptor's own link first; by name where /proc is not there.
    const int fd = open(("/proc/self/fd/" + std::to_string(shared)).c_str(), flags);
    if (fd >= 0 && isatty(fd)) return fd;
    if (fd >= 0) close(fd);
    char name[256];
    return ttyname_r(shared, name, sizeof name) == 0 ? open(name, flags) : -1;
}

RunDescriptor TakeDescriptor(int shared) {
    RunDescriptor d{shared, shared, false, -1};
    struct stat st {};
    if (fstat(shared, &st) == 0 && S_ISSOCK(st.st_mode)) return d;
    if (isatty(shared)) {
        d.fd = OpenTerminalAnew(shared);
        d.own = d.fd >= 0;
        if (d.own) return d;
        d.fd = shared;
    }
    d.sharedFlags = fcntl(shared, F_GETFL);
    return d;
}

void RestoreFlags(const RunDescriptor& d) {
    if (d.sharedFlags >= 0) fcntl(d.shared, F_SETFL, d.sharedFlags);
}

// The run's own flags again after a stop: writes must never block the frame
// loop, and the shell that had the descriptor meanwhile may have made it
// blocking.
void RetakeFlags(const RunDescriptor& d) {
    if (d.sharedFlags >= 0) fcntl(d.shared, F_SETFL, d.sharedFlags | O_NONBLOCK);
}

void GiveBack(const RunDescriptor& d) {
    RestoreFlags(d);
    if (d.own) close(d.fd);
}

// What a board's handle is when it is not the connected stream socket a
// caller's connection is ("a regular file"); empty when it is one.
std::string NotACallersSocket(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return "not open";
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    if (!S_ISSOCK(st.st_mode)) return "not a socket";
    int type = 0, listening = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type != SOCK_STREAM) return "a datagram socket";
    length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) return "a listening socket";
    sockaddr_storage peer{};
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "a socket not connected";
    return {};
}

TerminalSize DriverSize(int fd) {
    winsize w{};
    if (ioctl(fd, TIOCGWINSZ, &w) != 0) return {};
    return {w.ws_col, w.ws_row, w.ws_xpixel, w.ws_ypixel};
}

// Sends what is still queued, giving up once the other end has taken
// nothing for a while, or on a signal after the way out (a second one when
// a signal was it; SIGHUP at once).
bool SignalledSince(const host::StopRequests& stops, int count) {
    return stops.count.load() != count || stops.first.load() == SIGHUP;
}

void Drain(Connection& c, const host::StopRequests& stops) {
    std::string ignored;
    auto lastProgress = Clock::now();
    std::uint64_t written = c.totalWritten;
    const int signalled = stops.count.load();
    while (!Drained(c) && !c.outputFailed && Clock::now() - lastProgress < kDrainStall &&
           !SignalledSince(stops, signalled)) {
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

int RunInTerminal(const DesktopOptions& options, const host::StopRequests& stops) {
    const std::atomic<int>& stopSignal = stops.first;
    Descriptors d;
    std::optional<int> minutesLeft;
    if (!options.door32File.empty()) {
        const auto parsed = ReadDoor32(options.door32File);
        // A path that blocks (a FIFO nobody writes) is given up on a stop signal.
        if (stopSignal.load() != 0) return 128 + stopSignal.load();
        if (const auto* error = std::get_if<std::string>(&parsed)) {
            std::fprintf(stderr, "intro: %s\n", error->c_str());
            return kExitBadOptions;
        }
        const auto& door = std::get<DoorConnection>(parsed);
        minutesLeft = door.minutesLeft;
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
            if (const std::string what = NotACallersSocket(door.handle); !what.empty()) {
                std::fprintf(stderr, "intro: DOOR32.SYS handle %d is %s, not a connected socket\n", door.handle,
                             what.c_str());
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
    const RunDescriptor in = TakeDescriptor(d.in);
    const RunDescriptor out = d.out == d.in ? in : TakeDescriptor(d.out);
    Connection connection = OpenConnection(in.fd, out.fd, {d.telnet, !d.local, options.bitsPerSecond});

    TerminalSettings settings;
    settings.mode = options.pictureMode;
    settings.door = !d.local;
    // A caller who reads nothing would keep the door, and the board's
    // node, forever.
    if (!d.local) settings.idleCutoff = kCallerIdleCutoff;
    if (minutesLeft) settings.timeLeft = std::chrono::minutes(*minutesLeft);
    settings.sendEndScreen = options.endScreen != EndScreenPlace::None;
    settings.localColours = ColoursFromEnvironment(std::getenv("NO_COLOR"), std::getenv("COLORTERM"));
    settings.screenOwned = d.local && StartedWithoutJobControl(d.out);
    settings.environment = {!d.local, std::getenv("COLORTERM"), std::getenv("TERM")};
    if (d.local) {
        const int fd = d.out;
        settings.driverSize = [fd] { return DriverSize(fd); };
        settings.suspendRequested = [] { return host::SuspendRequested(); };
        // While stopped, whatever the run shares is the shell's, with the flags it had.
        settings.followJobControl = [&terminal, &in, &out] {
            const bool suspending = host::SuspendRequested();
            if (suspending) {
                RestoreFlags(in);
                RestoreFlags(out);
            }
            const bool continued = host::FollowJobControl(terminal);
            if (suspending || continued) {
                RetakeFlags(in);
                RetakeFlags(out);
            }
            return continued;
        };
    }
    TerminalPlatform platform(connection, settings, stopSignal);
    const int status = RunIntro(platform, options.seed);

    const auto giveBack = [&] {
        GiveBack(in);
        if (d.out != d.in) GiveBack(out);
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
            return kExitFailed;
        }
        if (platform.IdleCutOff()) {
            std::fprintf(stderr, "intro: the caller took no output for %lld s: hung up\n",
                         static_cast<long long>(kCallerIdleCutoff.count()));
        }
        return kExitSignalBase + SIGHUP;
    }
    // Shut-down has queued the end screen, when asked for.
    const int signalled = stops.count.load();
    Drain(connection, stops);
    const bool written = Drained(connection) && !connection.outputFailed;
    const bool cutShort = SignalledSince(stops, signalled);
    if (written) platform.AwaitOutstandingAnswers(kLateAnswers);
    giveBack();
    if (options.stats) ReportStats(platform);
    if (status == kExitNoFrameBuffer) {
        std::fprintf(stderr, "intro: cannot get memory for the frame\n");
        return status;
    }
    if (!written && !cutShort) {
        std::fprintf(stderr, "intro: cannot write the end screen: the terminal takes no more output\n");
        return kExitFailed;
    }
    const int signal = platform.StopSignal();
    return signal != 0 ? kExitSignalBase + signal : status;
}

}  // namespace intro
