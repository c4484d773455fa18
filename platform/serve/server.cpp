#include "platform/serve/server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/serve/listen.h"
#include "platform/serve/proxy_header.h"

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
// Refused callers linger so too, while no more than this many connections
// do; past that a refusal reads what has come and closes.
constexpr std::size_t kMostLingering = 1024;
// After the first SIGTERM or SIGINT, the callers have this long for the way
// out and their end screens at their links' speed; then what is still open
// is closed as after a second signal. With the log's last wait (a second)
// the service is gone within 10 s however many callers it has, well inside
// the unit's TimeoutStopSec.
constexpr auto kWayOutTime = std::chrono::seconds(7);
// A turn of the loop this much later than the one before is a pause of the
// service (stopped, its machine paused), not of its callers.
constexpr auto kPause = std::chrono::seconds(1);
// With --proxy-protocol: how long a balancer's connection has to send its
// header, and how many may be awaited at once.
constexpr auto kHeaderWait = std::chrono::seconds(3);
constexpr std::size_t kMostAwaitingHeader = 1024;

struct AwaitingHeader;

// Admission keeps the clock: a caller is taken only while the loop's
// callers, it among them, can be stepped in this part of a tick at the cost
// a playing caller is measured to take (its steps, writes and reads,
// smoothed over ticks); the rest of the tick is headroom for accepting,
// detecting and the unevenness of ticks.
constexpr double kTickShareForCallers = 0.75;
// Before any caller has played, a caller is taken to cost this much a tick
// (some three times what one in 256 colours at 80x24 costs): the first of
// a burst of calls are admitted no further than that, the first measure
// takes over as they play, and the rest wait meanwhile.
constexpr auto kFirstCostPerCaller = std::chrono::microseconds(150);
// The smoothing: each tick's measure counts for this part of the estimate.
constexpr double kCostSmoothing = 1.0 / 32.0;
// A caller's cost is in the estimate once it has played this many frames;
// before that, a loop without room leaves new calls waiting (in the listen
// queue, or for the other loops) rather than refuse them on an estimate
// that may still fall.
constexpr std::uint64_t kSettlingFrames = 32;
// Callers a loop detects at once; more wait, so that a burst of calls is
// not all admitted before the first of them has shown its cost.
constexpr int kMostDetecting = 64;
// Connections a worker accepts on one wake-up: the rest of a burst is left
// in the queue for the other workers, woken by it too.
constexpr int kAcceptBatch = 8;

struct Watched {
    Caller* caller = nullptr;  // null: a listening socket, or a lingering connection
    int fd = -1;
    bool out = false;  // the caller's output descriptor, when it is not its input's
    bool lingering = false;
    Clock::time_point until{};  // of the lingering, or of the wait for a PROXY header
    bool ended = false;         // a lingering connection's end of stream read
    bool watched = false;       // a listener in the loop (not left to other workers, or paused)
    AwaitingHeader* header = nullptr;  // a balancer's connection before its PROXY header
};

// A connection from a trusted balancer whose PROXY header is still coming.
// Only the header's bytes are taken from it: what follows is the caller's.
struct AwaitingHeader {
    Watched watched;
    std::string proxy;  // the balancer's address, for the log
    std::vector<std::uint8_t> taken;
};

// What the workers share: the limits are counted here, under one lock, so
// that they hold exactly across workers; the listeners are every worker's
// and closed by the last to stop listening.
struct Shared {
    enum class Admitted { Yes, ServiceFull, AddressFull, MemoryFull, IntroFull };

    std::mutex lock;
    int callers = 0;
    std::map<std::string, int> perGroup;
    std::atomic<std::uint64_t> held{0};  // the callers' costs (CallerCost), in all
    std::atomic<int> workersWithRoom{0};
    std::atomic<int> workersSettling{0};  // without room, but with callers whose cost is not yet known
    std::atomic<int> stillListening{0};
    std::atomic<bool> endingLogged{false};
    std::atomic<bool> outOfDescriptors{false};  // one line for the spell, whichever worker meets it
    std::vector<int> listeners;

    // The caller counted in, or why not (`count`: the callers, or those
    // from its address, it was measured against).
    // `cost` is counted against `mostMemory` from then on.
    Admitted Admit(const std::string& group, bool room, int most, int mostPerAddress, std::uint64_t cost,
                   std::uint64_t mostMemory, int& count) {
        const std::lock_guard hold(lock);
        const auto found = perGroup.find(group);
        const int fromThere = found == perGroup.end() ? 0 : found->second;
        count = callers;
        if (callers >= most) return Admitted::ServiceFull;
        if (fromThere >= mostPerAddress) {
            count = fromThere;
            return Admitted::AddressFull;
        }
        if (held + cost > mostMemory) return Admitted::MemoryFull;
        if (!room) return Admitted::IntroFull;
        held += cost;
        ++perGroup[group];
        count = ++callers;
        return Admitted::Yes;
    }

    void Leave(const std::string& group, std::uint64_t cost) {
        const std::lock_guard hold(lock);
        --callers;
        held -= cost;
        if (const auto found = perGroup.find(group); found != perGroup.end() && --found->second == 0) perGroup.erase(found);
    }

    int Callers() {
        const std::lock_guard hold(lock);
        return callers;
    }
};

// A caller whose steps and exchanges count in the cost a caller is measured at.
bool Playing(const Caller& c) { return c.phase == Phase::Playing || c.phase == Phase::Leaving; }

// Not yet played long enough for its cost to be in the estimate.
bool Settling(const Caller& c) {
    return c.phase == Phase::Detecting || (c.phase == Phase::Playing && c.frames < kSettlingFrames);
}

struct Entry {
    std::unique_ptr<Caller> caller;
    std::string group;  // what the limit per address counts it by
    std::size_t cost = 0;  // counted against the memory budget (CallerCost)
    std::unique_ptr<Watched> in, out;  // out: only when a descriptor of its own
    bool watchingOut = false;
};

class Loop {
public:
    // `first`: the worker that answers SIGHUP for the service.
    Loop(const ServeOptions& options, ServiceLog& log, Shared& shared, bool first)
        : options_(options), log_(log), shared_(shared), first_(first), epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
    ~Loop() {
        for (auto& a : awaiting_) close(a->watched.fd);
        for (auto& w : lingering_) close(w->fd);
        if (epoll_ >= 0) close(epoll_);
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool Ready() const { return epoll_ >= 0; }

    // A listener the loop cannot watch would be a service that never
    // answers: false, and the reason in `error`. Every worker watches the
    // same listeners, each connection waking one of them.
    bool AddListener(int fd, std::string& error) {
        auto w = std::make_unique<Watched>(Watched{nullptr, fd, false});
        w->watched = true;
        if (!Control(EPOLL_CTL_ADD, fd, EPOLLIN | EPOLLEXCLUSIVE, w.get())) {
            error = "cannot watch the socket of " + LocalName(fd) + ": " + std::strerror(errno);
            return false;
        }
        listeners_.push_back(std::move(w));
        return true;
    }

    // False, and the reason in `error` (empty when there was no memory
    // even for that), when the loop cannot watch the caller's connection or
    // there is no memory for the caller; it is then closed.
    bool AddCaller(int in, int out, const std::string& address, std::string group, int atOnce,
                   std::string& error) noexcept {
        Entry entry;
        try {
            entry.caller = StartCaller(in, out, address, options_.mode, Clock::now(), &frameScratch_);
            entry.in = std::make_unique<Watched>(Watched{entry.caller.get(), in, false});
            if (out != in) entry.out = std::make_unique<Watched>(Watched{entry.caller.get(), out, true});
            callers_.reserve(callers_.size() + 1);
            entry.group = std::move(group);
        } catch (const std::bad_alloc&) {
            close(in);
            if (out != in) close(out);
            try {
                error = address + ": out of memory";
            } catch (const std::bad_alloc&) {
            }
            shared_.Leave(group, LeastCallerCost());
            return false;
        }
        bool watched = Control(EPOLL_CTL_ADD, in, EPOLLIN | EPOLLRDHUP, entry.in.get());
        if (watched && entry.out) {
            watched = Control(EPOLL_CTL_ADD, out, 0, entry.out.get());
            if (!watched) Control(EPOLL_CTL_DEL, in, 0, nullptr);
        }
        if (!watched) {
            const int why = errno;
            close(in);
            if (out != in) close(out);
            try {
                error = address + ": cannot watch the connection: " + std::strerror(why);
            } catch (const std::bad_alloc&) {
            }
            shared_.Leave(entry.group, LeastCallerCost());
            return false;
        }
        ++served_;
        ++detecting_;
        ++settling_;
        entry.cost = LeastCallerCost();  // as Admit counted it
        callers_.push_back(std::move(entry));
        Log([&] { return callers_.back().caller->address + ": connected (" + std::to_string(atOnce) + " at once)"; });
        NoteRoom();
        return true;
    }

    // Runs until the callers are gone after the first signal, or at once
    // after the second.
    void Run(ServeSignals signals, bool stopWhenEmpty) {
        auto next = Clock::now() + kTick;
        auto lastTurn = Clock::now();
        Clock::time_point wayOutEnds{};
        int hangUps = 0;
        for (;;) {
            const int count = signals.end.load();
            if (count >= 1 && !leaving_) {
                leaving_ = true;
                wayOutEnds = Clock::now() + kWayOutTime;
                StopListening();
                DropAwaiting([](const AwaitingHeader&) { return true; }, "the service is ending", false);
                if (!shared_.endingLogged.exchange(true)) {
                    Log([&] { return "ending: " + std::to_string(shared_.Callers()) + " callers shown the way out"; });
                }
            }
            if (const int seen = signals.hangUps.load(); first_ && seen != hangUps) {
                hangUps = seen;
                HangUp();
            }
            if ((count >= 2 || (leaving_ && Clock::now() >= wayOutEnds)) && !hurry_) {
                hurry_ = true;
                for (Entry& e : callers_) {
                    // One whose end screen is queued has not taken all of it.
                    e.caller->ending = e.caller->phase == Phase::Leaving ? Ending::Unwritten : Ending::Shutdown;
                    e.caller->phase = Phase::Closed;
                }
                for (auto& w : lingering_) w->ended = true;
                Sweep();
            }
            if ((leaving_ || stopWhenEmpty) && callers_.empty() && lingering_.empty()) return;
            Wait(next);
            auto now = Clock::now();
            if (now - lastTurn > kPause) {
                for (Entry& e : callers_) SkipPause(*e.caller, now - lastTurn);
            }
            lastTurn = now;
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

    // One line, made only here so that a line there is no memory for is
    // counted with the dropped ones rather than end the service.
    template <class MakeLine>
    void Log(const MakeLine& make) noexcept {
        try {
            log_.Write(make());
        } catch (const std::bad_alloc&) {
            log_.Drop();
        }
    }

    // A failure's line made earlier, or the count of one dropped when there
    // was no memory for it.
    void LogMade(const std::string& line) noexcept {
        if (line.empty()) log_.Drop();
        else log_.Write(line);
    }

private:
    // SIGHUP: the service has no settings to read again; the log is
    // standard error, which is not the service's to reopen, or syslog,
    // whose connection is made again (after the syslog daemon restarted).
    void HangUp() {
        log_.Reopen();
        Log([&] {
            return std::string("SIGHUP: ") +
                   (log_.To() == LogTo::Syslog ? "syslog reopened" : "nothing to reopen (the log is standard error)") +
                   "; serving on with " + std::to_string(shared_.Callers()) + " callers";
        });
    }

    // epoll_ctl: false, with errno, when it fails.
    bool Control(int operation, int fd, std::uint32_t events, Watched* watched) {
        epoll_event e{events, {.ptr = watched}};
        return epoll_ctl(epoll_, operation, fd, &e) == 0;
    }

    // A descriptor about to be closed, which closing takes out of the loop
    // anyway: a failure is logged, nothing more.
    void Unwatch(int fd, std::string_view what) {
        if (!Control(EPOLL_CTL_DEL, fd, 0, nullptr)) {
            Log([&] { return std::string(what) + ": cannot stop watching the connection: " + std::strerror(errno); });
        }
    }

    // The listeners out of this worker's loop; the last worker to stop
    // listening closes them, none accepting on them any more, once the
    // calls still queued on them are refused: closing would reset them.
    void StopListening() {
        for (auto& w : listeners_) {
            if (w->watched) Unwatch(w->fd, LocalName(w->fd));
        }
        const bool had = !listeners_.empty();
        listeners_.clear();
        if (had && shared_.stillListening.fetch_sub(1) == 1) {
            for (const int fd : shared_.listeners) {
                RefuseQueued(fd);
                close(fd);
            }
        }
    }

    // The calls waiting to be taken when the service ends (no more than
    // the listen queue holds), each given its line and a clean close.
    void RefuseQueued(int listener) noexcept {
        for (int i = 0; i < SOMAXCONN; ++i) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            try {
                if (const std::optional<std::string> peer = PeerName(fd)) {
                    Refuse(fd, *peer, "the board is closing, call again later", "the service is ending");
                } else {
                    close(fd);  // reset before it was taken
                }
            } catch (const std::bad_alloc&) {
                close(fd);
                log_.Drop();
            }
        }
    }

    // Whether this worker takes one more caller (there is room for it, and
    // few enough are being detected), or else waits for its callers' costs
    // to be known, told to the others.
    void NoteRoom() {
        const bool room = HasRoom() && detecting_ < kMostDetecting;
        const bool settling = !room && settling_ > 0;
        if (room != hadRoom_) {
            hadRoom_ = room;
            shared_.workersWithRoom.fetch_add(room ? 1 : -1);
        }
        if (settling != wasSettling_) {
            wasSettling_ = settling;
            shared_.workersSettling.fetch_add(settling ? 1 : -1);
        }
    }

    // Whether calls are left to other workers, or to wait: some worker has
    // room, or may have once its callers' costs are known.
    bool LeaveCallsWaiting() const {
        return !hadRoom_ && (shared_.workersWithRoom.load() > 0 || shared_.workersSettling.load() > 0);
    }

    // A worker without room leaves the listeners to those with room, and
    // calls wait while a worker is settling; when none has room nor may
    // have, every worker accepts, to refuse. Out of descriptors, a listener
    // would wake the loop at once again and again: it is left alone until
    // the next tick.
    void WatchListeners() {
        const bool want = !outOfDescriptors_ && !LeaveCallsWaiting();
        for (auto& w : listeners_) {
            if (w->watched == want) continue;
            // An exclusive wake-up cannot be modified, only added and deleted.
            const bool done = want ? Control(EPOLL_CTL_ADD, w->fd, EPOLLIN | EPOLLEXCLUSIVE, w.get())
                                   : Control(EPOLL_CTL_DEL, w->fd, 0, nullptr);
            if (!done) {
                Log([&] {
                    return std::string(want ? "cannot resume" : "cannot pause") + " accepting on " + LocalName(w->fd) +
                           ": " + std::strerror(errno);
                });
                continue;
            }
            w->watched = want;
        }
    }

    void Wait(Clock::time_point until) {
        epoll_event events[kMostEvents];
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        const int n = epoll_wait(epoll_, events, kMostEvents, static_cast<int>(std::max<std::int64_t>(left, 0)));
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
            auto* w = static_cast<Watched*>(events[i].data.ptr);
            if (w->header != nullptr) {
                TakeHeader(*w->header);
            } else if (w->lingering) {
                Discard(*w);
            } else if (w->caller == nullptr) {
                Accept(*w);
            } else if (Playing(*w->caller)) {
                const auto started = Clock::now();
                ExchangeCaller(*w->caller, now);
                playingBusy_ += Clock::now() - started;
            } else if (w->caller->phase != Phase::Closed) {
                ExchangeCaller(*w->caller, now);
            }
        }
        for (Entry& e : callers_) WatchOutput(e);
    }

    void Tick(Clock::time_point now) {
        outOfDescriptors_ = false;
        NoteRoom();
        WatchListeners();
        static_assert(kHeaderWait == std::chrono::seconds(3), "the line below says how long");
        DropAwaiting([&](const AwaitingHeader& a) { return now >= a.watched.until; }, "no PROXY header within 3 s", true);
        Clock::duration busy = playingBusy_;
        int playing = 0;
        detecting_ = 0;
        settling_ = 0;
        for (Entry& e : callers_) {
            const bool timed = Playing(*e.caller);
            const auto started = timed ? Clock::now() : Clock::time_point{};
            // Its picture's share of the budget: what it holds, and what no
            // caller does.
            const std::uint64_t unheld = options_.mostMemory - std::min<std::uint64_t>(shared_.held, options_.mostMemory);
            e.caller->platform->LimitPictureBytes(e.cost - kCallerBytes + unheld);
            StepCaller(*e.caller, options_.limits, leaving_, now);
            const std::size_t cost = CallerCost(*e.caller);
            shared_.held += cost;
            shared_.held -= e.cost;
            e.cost = cost;
            if (e.caller->phase != Phase::Closed) ExchangeCaller(*e.caller, now);
            CutOffStalled(*e.caller, options_.limits, now);
            if (timed) {
                busy += Clock::now() - started;
                ++playing;
            }
            detecting_ += e.caller->phase == Phase::Detecting;
            settling_ += Settling(*e.caller);
        }
        // What the playing callers cost since the last tick: their steps and
        // writes, and what they sent. Accepting and detecting are left out:
        // in a burst of calls they would be laid on the few callers playing,
        // and the estimate would admit too few.
        playingBusy_ = Clock::duration::zero();
        if (playing > 0) {
            const double cost = std::chrono::duration<double>(busy).count() / playing;
            costPerCaller_ = measured_ ? costPerCaller_ + (cost - costPerCaller_) * kCostSmoothing : cost;
            measured_ = true;
        }
        Sweep();
        NoteRoom();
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
            Log([&] { return e.caller->address + ": cannot watch the connection: " + std::strerror(errno); });
            e.caller->phase = Phase::Closed;
            e.caller->ending = Ending::HungUp;
        }
    }

    // The closed callers logged and their connections closed.
    void Sweep() {
        const auto now = Clock::now();
        std::erase_if(callers_, [&](Entry& e) {
            if (e.caller->phase != Phase::Closed) return false;
            shared_.Leave(e.group, e.cost);
            Log([&] { return Summary(*e.caller, now); });
            if (e.out) {
                Unwatch(e.out->fd, e.caller->address);
                shutdown(e.out->fd, SHUT_WR);
                close(e.out->fd);
            }
            if (e.caller->ending == Ending::HungUp || hurry_) {
                Unwatch(e.in->fd, e.caller->address);
                close(e.in->fd);
            } else {
                // The end screen is all sent: the caller's client sees the
                // end of the stream after it, then the connection is read
                // until the client closes its end too.
                Linger(e.in->fd, EPOLL_CTL_MOD, e.caller->address, now);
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

    // The connection's sending side shut and what it still brings read
    // until its end or kLinger (`operation`: how it comes to be watched);
    // one the loop cannot watch, or has no memory for, closed at once.
    void Linger(int fd, int operation, std::string_view who, Clock::time_point now) noexcept {
        shutdown(fd, SHUT_WR);
        try {
            auto w = std::make_unique<Watched>(Watched{nullptr, fd, false, true, now + kLinger, false});
            lingering_.reserve(lingering_.size() + 1);
            if (Control(operation, fd, EPOLLIN | EPOLLRDHUP, w.get())) {
                lingering_.push_back(std::move(w));
                return;
            }
            Log([&] { return std::string(who) + ": cannot watch the connection: " + std::strerror(errno); });
        } catch (const std::bad_alloc&) {
            log_.Drop();
        }
        close(fd);
    }

    static void Discard(Watched& w) {
        char buffer[4096];
        const ssize_t n = read(w.fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) w.ended = true;
    }

    void Accept(Watched& listener) {
        for (int i = 0; i < kAcceptBatch; ++i) {
            // Full, with room elsewhere: the rest is the other workers'.
            if (LeaveCallsWaiting()) return WatchListeners();
            const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // One line for the spell, not one for every tick of it.
                    if (!shared_.outOfDescriptors.exchange(true)) {
                        Log([] { return std::string("cannot accept a caller: ") + std::strerror(errno); });
                    }
                    outOfDescriptors_ = true;
                    WatchListeners();
                } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    Log([] { return std::string("cannot accept a caller: ") + std::strerror(errno); });
                }
                return;
            }
            shared_.outOfDescriptors = false;
            try {
                TakeCaller(fd);
                NoteRoom();
            } catch (const std::bad_alloc&) {
                // No memory for its name or its line: closed unspoken to.
                close(fd);
                log_.Drop();
            }
        }
    }

    void TakeCaller(int fd) {
        const std::optional<std::string> peer = PeerName(fd);
        if (!peer) {
            close(fd);  // reset before it was accepted: no caller to speak of
            return;
        }
        if (options_.proxyProtocol) return AwaitHeader(fd, *peer);
        Admit(fd, *peer);
    }

    // With --proxy-protocol, before a connection is a caller: one from a
    // trusted balancer is watched for its header, any other refused.
    void AwaitHeader(int fd, const std::string& proxy) {
        const auto address = PeerAddress(fd);
        const bool trusted = address && std::any_of(options_.trustedProxies.begin(), options_.trustedProxies.end(),
                                                     [&](const Network& n) { return InNetwork(*address, n); });
        if (!trusted) {
            return Refuse(fd, proxy, "this service takes calls through its balancer only", "not a trusted proxy");
        }
        if (awaiting_.size() >= kMostAwaitingHeader) {
            Log([&] { return proxy + ": refused: " + std::to_string(awaiting_.size()) + " PROXY headers awaited"; });
            close(fd);
            return;
        }
        auto a = std::make_unique<AwaitingHeader>();
        a->watched = Watched{nullptr, fd, false, false, Clock::now() + kHeaderWait};
        a->watched.header = a.get();
        a->proxy = proxy;
        awaiting_.reserve(awaiting_.size() + 1);
        if (!Control(EPOLL_CTL_ADD, fd, EPOLLIN | EPOLLRDHUP, &a->watched)) {
            Log([&] { return proxy + ": cannot watch the connection: " + std::strerror(errno); });
            close(fd);
            return;
        }
        awaiting_.push_back(std::move(a));
    }

    void TakeHeader(AwaitingHeader& a) noexcept {
        try {
            ReadHeader(a);
        } catch (const std::bad_alloc&) {
            log_.Drop();
            Forget(a);
        }
    }

    // What has come of a header: peeked, so that the bytes after it stay
    // for the caller; those that can only be the header's are taken.
    void ReadHeader(AwaitingHeader& a) {
        std::uint8_t bytes[kMostBinaryHeader];
        const std::size_t had = a.taken.size();
        std::copy(a.taken.begin(), a.taken.end(), bytes);
        const ssize_t n = recv(a.watched.fd, bytes + had, sizeof bytes - had, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n <= 0) return EndAwaiting(a, "hung up before its PROXY header");
        const ProxyHeader header = ReadProxyHeader(std::span<const std::uint8_t>(bytes, had + static_cast<std::size_t>(n)));
        if (header.status == HeaderStatus::Malformed) return EndAwaiting(a, "refused: malformed PROXY header");
        const std::size_t take = header.status == HeaderStatus::Complete ? header.length - had : static_cast<std::size_t>(n);
        if (recv(a.watched.fd, bytes + had, take, MSG_DONTWAIT) != static_cast<ssize_t>(take)) {
            return EndAwaiting(a, "hung up before its PROXY header");
        }
        if (header.status == HeaderStatus::Incomplete) {
            a.taken.assign(bytes, bytes + had + take);
            return;
        }
        const int fd = a.watched.fd;
        const std::string caller = header.source ? AddressName(*header.source) : a.proxy;
        Unwatch(fd, "a balancer's connection");
        std::erase_if(awaiting_, [&](const auto& p) { return p.get() == &a; });
        try {
            Admit(fd, caller);
        } catch (const std::bad_alloc&) {
            close(fd);
            log_.Drop();
        }
    }

    void EndAwaiting(AwaitingHeader& a, std::string_view why) {
        Log([&] { return a.proxy + ": " + std::string(why); });
        Release(a, true);
        std::erase_if(awaiting_, [&](const auto& p) { return p.get() == &a; });
    }

    // No memory to go on with it: closed, with nothing allocated.
    void Forget(AwaitingHeader& a) noexcept {
        Release(a, false);
        std::erase_if(awaiting_, [&](const auto& p) { return p.get() == &a; });
    }

    template <class Drop>
    void DropAwaiting(const Drop& drop, std::string_view why, bool linger) {
        std::erase_if(awaiting_, [&](const std::unique_ptr<AwaitingHeader>& a) {
            if (!drop(*a)) return false;
            Log([&] { return a->proxy + ": refused: " + std::string(why); });
            Release(*a, linger);
            return true;
        });
    }

    // The connection closed; with `linger`, after what it still sends is
    // read (the header's peeked bytes among it), so that it is not a reset.
    void Release(AwaitingHeader& a, bool linger) noexcept {
        if (linger && lingering_.size() < kMostLingering) return Linger(a.watched.fd, EPOLL_CTL_MOD, a.proxy, Clock::now());
        Unwatch(a.watched.fd, "a balancer's connection");
        close(a.watched.fd);
    }

    // The limits, by the caller's address (`peer`), and the caller started.
    void Admit(int fd, const std::string& peer) {
        std::string group = AddressGroup(peer);
        int count = 0;
        switch (shared_.Admit(group, HasRoom(), options_.mostCallers, options_.mostPerAddress, LeastCallerCost(),
                              options_.mostMemory, count)) {
            case Shared::Admitted::ServiceFull:
                return Refuse(fd, peer, "the board has as many callers as it takes; call again later",
                              std::to_string(count) + " callers at once");
            case Shared::Admitted::AddressFull:
                return Refuse(fd, peer, "too many calls from your address at once; call again later",
                              std::to_string(count) + " calls from the address at once");
            case Shared::Admitted::MemoryFull:
                return Refuse(fd, peer, "the board has as many callers as it takes; call again later",
                              "the callers hold " + std::to_string(shared_.held / 1024) + " of " +
                                  std::to_string(options_.mostMemory / 1024) + " KiB (--max-memory)");
            case Shared::Admitted::IntroFull: {
                char why[96];
                std::snprintf(why, sizeof why, "the intro is full at %zu callers (%.0f us a caller a tick)",
                              callers_.size(), costPerCaller_ * 1e6);
                return Refuse(fd, peer, "the board's intro is full, call again in a minute", why);
            }
            case Shared::Admitted::Yes: break;
        }
        if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer) != 0) {
            Log([&] { return peer + ": cannot set the send buffer: " + std::strerror(errno); });
        }
        if (std::string error; !AddCaller(fd, fd, peer, std::move(group), count, error)) LogMade(error);
    }

    // One line to the caller, as much of it as the socket takes now, and
    // one to the log; then the close, after what the caller sent is read
    // (lingering), so that it is not a reset that could cost the caller
    // the line.
    void Refuse(int fd, const std::string& peer, const std::string& toCaller, const std::string& why) {
        const std::string line = toCaller + "\r\n";
        [[maybe_unused]] const ssize_t sent = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        Log([&] { return peer + ": refused: " + why; });
        if (lingering_.size() < kMostLingering) return Linger(fd, EPOLL_CTL_ADD, peer, Clock::now());
        char buffer[4096];
        for (int i = 0; i < 16 && recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0; ++i) {
        }
        close(fd);
    }

    // Whether one more caller can be stepped on time by this worker: its
    // first always is.
    bool HasRoom() const {
        const double budget = std::chrono::duration<double>(kTick).count() * kTickShareForCallers;
        return callers_.empty() || static_cast<double>(callers_.size() + 1) * costPerCaller_ <= budget;
    }

    const ServeOptions& options_;
    ServiceLog& log_;
    Shared& shared_;
    bool first_;
    int epoll_;
    std::vector<std::unique_ptr<Watched>> listeners_;
    std::string frameScratch_;  // every caller's frame is written here, then queued (outlives them)
    std::vector<Entry> callers_;
    std::vector<std::unique_ptr<Watched>> lingering_;
    std::vector<std::unique_ptr<AwaitingHeader>> awaiting_;
    bool leaving_ = false;
    bool hurry_ = false;  // the second signal, or the way out's time up: everything closed at once
    bool outOfDescriptors_ = false;  // accepting failed for want of descriptors or memory, this tick
    bool hadRoom_ = false;           // as last told to the others
    bool wasSettling_ = false;       // likewise
    int detecting_ = 0;              // callers in Phase::Detecting
    int settling_ = 0;               // callers whose cost is not yet in the estimate (Settling)
    int served_ = 0;
    Clock::duration playingBusy_{};  // exchanging with playing callers, since the last tick
    double costPerCaller_ = std::chrono::duration<double>(kFirstCostPerCaller).count();  // seconds a tick
    bool measured_ = false;  // costPerCaller_ is a measure, no longer kFirstCostPerCaller
};

}  // namespace

int Serve(const std::vector<int>& listeners, bool inetd, const ServeOptions& options, ServiceLog& log,
          ServeSignals signals) {
    Shared shared;
    shared.listeners = listeners;
    const int workers = inetd ? 1 : options.workers;
    std::vector<std::unique_ptr<Loop>> loops;
    for (int i = 0; i < workers; ++i) {
        loops.push_back(std::make_unique<Loop>(options, log, shared, i == 0));
        if (!loops.back()->Ready()) {
            loops.back()->Log([] { return std::string("cannot start the event loop: ") + std::strerror(errno); });
            for (const int fd : listeners) close(fd);
            return kExitFailed;
        }
    }
    std::string error;
    if (inetd) {
        int count = 0;
        shared.Admit("", true, 1, 1, LeastCallerCost(), options.mostMemory, count);
        if (!loops[0]->AddCaller(STDIN_FILENO, STDOUT_FILENO, PeerName(STDIN_FILENO).value_or("stdin"), "", count,
                                 error)) {
            loops[0]->LogMade(error);
            return kExitFailed;
        }
        loops[0]->Run(signals, true);
        return kExitOk;
    }
    for (auto& loop : loops) {
        for (const int fd : listeners) {
            if (!loop->AddListener(fd, error)) {
                loop->LogMade(error);
                for (const int listener : listeners) close(listener);
                return kExitFailed;
            }
        }
    }
    shared.stillListening = workers;
    std::vector<std::thread> threads;
    try {
        threads.reserve(static_cast<std::size_t>(workers - 1));
        for (int i = 1; i < workers; ++i) threads.emplace_back([&, i] { loops[i]->Run(signals, false); });
    } catch (const std::exception& e) {
        // The service goes on with the loops it could start; the others'
        // are closed, taking the listeners out of them.
        const int started = 1 + static_cast<int>(threads.size());
        loops[0]->Log([&] {
            return std::string("cannot start an event loop's thread: ") + e.what() + "; serving with " +
                   std::to_string(started);
        });
        shared.stillListening -= workers - started;
        loops.resize(static_cast<std::size_t>(started));
    }
    loops[0]->Run(signals, false);
    int served = loops[0]->Served();
    for (std::size_t i = 0; i < threads.size(); ++i) {
        threads[i].join();
        served += loops[i + 1]->Served();
    }
    loops[0]->Log([&] { return "stopped: " + std::to_string(served) + " callers served"; });
    return kExitOk;
}

}  // namespace intro::serve
