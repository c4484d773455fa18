#include "platform/terminal/connection.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace intro {
namespace {

constexpr std::size_t kReadBytes = 4096;
// The bucket holds at most this much time's worth of bytes, so an idle
// spell does not let a burst through faster than the line.
constexpr double kBucketSeconds = 0.02;
// A drained queue keeps this much room at most: a frame of a few cells'
// changes fits, and the largest frame sent (a whole picture) is not held
// for good by every connection of a server.
constexpr std::size_t kKeptQueueBytes = 4096;

void MakeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool IsSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// At 9600 bits a second, or 1200 bytes, 5 ms add 6 bytes and the cap is 24. The floor of 1.0 is
// for slow lines: at 300 bits the cap would be 0.75, and no whole byte could ever go.
void Refill(Connection& c, Connection::Clock::time_point now) {
    if (c.options.bitsPerSecond <= 0) return;
    const double bytesPerSecond = static_cast<double>(c.options.bitsPerSecond) / 8.0;
    const double elapsed = std::chrono::duration<double>(now - c.filled).count();
    c.allowance = std::min(c.allowance + elapsed * bytesPerSecond, std::max(bytesPerSecond * kBucketSeconds, 1.0));
    c.filled = now;
}

void EmptyIfDrained(Connection& c) {
    if (!Drained(c)) return;
    if (c.queued.capacity() > kKeptQueueBytes) std::string().swap(c.queued);
    c.queued.clear();
    c.pieces.clear();
    c.sent = 0;
}

void WriteSome(Connection& c, Connection::Clock::time_point now) {
    if (Drained(c) || c.outputFailed) return;
    std::size_t n = c.queued.size() - c.sent;
    if (c.options.bitsPerSecond > 0) {
        Refill(c, now);
        n = std::min(n, static_cast<std::size_t>(c.allowance));
        if (n == 0) return;
    }
    // On a socket a caller who is gone makes the write fail, not the
    // process die of SIGPIPE; elsewhere the program ignores SIGPIPE.
    const ssize_t written = c.outIsSocket ? send(c.out, c.queued.data() + c.sent, n, MSG_NOSIGNAL | MSG_DONTWAIT)
                                          : write(c.out, c.queued.data() + c.sent, n);
    if (written < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            c.outputFailed = true;
            c.outputError = errno;
        }
        return;
    }
    c.sent += static_cast<std::size_t>(written);
    c.totalWritten += static_cast<std::uint64_t>(written);
    if (c.options.bitsPerSecond > 0) c.allowance -= static_cast<double>(written);
    EmptyIfDrained(c);
}

void EndPiece(Connection& c, FrameCut cut = {}) {
    if (!c.pieces.empty() && c.pieces.back().end == c.queued.size()) return;  // nothing was added
    c.pieces.push_back({c.queued.size(), cut});
}

// When the rate limit next lets a byte go.
Connection::Clock::time_point NextAllowance(const Connection& c, Connection::Clock::time_point now) {
    if (c.options.bitsPerSecond <= 0 || c.allowance >= 1.0) return now;
    const double bytesPerSecond = static_cast<double>(c.options.bitsPerSecond) / 8.0;
    // With 0.4 of a byte in hand at 1200 bytes a second, the wait is 0.6 / 1200 s, or 0.5 ms.
    const auto wait = std::chrono::duration<double>((1.0 - c.allowance) / bytesPerSecond);
    return now + std::chrono::duration_cast<Connection::Clock::duration>(wait);
}

bool IsSixel(char b) { return b >= '?' && b <= '~'; }

// The first place at or after `from` between two sixel characters of the
// image that begins at `start`; npos where there is none. A repeat's count
// is digits, so the character after it never follows a sixel character.
std::size_t NextBetweenSixels(std::string_view frame, std::size_t start, std::size_t from) {
    const std::size_t introducer = frame.find("\x1bP", start);
    if (introducer == std::string_view::npos) return std::string_view::npos;
    const std::size_t data = frame.find('q', introducer);
    if (data == std::string_view::npos) return std::string_view::npos;
    for (std::size_t i = std::max(from, data + 2); i < frame.size(); ++i) {
        if (IsSixel(frame[i - 1]) && IsSixel(frame[i])) return i;
    }
    return std::string_view::npos;
}

}  // namespace

Connection OpenConnection(int in, int out, ConnectionOptions options) {
    Connection c;
    c.in = in;
    c.out = out;
    c.options = options;
    c.filled = Connection::Clock::now();
    c.inIsSocket = IsSocket(in);
    c.outIsSocket = IsSocket(out);
    if (!c.inIsSocket) MakeNonBlocking(in);
    if (!c.outIsSocket) MakeNonBlocking(out);
    return c;
}

bool OtherEndGone(const Connection& c) {
    // A terminal that was closed answers writes with EIO.
    const int e = c.outputError;
    return c.outputFailed && (e == 0 || e == EPIPE || e == ECONNRESET || e == EIO || e == ENOTCONN);
}

OutputWatch WatchOutput(const Connection& c, Connection::Clock::time_point now) { return {now, now, c.totalWritten}; }

bool OutputStalled(OutputWatch& w, const Connection& c, Connection::Clock::time_point now,
                   Connection::Clock::duration cutoff) {
    if (now - w.looked > kOutputWatchPause) w.moved += now - w.looked;
    w.looked = now;
    if (Drained(c) || c.totalWritten != w.written) w.moved = now;
    w.written = c.totalWritten;
    return now - w.moved > cutoff;
}

void Send(Connection& c, std::string_view bytes) { SendFrame(c, bytes, {}); }

void SendCommand(Connection& c, std::string_view commands) {
    if (c.outputFailed) return;
    c.queued.append(commands);
    EndPiece(c);
}

void DropQueued(Connection& c) {
    std::size_t start = 0;  // where the piece being written begins
    std::size_t index = 0;
    while (index < c.pieces.size() && c.pieces[index].end <= c.sent) start = c.pieces[index++].end;
    if (index == c.pieces.size()) return;
    const Connection::Piece piece = c.pieces[index];
    std::size_t keep = piece.end;
    if (c.sent == start) {
        keep = start;
    } else {
        const FrameCut& cut = piece.cut;
        const std::string_view frame = std::string_view(c.queued).substr(0, piece.end);
        std::size_t at = std::string_view::npos;
        if (!cut.beforeAnyOf.empty()) {
            at = frame.find_first_of(cut.beforeAnyOf, c.sent);
            if (cut.betweenSixels) at = std::min(at, NextBetweenSixels(frame, start, c.sent));
        } else if (!cut.after.empty()) {
            // One begun but not yet all written counts as the next.
            at = frame.find(cut.after, c.sent - std::min(c.sent - start, cut.after.size() - 1));
            if (at != std::string_view::npos) at += cut.after.size();
        }
        if (at != std::string_view::npos) keep = at;
    }
    c.queued.resize(keep);
    c.pieces.resize(index);
    if (keep > start) {
        if (keep < piece.end) c.queued.append(piece.cut.closing);
        EndPiece(c);
    }
    EmptyIfDrained(c);
}

void SendFrame(Connection& c, std::string_view bytes, FrameCut cut) {
    if (c.outputFailed) return;
    const auto queue = [&c](std::string_view data) {
        if (c.options.telnet) EscapeTelnet(data, c.queued);
        else c.queued.append(data);
    };
    // The lines between LFs queued whole, each LF as CR LF.
    std::size_t at = 0;
    for (std::size_t lf = 0; c.options.newlineToCrLf && (lf = bytes.find('\n', at)) != std::string_view::npos;
         at = lf + 1) {
        queue(bytes.substr(at, lf - at));
        c.queued += "\r\n";
    }
    queue(bytes.substr(at));
    EndPiece(c, cut);
}

void Exchange(Connection& c, Connection::Clock::time_point until, std::string& input) {
    for (;;) {
        auto now = Connection::Clock::now();
        WriteSome(c, now);
        // A descriptor of -1 is left out by poll.
        pollfd fds[2] = {{c.inputClosed ? -1 : c.in, POLLIN, 0}, {c.out, 0, 0}};
        auto wake = until;
        if (!Drained(c) && !c.outputFailed) {
            const auto allowed = NextAllowance(c, now);
            if (allowed <= now) fds[1].events = POLLOUT;
            else wake = std::min(wake, allowed);
        }
        if (now >= until && fds[1].events == 0) {
            // Time is up; still take what input is already there.
            wake = now;
        }
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        const int ready = poll(fds, 2, static_cast<int>(std::max<std::int64_t>(timeout, 0)));
        if (ready < 0) return;  // a signal came: the caller looks at what it asked
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[kReadBytes];
            const ssize_t n = c.inIsSocket ? recv(c.in, buffer, sizeof buffer, MSG_DONTWAIT)
                                           : read(c.in, buffer, sizeof buffer);
            if (n > 0) {
                c.totalRead += static_cast<std::uint64_t>(n);
                if (c.options.telnet) {
                    FilterTelnet(c.telnet, std::string_view(buffer, static_cast<std::size_t>(n)), input);
                    SendCommand(c, c.telnet.answers);
                    c.telnet.answers.clear();
                } else {
                    input.append(buffer, static_cast<std::size_t>(n));
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                c.inputClosed = true;
            }
            if (n > 0 || c.inputClosed) {
                WriteSome(c, Connection::Clock::now());
                return;
            }
        }
        if (ready > 0 && (fds[1].revents & (POLLERR | POLLHUP))) c.outputFailed = true;
        if (Connection::Clock::now() >= until) {
            WriteSome(c, Connection::Clock::now());
            return;
        }
    }
}

}  // namespace intro
