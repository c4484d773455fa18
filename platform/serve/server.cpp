#include "platform/serve/server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/serve/listen.h"

namespace intro::serve {
namespace {

// The intro's clock: 70 ticks a second, as the screen it was made for.
constexpr auto kTick = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 70.0));
// Ticks a late loop may catch up at once; beyond that the clock slips.
constexpr int kMostCatchUp = 4;
constexpr int kMostEvents = 256;
// The kernel's buffer for a caller's output: enough for a few frames of any
// picture, so that what waits there is little and a caller that stops
// reading is seen to stop within seconds, not after megabytes.
constexpr int kSendBuffer = 64 * 1024;

// How long a closed caller's connection is read after the end screen, so
// that what the caller still sends does not make the close a reset, which
// could cost it the end of the end screen.
constexpr auto kLinger = std::chrono::seconds(2);

struct Watched {
    Caller* caller = nullptr;  // null: a listening socket, or a lingering connection
    int fd = -1;
    bool out = false;  // the caller's output descriptor, when it is not its input's
    bool lingering = false;
    Clock::time_point until{};  // of the lingering
    bool ended = false;         // a lingering connection's end of stream read
    bool paused = false;        // a listener left alone until the next tick
};

struct Entry {
    std::unique_ptr<Caller> caller;
    std::unique_ptr<Watched> in, out;  // out: only when a descriptor of its own
    bool watchingOut = false;
};

// Where the log lines go: standard error, or syslog when standard error is
// the caller's own connection (inetd passing the socket as 0, 1 and 2),
// where a log line would land in the caller's picture.
enum class LogTo { StandardError, Syslog };

LogTo LogDestination(bool inetd) {
    if (!inetd) return LogTo::StandardError;
    struct stat err {}, in {};
    if (fstat(STDERR_FILENO, &err) != 0) return LogTo::StandardError;
    const bool theConnection = fstat(STDIN_FILENO, &in) == 0 && err.st_dev == in.st_dev && err.st_ino == in.st_ino;
    return theConnection || S_ISSOCK(err.st_mode) ? LogTo::Syslog : LogTo::StandardError;
}

void Log(LogTo to, const std::string& line) {
    if (to == LogTo::Syslog) syslog(LOG_INFO, "%s", line.c_str());
    else std::fprintf(stderr, "intro-serve: %s\n", line.c_str());
}

class Loop {
public:
    Loop(const ServeOptions& options, LogTo logTo)
        : options_(options), logTo_(logTo), epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
    ~Loop() {
        for (auto& w : listeners_) close(w->fd);
        for (auto& w : lingering_) close(w->fd);
        close(epoll_);
    }

    bool Ready() const { return epoll_ >= 0; }

    // A listener the loop cannot watch would be a service that never
    // answers: false, and the reason in `error`.
    bool AddListener(int fd, std::string& error) {
        auto w = std::make_unique<Watched>(Watched{nullptr, fd, false});
        if (!Control(EPOLL_CTL_ADD, fd, EPOLLIN, w.get())) {
            error = "cannot watch the socket of " + LocalName(fd) + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        listeners_.push_back(std::move(w));
        return true;
    }

    // False, and the reason in `error`, when the loop cannot watch the
    // caller's connection; it is then closed.
    bool AddCaller(int in, int out, std::string address, std::string& error) {
        Entry entry;
        entry.in = std::make_unique<Watched>(Watched{nullptr, in, false});
        bool watched = Control(EPOLL_CTL_ADD, in, EPOLLIN | EPOLLRDHUP, entry.in.get());
        if (watched && out != in) {
            entry.out = std::make_unique<Watched>(Watched{nullptr, out, true});
            watched = Control(EPOLL_CTL_ADD, out, 0, entry.out.get());
            if (!watched) Control(EPOLL_CTL_DEL, in, 0, nullptr);
        }
        if (!watched) {
            error = address + ": cannot watch the connection: " + std::strerror(errno);
            close(in);
            if (out != in) close(out);
            return false;
        }
        entry.caller = StartCaller(in, out, std::move(address), options_.mode, Clock::now());
        entry.in->caller = entry.caller.get();
        if (entry.out) entry.out->caller = entry.caller.get();
        ++served_;
        callers_.push_back(std::move(entry));
        Log(logTo_, callers_.back().caller->address + ": connected (" + std::to_string(callers_.size()) + " at once)");
        return true;
    }

    // Runs until the callers are gone after the first signal, or at once
    // after the second.
    void Run(const std::atomic<int>& signals, bool stopWhenEmpty) {
        auto next = Clock::now() + kTick;
        for (;;) {
            const int count = signals.load();
            if (count >= 1 && !leaving_) {
                leaving_ = true;
                StopListening();
                Log(logTo_, "ending: " + std::to_string(callers_.size()) + " callers shown the way out");
            }
            if (count >= 2 && !hurry_) {
                hurry_ = true;
                for (Entry& e : callers_) {
                    e.caller->phase = Phase::Closed;
                    e.caller->ending = Ending::Shutdown;
                }
                for (auto& w : lingering_) w->ended = true;
                Sweep();
            }
            if ((leaving_ || stopWhenEmpty) && callers_.empty() && lingering_.empty()) return;
            Wait(next);
            auto now = Clock::now();
            int ticks = 0;
            while (now >= next && ticks < kMostCatchUp) {
                Tick(now);
                next += kTick;
                ++ticks;
            }
            if (now >= next) next = now + kTick;  // too far behind: the clock slips
        }
    }

    int Served() const { return served_; }

private:
    // epoll_ctl: false, with errno, when it fails.
    bool Control(int operation, int fd, std::uint32_t events, Watched* watched) {
        epoll_event e{events, {.ptr = watched}};
        return epoll_ctl(epoll_, operation, fd, &e) == 0;
    }

    // A descriptor about to be closed, which closing takes out of the loop
    // anyway: a failure is logged, nothing more.
    void Unwatch(int fd, std::string_view what) {
        if (!Control(EPOLL_CTL_DEL, fd, 0, nullptr)) {
            Log(logTo_, std::string(what) + ": cannot stop watching the connection: " + std::strerror(errno));
        }
    }

    void StopListening() {
        for (auto& w : listeners_) {
            Unwatch(w->fd, LocalName(w->fd));
            close(w->fd);
        }
        listeners_.clear();
    }

    void Wait(Clock::time_point until) {
        epoll_event events[kMostEvents];
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        const int n = epoll_wait(epoll_, events, kMostEvents, static_cast<int>(std::max<std::int64_t>(left, 0)));
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
            auto* w = static_cast<Watched*>(events[i].data.ptr);
            if (w->lingering) Discard(*w);
            else if (w->caller == nullptr) Accept(*w);
            else if (w->caller->phase != Phase::Closed) ExchangeCaller(*w->caller, now);
        }
        for (Entry& e : callers_) WatchOutput(e);
    }

    void Tick(Clock::time_point now) {
        ResumeAccepting();
        for (Entry& e : callers_) {
            StepCaller(*e.caller, options_.limits, leaving_, now);
            if (e.caller->phase != Phase::Closed) ExchangeCaller(*e.caller, now);
        }
        Sweep();
        for (Entry& e : callers_) WatchOutput(e);
    }

    void WatchOutput(Entry& e) {
        const bool want = WantsToWrite(*e.caller);
        if (want == e.watchingOut) return;
        e.watchingOut = want;
        const std::uint32_t out = want ? static_cast<std::uint32_t>(EPOLLOUT) : 0u;
        const bool watched = e.out ? Control(EPOLL_CTL_MOD, e.out->fd, out, e.out.get())
                                   : Control(EPOLL_CTL_MOD, e.in->fd, EPOLLIN | EPOLLRDHUP | out, e.in.get());
        if (!watched) {
            // Its output would never be sent: the caller is cut off.
            Log(logTo_, e.caller->address + ": cannot watch the connection: " + std::strerror(errno));
            e.caller->phase = Phase::Closed;
            e.caller->ending = Ending::HungUp;
        }
    }

    // The closed callers logged and their connections closed.
    void Sweep() {
        const auto now = Clock::now();
        std::erase_if(callers_, [&](Entry& e) {
            if (e.caller->phase != Phase::Closed) return false;
            Log(logTo_, Summary(*e.caller, now));
            if (e.out) {
                Unwatch(e.out->fd, e.caller->address);
                shutdown(e.out->fd, SHUT_WR);
                close(e.out->fd);
            }
            if (e.caller->ending == Ending::HungUp || (e.caller->ending == Ending::Shutdown && hurry_)) {
                Unwatch(e.in->fd, e.caller->address);
                close(e.in->fd);
            } else {
                // The end screen is all sent: the caller's client sees the
                // end of the stream after it, then the connection is read
                // until the client closes its end too.
                shutdown(e.in->fd, SHUT_WR);
                auto w = std::make_unique<Watched>(Watched{nullptr, e.in->fd, false, true, now + kLinger, false});
                if (Control(EPOLL_CTL_MOD, w->fd, EPOLLIN | EPOLLRDHUP, w.get())) {
                    lingering_.push_back(std::move(w));
                } else {
                    Log(logTo_, e.caller->address + ": cannot watch the connection: " + std::strerror(errno));
                    close(w->fd);
                }
            }
            return true;
        });
        std::erase_if(lingering_, [&](const std::unique_ptr<Watched>& w) {
            if (!w->ended && now < w->until) return false;
            Unwatch(w->fd, "a connection after its end screen");
            close(w->fd);
            return true;
        });
    }

    static void Discard(Watched& w) {
        char buffer[4096];
        const ssize_t n = read(w.fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) w.ended = true;
    }

    // Out of descriptors, a listener would wake the loop at once again and
    // again: it is left alone until the next tick.
    void PauseAccepting(Watched& listener) {
        if (listener.paused) return;
        listener.paused = true;
        if (!Control(EPOLL_CTL_MOD, listener.fd, 0, &listener)) {
            Log(logTo_, "cannot pause accepting on " + LocalName(listener.fd) + ": " + std::strerror(errno));
        }
    }

    void ResumeAccepting() {
        for (auto& w : listeners_) {
            if (!w->paused) continue;
            w->paused = false;
            if (!Control(EPOLL_CTL_MOD, w->fd, EPOLLIN, w.get())) {
                Log(logTo_, "cannot resume accepting on " + LocalName(w->fd) + ": " + std::strerror(errno));
            }
        }
    }

    void Accept(Watched& listener) {
        for (;;) {
            const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // One line for the spell, not one for every tick of it.
                    if (!outOfDescriptors_) Log(logTo_, std::string("cannot accept a caller: ") + std::strerror(errno));
                    outOfDescriptors_ = true;
                    PauseAccepting(listener);
                } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    Log(logTo_, std::string("cannot accept a caller: ") + std::strerror(errno));
                }
                return;
            }
            outOfDescriptors_ = false;
            std::string peer = PeerName(fd);
            const std::string_view address = AddressOf(peer);
            const auto fromThere = std::count_if(callers_.begin(), callers_.end(), [&](const Entry& e) {
                return AddressOf(e.caller->address) == address;
            });
            if (static_cast<int>(callers_.size()) >= options_.mostCallers) {
                Refuse(fd, peer, "the board has as many callers as it takes; call again later",
                       std::to_string(callers_.size()) + " callers at once");
            } else if (fromThere >= options_.mostPerAddress) {
                Refuse(fd, peer, "too many calls from your address at once; call again later",
                       std::to_string(fromThere) + " calls from the address at once");
            } else {
                if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer) != 0) {
                    Log(logTo_, peer + ": cannot set the send buffer: " + std::strerror(errno));
                }
                if (std::string error; !AddCaller(fd, fd, std::move(peer), error)) Log(logTo_, error);
            }
        }
    }

    // One line to the caller, as much of it as the socket takes now, and
    // one to the log.
    void Refuse(int fd, const std::string& peer, const std::string& toCaller, const std::string& why) {
        const std::string line = toCaller + "\r\n";
        [[maybe_unused]] const ssize_t sent = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        Log(logTo_, peer + ": refused: " + why);
    }

    const ServeOptions& options_;
    LogTo logTo_;
    int epoll_;
    std::vector<std::unique_ptr<Watched>> listeners_;
    std::vector<Entry> callers_;
    std::vector<std::unique_ptr<Watched>> lingering_;
    bool leaving_ = false;
    bool hurry_ = false;  // the second signal: everything closed at once
    bool outOfDescriptors_ = false;  // accepting failed for want of descriptors or memory
    int served_ = 0;
};

}  // namespace

int Serve(const std::vector<int>& listeners, bool inetd, const ServeOptions& options, const std::atomic<int>& signals) {
    const LogTo logTo = LogDestination(inetd);
    if (logTo == LogTo::Syslog) openlog("intro-serve", LOG_PID, LOG_DAEMON);
    Loop loop(options, logTo);
    if (!loop.Ready()) {
        Log(logTo, std::string("cannot start the event loop: ") + std::strerror(errno));
        return kExitFailed;
    }
    std::string error;
    if (inetd) {
        if (!loop.AddCaller(STDIN_FILENO, STDOUT_FILENO, PeerName(STDIN_FILENO), error)) {
            Log(logTo, error);
            return kExitFailed;
        }
    } else {
        for (const int fd : listeners) {
            if (!loop.AddListener(fd, error)) {
                Log(logTo, error);
                return kExitFailed;
            }
        }
    }
    loop.Run(signals, inetd);
    if (!inetd) Log(logTo, "stopped: " + std::to_string(loop.Served()) + " callers served");
    return kExitOk;
}

}  // namespace intro::serve
