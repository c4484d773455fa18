// intro-serve-load: thousands of telnet callers of intro-serve at once from
// one process, over loopback only, for a bounded time. Each caller is one of
// a few kinds, mixed by counts:
//   good           a terminal that answers everything: telnet (window 80x24,
//                  its terminal type), device attributes, cursor reports; it
//                  should be shown 256 colours
//   sixel          the same with sixel in its attributes and its size in pixels
//   truecolor      the same, reading back a 24-bit colour
//   never-reading  negotiates, then never reads a byte
//   stalled        a terminal on a slow link: reads a little now and then
//   silent         reads everything, sends nothing at all
//   hostile        reads everything, sends telnet command storms, endless
//                  subnegotiations and garbage (never Escape or Ctrl+C)
// Good, sixel, truecolor and stalled callers press Escape after the play time
// (counted from the connection, and once the picture plays) and wait for the
// close; the others are hung up at the end. With --until-closed nobody
// presses anything: every caller that reads waits for the server to end its
// call (its way out on SIGTERM, sent by whoever runs the test), and the
// never-reading ones are held for the play time. For each kind
// it prints one line: callers, refused, connections that failed, closed by
// the server early, the picture mode seen, frames a second (median, least),
// Escape to the close (median, most), KiB received, the time to the first
// byte and the connections the server reset; then a line of totals. A frame
// is what ends with a cursor report request (ESC [ 6 n) after the picture
// began: the server ends every frame it sends with one, to learn when the
// terminal has drawn it.
//
// Exit status: 0 done, 1 cannot run (descriptors, the event loop), 2 bad
// options, 3 with --check: a caller did not get what its kind should.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::literals;

enum Kind { kGood, kSixel, kTrueColour, kNeverReading, kStalled, kSilent, kHostile, kKinds };
constexpr const char* kKindNames[kKinds] = {"good", "sixel", "truecolor", "never-reading", "stalled", "silent",
                                            "hostile"};
// The picture mode each answering kind should be shown.
enum Mode { kNoMode, k256, kTrue, kSixelMode };
constexpr Mode kWantedMode[kKinds] = {k256, kSixelMode, kTrue, kNoMode, k256, kNoMode, kNoMode};

bool Answers(Kind k) { return k == kGood || k == kSixel || k == kTrueColour || k == kStalled; }

constexpr int kMostCallers = 20000;
constexpr double kMostSeconds = 600;
constexpr std::size_t kReadSize = 64 * 1024;
// A stalled caller's link: this much every 50 ms, 20 KiB a second.
constexpr std::size_t kStalledRead = 1024;
constexpr double kStalledEvery = 0.05;
constexpr int kSmallReceiveBuffer = 4096;
constexpr double kHostileEvery = 0.05;
constexpr std::size_t kHostileBurst = 1500;
constexpr std::size_t kMostPending = 64 * 1024;  // a hostile caller's unsent bytes, beyond which it waits

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Options {
    int counts[kKinds] = {};
    double seconds = 10;
    double grace = 10;   // after Escape, how long a close is waited for
    double rate = 1000;  // connections started a second
    std::string term = "xterm-256color";
    int pixelWidth = 800, pixelHeight = 480;
    bool csv = false;
    bool check = false;
    bool untilClosed = false;
    bool mayRefuse = false;   // a refusal is a right outcome: the line, then a clean close
    std::string endText;      // what an answering caller must be sent after it leaves the picture
};

struct Caller {
    Kind kind = kGood;
    int fd = -1;
    bool connecting = true, done = false;
    bool refused = false, failed = false, closedEarly = false, ended = false;
    bool reset = false;  // the server's close was a reset, or it failed otherwise
    bool picture = false, leftPicture = false, endSeen = false;
    Mode mode = kNoMode;
    bool gotBytes = false;
    std::uint64_t refusalBytes = 0;  // a refusal's line, up to its end
    std::uint32_t watching = 0;
    double startedAt = 0, firstByteAt = 0, firstFrameAt = 0, escapeAt = 0, closedAt = 0;
    // Where the frames a second are counted to: Escape, or (--until-closed)
    // the picture's leaving.
    double playedUntil = 0;
    std::uint64_t framesPlayed = 0;
    double nextRead = 0, nextBurst = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t frames = 0;
    // telnet
    int telnetState = 0;  // 0 data, 1 IAC, 2 option, 3 subnegotiation, 4 IAC in it
    unsigned char verb = 0;
    std::string subnegotiation;
    std::uint64_t agreed = 0;  // options answered already, ours (bits 0-31) and theirs (32-63)
    // what a terminal sequence cut by a read left over
    std::string carry;
    std::string endTail;  // after the picture: the last bytes, for --end-text cut by a read
    std::string out;  // unsent
    // hostile
    std::uint64_t rng = 0;
    bool inSubnegotiation = false;
};

int Fail(const char* what) {
    std::fprintf(stderr, "intro-serve-load: %s: %s\n", what, std::strerror(errno));
    return 1;
}

std::uint64_t Next(std::uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

class Load {
public:
    explicit Load(const Options& o) : o_(o) {}

    int Run(const sockaddr_storage& address, socklen_t size);

private:
    void Start(Caller& c, double now);
    void Watch(Caller& c);
    void Handle(Caller& c, std::uint32_t events, double now);
    void ReadFrom(Caller& c, std::size_t most, double now);
    void Close(Caller& c, double now);
    void ClosedByServer(Caller& c, bool reset, double now);
    void Send(Caller& c, std::string_view bytes);
    void Flush(Caller& c, double now);
    void Telnet(Caller& c, const unsigned char* in, std::size_t n, std::string& data);
    void Scan(Caller& c, std::string& data, double now);
    void Burst(Caller& c);
    void Report() const;
    bool Checked() const;

    const Options& o_;
    int epoll_ = -1;
    sockaddr_storage address_{};
    socklen_t addressSize_ = 0;
    std::vector<Caller> callers_;
    std::string data_;  // scratch: a read's data, the telnet taken out
};

void Load::Watch(Caller& c) {
    // A caller that reads at its own pace (or never) is not woken by what
    // arrives; its errors and hang-ups still wake it, and one that never
    // reads learns of the server's close from its end of stream.
    const bool reads = c.kind != kNeverReading && c.kind != kStalled;
    std::uint32_t want = EPOLLERR | EPOLLHUP;
    if (c.connecting || !c.out.empty()) want |= EPOLLOUT;
    if (!c.connecting && reads) want |= EPOLLIN | EPOLLRDHUP;
    if (!c.connecting && c.kind == kNeverReading) want |= EPOLLRDHUP;
    if (want == c.watching) return;
    epoll_event e{want, {.ptr = &c}};
    epoll_ctl(epoll_, c.watching == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &e);
    c.watching = want;
}

void Load::Start(Caller& c, double now) {
    c.startedAt = now;
    c.fd = socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
        c.failed = c.done = true;
        return;
    }
    // Callers that leave the server's output unread are to be seen doing so
    // soon, not after megabytes.
    if (c.kind == kNeverReading || c.kind == kStalled) {
        setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &kSmallReceiveBuffer, sizeof kSmallReceiveBuffer);
    }
    const int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(c.fd, reinterpret_cast<const sockaddr*>(&address_), addressSize_) != 0 && errno != EINPROGRESS) {
        close(c.fd);
        c.fd = -1;
        c.failed = c.done = true;
        return;
    }
    Watch(c);
}

void Load::Close(Caller& c, double now) {
    if (c.done) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    c.fd = -1;
    c.done = true;
    c.closedAt = now;
}

// A caller that pressed Escape, or waits for the server's end of the call
// (--until-closed), has its close; any other was closed on by the server
// before it meant to hang up.
void Load::ClosedByServer(Caller& c, bool reset, double now) {
    c.reset = reset;
    if ((c.escapeAt > 0 || o_.untilClosed) && !c.refused) c.ended = true;
    else c.closedEarly = true;
    Close(c, now);
}

void Load::Send(Caller& c, std::string_view bytes) {
    if (c.kind == kSilent) return;
    c.out.append(bytes);
}

void Load::Flush(Caller& c, double now) {
    while (!c.out.empty()) {
        const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            c.closedEarly = c.escapeAt == 0;
            Close(c, now);
            return;
        }
    }
    Watch(c);
}

// The client's side of telnet: it does what the server asks where a real
// client would (our window size and terminal type, the server echoing,
// binary both ways, no go-ahead), each option answered once.
void Load::Telnet(Caller& c, const unsigned char* in, std::size_t n, std::string& data) {
    const auto command = [&](unsigned char verb, unsigned char option) {
        const char bytes[] = {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
        Send(c, std::string_view(bytes, 3));
    };
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = in[i];
        switch (c.telnetState) {
            case 0:
                if (b == kIac) c.telnetState = 1;
                else data += static_cast<char>(b);
                break;
            case 1:
                if (b == kIac) {
                    data += static_cast<char>(b);
                    c.telnetState = 0;
                } else if (b == kSb) {
                    c.subnegotiation.clear();
                    c.telnetState = 3;
                } else if (b >= kWill) {
                    c.verb = b;
                    c.telnetState = 2;
                } else {
                    c.telnetState = 0;
                }
                break;
            case 2: {
                c.telnetState = 0;
                if (b >= 32 || c.verb == kWont || c.verb == kDont) break;
                const bool theirs = c.verb == kWill;  // the server's option
                const std::uint64_t bit = std::uint64_t{1} << (b + (theirs ? 32 : 0));
                if (c.agreed & bit) break;
                c.agreed |= bit;
                if (theirs) {
                    command(b == kEcho || b == kSga || b == kBinary ? kDo : kDont, b);
                } else if (b == kSga || b == kBinary || b == kNaws || b == kTtype) {
                    command(kWill, b);
                    if (b == kNaws) Send(c, "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"sv);
                } else {
                    command(kWont, b);
                }
                break;
            }
            case 3:
                if (b == kIac) c.telnetState = 4;
                else if (c.subnegotiation.size() < 64) c.subnegotiation += static_cast<char>(b);
                break;
            case 4:
                if (b == kSe) {
                    c.telnetState = 0;
                    if (c.subnegotiation == "\x18\x01"sv) {
                        Send(c, "\xff\xfa\x18\x00"sv);
                        Send(c, o_.term);
                        Send(c, "\xff\xf0");
                    }
                } else {
                    c.telnetState = 3;
                }
                break;
        }
    }
}

// The server's terminal sequences that matter here, each starting with ESC.
enum Sequence { kCursorRequest, kAttributes, kPixelSize, kCellSize, kRendition, kPictureClear, kLeave, kSixelStart,
                kTrueColourSgr, kTrueColourSgr2, kIndexedSgr, kIndexedSgr2, kSequences };
constexpr std::string_view kSequenceText[kSequences] = {
    // The picture begins with its clear, after the detection's queries (sent
    // on the picture's screen already, a 24-bit colour among them).
    "\x1b[6n", "\x1b[c", "\x1b[14t", "\x1b[18t", "\x1bP$qm", "\x1b[0;40m\x1b[2J", "\x1b[?1049l", "\x1bP",
    "\x1b[38;2;", "\x1b[48;2;", "\x1b[38;5;", "\x1b[48;5;"};

// The sequence at the start of `s`; kSequences: none, or (with `cut`) not
// yet known, since `s` is the start of one.
Sequence SequenceAt(std::string_view s, bool& cut) {
    cut = false;
    // The longer of two with the same start first: a sixel picture's DCS
    // after the rendition request's.
    Sequence found = kSequences;
    for (int i = 0; i < kSequences; ++i) {
        const std::string_view t = kSequenceText[i];
        if (s.starts_with(t)) {
            if (found == kSequences || t.size() > kSequenceText[found].size()) found = static_cast<Sequence>(i);
        } else if (s.size() < t.size() && t.starts_with(s)) {
            cut = true;
        }
    }
    return found;
}

void Load::Scan(Caller& c, std::string& data, double now) {
    if (!c.gotBytes && data.find("call again") != std::string::npos) {
        c.refused = true;
        const std::size_t end = data.find("\r\n");
        c.refusalBytes = end == std::string::npos ? 0 : end + 2;
    }
    const bool answers = Answers(c.kind);
    std::size_t at = 0;
    std::size_t keep = data.size();
    for (;;) {
        const std::size_t esc = data.find('\x1b', at);
        if (esc == std::string::npos) break;
        at = esc + 1;
        bool cut = false;
        const Sequence s = SequenceAt(std::string_view(data).substr(esc), cut);
        if (cut) {
            keep = esc;  // decided with the next read
            break;
        }
        switch (s) {
            case kCursorRequest:
                if (c.picture && c.frames++ == 0) c.firstFrameAt = now;
                if (answers) Send(c, "\x1b[24;80R");
                break;
            case kAttributes:
                if (answers) Send(c, c.kind == kSixel ? "\x1b[?62;4;22c" : "\x1b[?62;22c");
                break;
            case kPixelSize:
                if (c.kind == kSixel) {
                    Send(c, "\x1b[4;" + std::to_string(o_.pixelHeight) + ";" + std::to_string(o_.pixelWidth) + "t");
                }
                break;
            case kCellSize:
                if (answers) Send(c, "\x1b[8;24;80t");
                break;
            case kRendition:
                if (answers) Send(c, c.kind == kTrueColour ? "\x1bP1$r0;48;2;1;2;3m\x1b\\" : "\x1bP1$r0m\x1b\\");
                break;
            case kPictureClear: c.picture = true; break;
            case kLeave:
                if (!c.leftPicture && o_.untilClosed && c.frames > 0) {
                    c.playedUntil = now;
                    c.framesPlayed = c.frames;
                }
                c.leftPicture = true;
                // A key, so that the server holds the call after the end screen no longer.
                if (c.escapeAt > 0) Send(c, "q");
                break;
            case kSixelStart:
            case kTrueColourSgr:
            case kTrueColourSgr2:
            case kIndexedSgr:
            case kIndexedSgr2:
                if (c.picture && c.mode == kNoMode) {
                    c.mode = s == kSixelStart ? kSixelMode : s == kIndexedSgr || s == kIndexedSgr2 ? k256 : kTrue;
                }
                break;
            case kSequences: break;
        }
    }
    c.carry.assign(data, keep, std::string::npos);
    if (c.leftPicture && !c.endSeen && !o_.endText.empty()) {
        // From the picture's leaving on (this read's bytes after it, or all
        // of them, but the carried start of a sequence), the end text looked
        // for across reads.
        const std::size_t left = data.rfind(kSequenceText[kLeave], keep);
        const std::size_t from = left == std::string::npos ? 0 : left;
        std::string& t = c.endTail;
        if (from < keep) t.append(data, from, keep - from);
        c.endSeen = t.find(o_.endText) != std::string::npos;
        if (t.size() >= o_.endText.size()) t.erase(0, t.size() - (o_.endText.size() - 1));
    }
}

void Load::ReadFrom(Caller& c, std::size_t most, double now) {
    static unsigned char buffer[kReadSize];
    const ssize_t n = recv(c.fd, buffer, std::min(most, sizeof buffer), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) return ClosedByServer(c, n < 0, now);
    if (c.bytesIn == 0) c.firstByteAt = now;
    c.bytesIn += static_cast<std::uint64_t>(n);
    data_ = c.carry;
    Telnet(c, buffer, static_cast<std::size_t>(n), data_);
    Scan(c, data_, now);
    c.gotBytes = true;
    Flush(c, now);
}

void Load::Handle(Caller& c, std::uint32_t events, double now) {
    if (c.done) return;
    if (c.connecting) {
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) {
            c.failed = true;
            Close(c, now);
            return;
        }
        c.connecting = false;
        if (c.kind == kNeverReading) {
            // All a client says unasked, then nothing more is read.
            Send(c, "\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xfb\x18\xff\xfa\x18\x00"sv);
            Send(c, o_.term);
            Send(c, "\xff\xf0\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03");
        }
        c.nextRead = c.nextBurst = now;
        Flush(c, now);
        return;
    }
    if (c.kind == kNeverReading || c.kind == kStalled) {
        if (events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) return ClosedByServer(c, (events & EPOLLERR) != 0, now);
    } else if (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) {
        ReadFrom(c, kReadSize, now);
        if (c.done) return;
    }
    if (events & EPOLLOUT) Flush(c, now);
}

// One burst of a hostile caller: any of a storm of option requests, a
// subnegotiation that goes on for burst after burst, garbage, two-byte
// commands, and window sizes and terminal types out of all bounds.
void Load::Burst(Caller& c) {
    if (c.out.size() > kMostPending) return;
    std::string b;
    const auto byte = [&] { return static_cast<unsigned char>(Next(c.rng)); };
    const auto add = [&b](unsigned char x) { b += static_cast<char>(x); };
    switch (Next(c.rng) % 6) {
        case 0:
            while (b.size() < kHostileBurst) {
                add(kIac);
                add(static_cast<unsigned char>(kWill + byte() % 4));
                add(byte());
            }
            break;
        case 1:
        case 2:
            // In a subnegotiation never ended, or in data: bytes of every
            // value but IAC, Escape and Ctrl+C.
            if (!c.inSubnegotiation && Next(c.rng) % 2 == 0) {
                add(kIac);
                add(kSb);
                add(byte());
                c.inSubnegotiation = true;
            }
            while (b.size() < kHostileBurst) {
                const unsigned char x = byte();
                if (x != kIac && x != 0x1b && x != 0x03) add(x);
            }
            break;
        case 3:
            while (b.size() < kHostileBurst) {
                add(kIac);
                add(static_cast<unsigned char>(0xf1 + byte() % 9));
            }
            break;
        case 4:
            if (c.inSubnegotiation) b += "\xff\xf0";
            c.inSubnegotiation = false;
            b += "\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0";
            b += "\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0"sv;
            b += "\xff\xfa\x18\x00"sv;
            b += std::string(300, 'x') + "\xff\xf0";
            break;
        default:
            // A subnegotiation with IAC inside it that is not its end.
            b += "\xff\xfa\x18";
            while (b.size() < kHostileBurst) {
                add(kIac);
                add(static_cast<unsigned char>(byte() % 240));
            }
            b += "\xff\xf0";
            c.inSubnegotiation = false;
            break;
    }
    Send(c, b);
}

int Load::Run(const sockaddr_storage& address, socklen_t size) {
    address_ = address;
    addressSize_ = size;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    int total = 0;
    for (const int n : o_.counts) total += n;
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < static_cast<rlim_t>(total) + 16) {
        std::fprintf(stderr, "intro-serve-load: %d callers need %d descriptors, and %llu may be open\n", total,
                     total + 16, static_cast<unsigned long long>(files.rlim_cur));
        return 1;
    }
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return Fail("epoll");

    // The kinds mixed evenly over the connections, each as its share.
    callers_.resize(static_cast<std::size_t>(total));
    {
        int placed[kKinds] = {};
        for (int i = 0; i < total; ++i) {
            int best = 0;
            double lag = -1;
            for (int k = 0; k < kKinds; ++k) {
                if (placed[k] >= o_.counts[k]) continue;
                const double behind = static_cast<double>(i + 1) * o_.counts[k] / total - placed[k];
                if (behind > lag) lag = behind, best = k;
            }
            ++placed[best];
            Caller& c = callers_[static_cast<std::size_t>(i)];
            c.kind = static_cast<Kind>(best);
            c.rng = 0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(i + 1);
        }
    }

    std::vector<epoll_event> events(1024);
    const double start = Now();
    const double lastStart = start + total / o_.rate;
    const double end = lastStart + o_.seconds + o_.grace;
    std::size_t started = 0;
    for (;;) {
        const double now = Now();
        while (started < callers_.size() && start + static_cast<double>(started) / o_.rate <= now) {
            Start(callers_[started++], now);
        }
        bool waiting = started < callers_.size();
        for (std::size_t i = 0; i < started; ++i) {
            Caller& c = callers_[i];
            if (c.done) continue;
            if (c.connecting) {
                waiting = true;
                continue;
            }
            if (o_.untilClosed) {
                // One that never reads may never see the close (its end of
                // stream waits behind the bytes it leaves unread): it is
                // held for the play time.
                waiting = waiting || c.kind != kNeverReading;
            } else if (Answers(c.kind)) {
                waiting = true;
                // Escape once the picture plays: before that the intro
                // has not taken the keyboard, and the key is lost.
                if (c.escapeAt == 0 && c.frames > 0 && now >= c.startedAt + o_.seconds) {
                    c.escapeAt = now;
                    c.playedUntil = now;
                    c.framesPlayed = c.frames;
                    Send(c, "\x1b");
                    Flush(c, now);
                    if (c.done) continue;
                }
            }
            if (c.kind == kStalled && now >= c.nextRead) {
                c.nextRead = now + kStalledEvery;
                ReadFrom(c, kStalledRead, now);
            }
            if (c.kind == kHostile && now >= c.nextBurst) {
                c.nextBurst = now + kHostileEvery;
                Burst(c);
                Flush(c, now);
            }
        }
        // Done: every caller that presses Escape (--until-closed: that
        // reads) closed, and the others had their play time; or the time is
        // up.
        if (now >= end || (!waiting && now >= lastStart + o_.seconds)) break;
        const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 5);
        if (n < 0 && errno != EINTR) return Fail("epoll_wait");
        const double after = Now();
        for (int i = 0; i < n; ++i) Handle(*static_cast<Caller*>(events[i].data.ptr), events[i].events, after);
    }
    const double now = Now();
    for (Caller& c : callers_) {
        if (c.fd >= 0) Close(c, now);
    }
    close(epoll_);
    Report();
    return o_.check && !Checked() ? 3 : 0;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

double Least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Most(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

const char* ModeName(Mode m) {
    switch (m) {
        case k256: return "256";
        case kTrue: return "truecolor";
        case kSixelMode: return "sixel";
        case kNoMode: break;
    }
    return "-";
}

void Load::Report() const {
    if (o_.csv) {
        std::printf("kind,callers,refused,failed,closed_early,mode,mode_right,ended,frames_s_median,frames_s_min,"
                    "escape_close_ms_median,escape_close_ms_max,kib_in_per_caller,first_byte_ms_median,"
                    "first_byte_ms_max,reset\n");
    } else {
        std::printf("%-13s %7s %7s %6s %5s %-9s %5s %5s %15s %19s %9s %16s %5s\n", "kind", "callers", "refused",
                    "failed", "early", "mode", "right", "ended", "frames/s med,min", "esc->close ms med,max",
                    "KiB/call", "1st byte ms med,max", "reset");
    }
    const auto line = [&](const char* name, auto in) {
        int callers = 0, refused = 0, failed = 0, early = 0, right = 0, ended = 0, resets = 0;
        double kib = 0;
        std::vector<double> rates, leaves, firsts;
        Mode wanted = kNoMode;
        for (const Caller& c : callers_) {
            if (!in(c)) continue;
            ++callers;
            refused += c.refused;
            failed += c.failed;
            early += c.closedEarly && !c.refused;
            right += c.mode == kWantedMode[c.kind] && kWantedMode[c.kind] != kNoMode;
            wanted = kWantedMode[c.kind];
            kib += static_cast<double>(c.bytesIn) / 1024;
            if (c.firstByteAt > 0) firsts.push_back(1000 * (c.firstByteAt - c.startedAt));
            if (c.framesPlayed > 1 && c.playedUntil > c.firstFrameAt) {
                rates.push_back(static_cast<double>(c.framesPlayed - 1) / (c.playedUntil - c.firstFrameAt));
            }
            if (c.ended) {
                ++ended;
                if (c.escapeAt > 0) leaves.push_back(1000 * (c.closedAt - c.escapeAt));
            }
            resets += c.reset;
        }
        if (callers == 0) return;
        const double perCaller = kib / callers;
        if (o_.csv) {
            std::printf("%s,%d,%d,%d,%d,%s,%d,%d,%.1f,%.1f,%.0f,%.0f,%.1f,%.1f,%.1f,%d\n", name, callers, refused,
                        failed, early, ModeName(wanted), right, ended, Median(rates), Least(rates), Median(leaves),
                        Most(leaves), perCaller, Median(firsts), Most(firsts), resets);
        } else {
            char rate[32], leave[32], first[32];
            std::snprintf(rate, sizeof rate, "%.1f,%.1f", Median(rates), Least(rates));
            std::snprintf(leave, sizeof leave, "%.0f,%.0f", Median(leaves), Most(leaves));
            std::snprintf(first, sizeof first, "%.1f,%.1f", Median(firsts), Most(firsts));
            std::printf("%-13s %7d %7d %6d %5d %-9s %5d %5d %15s %19s %9.1f %16s %5d\n", name, callers, refused,
                        failed, early, ModeName(wanted), right, ended, rate, leave, perCaller, first, resets);
        }
    };
    for (int k = 0; k < kKinds; ++k) line(kKindNames[k], [k](const Caller& c) { return c.kind == k; });
    line("all", [](const Caller&) { return true; });
}

// Every caller got what its kind should: nobody refused (--may-refuse: but
// with the line and a clean close) or failed, nobody but a never-reading
// one closed on early, and every caller that presses Escape (or is shown
// the way out, --until-closed) saw its picture mode and frames, then the
// picture left, the end text (--end-text) and a clean close. With
// --until-closed the callers that read must have been closed by the server.
bool Load::Checked() const {
    int wrong = 0;
    for (const Caller& c : callers_) {
        const bool answers = Answers(c.kind);
        const bool reads = c.kind != kNeverReading;
        std::string why;
        if (c.refused && !o_.mayRefuse) why = "refused";
        else if (c.refused && (c.reset || c.bytesIn != c.refusalBytes)) why = "refused, but not one line and a clean close";
        else if (c.refused) continue;
        else if (c.failed) why = "could not connect";
        else if (c.closedEarly && reads) why = "closed on before it hung up";
        else if (o_.untilClosed && reads && !c.ended) why = "not closed by the server";
        else if (answers && c.mode != kWantedMode[c.kind]) why = std::string("shown ") + ModeName(c.mode);
        else if (answers && c.framesPlayed == 0) why = "no frame before the way out";
        else if (answers && !(c.ended && c.leftPicture)) why = "no close after the way out and the end screen";
        else if (answers && !o_.endText.empty() && !c.endSeen) why = "no end text after the picture";
        else if (answers && c.reset) why = "closed with a reset";
        if (why.empty()) continue;
        if (wrong++ < 5) std::fprintf(stderr, "intro-serve-load: caller %zu (%s): %s\n",
                                      static_cast<std::size_t>(&c - callers_.data()), kKindNames[c.kind], why.c_str());
    }
    if (wrong > 0) std::fprintf(stderr, "intro-serve-load: %d callers did not get what their kind should\n", wrong);
    return wrong == 0;
}

constexpr const char* kUsage =
    "usage: intro-serve-load HOST:PORT [options]\n"
    "Calls intro-serve on loopback (127.0.0.1, [::1]) with many callers at once and prints\n"
    "a line for each kind of caller and one of totals.\n"
    "  --good N --sixel N --truecolor N --never-reading N --stalled N --silent N --hostile N\n"
    "                      callers of each kind (all 0 by default, 20000 at most in all)\n"
    "  --seconds S         each caller's play time before Escape (default 10, up to 600)\n"
    "  --grace S           how long the close after Escape is waited for (default 10)\n"
    "  --rate N            connections started a second (default 1000)\n"
    "  --term NAME         the terminal type callers name (default xterm-256color)\n"
    "  --pixels WxH        a sixel caller's window in pixels (default 800x480)\n"
    "  --csv               comma-separated values instead of a table\n"
    "  --check             exit 3 when a caller did not get what its kind should\n"
    "  --until-closed      nobody presses Escape or hangs up: each caller that reads waits\n"
    "                      (up to --seconds and --grace) for the server to end its call;\n"
    "                      the never-reading ones are held for --seconds\n"
    "  --may-refuse        with --check, a refusal (its line, then a clean close) is right\n"
    "  --end-text TEXT     with --check, what a caller that answers must be sent after it\n"
    "                      leaves the picture (a line of the end screen)\n"
    "Exit status: 0 done, 1 cannot run, 2 bad options, 3 a check failed.\n";

int Usage(const char* why) {
    std::fprintf(stderr, "intro-serve-load: %s\n%s", why, kUsage);
    return 2;
}

bool Number(const char* text, double least, double most, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && value >= least && value <= most;
}

// HOST:PORT with HOST a loopback address: 127.x.x.x, or ::1 in brackets.
bool Target(const std::string& text, sockaddr_storage& address, socklen_t& size) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    double port = 0;
    if (!Number(text.c_str() + colon + 1, 1, 65535, port)) return false;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) return false;
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        size = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1 && IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        size = sizeof *v6;
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    sockaddr_storage address{};
    socklen_t size = 0;
    bool haveTarget = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--csv") {
            o.csv = true;
            continue;
        }
        if (arg == "--check" || arg == "--until-closed" || arg == "--may-refuse") {
            (arg == "--check" ? o.check : arg == "--until-closed" ? o.untilClosed : o.mayRefuse) = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            if (haveTarget || !Target(argv[i], address, size)) {
                return Usage("the server is HOST:PORT on loopback: 127.0.0.1:PORT or [::1]:PORT");
            }
            haveTarget = true;
            continue;
        }
        if (i + 1 >= argc) return Usage((std::string(arg) + " needs a value").c_str());
        const char* value = argv[++i];
        double v = 0;
        int kind = -1;
        for (int k = 0; k < kKinds; ++k) {
            if (arg.substr(2) == kKindNames[k]) kind = k;
        }
        const std::string bad = std::string(arg) + ": " + value + " is out of bounds";
        if (kind >= 0) {
            if (!Number(value, 0, kMostCallers, v) || v != static_cast<int>(v)) return Usage(bad.c_str());
            o.counts[kind] = static_cast<int>(v);
        } else if (arg == "--seconds" || arg == "--grace") {
            if (!Number(value, 0.5, kMostSeconds, v)) return Usage(bad.c_str());
            (arg == "--seconds" ? o.seconds : o.grace) = v;
        } else if (arg == "--rate") {
            if (!Number(value, 1, 100000, v)) return Usage(bad.c_str());
            o.rate = v;
        } else if (arg == "--end-text") {
            o.endText = value;
            if (o.endText.empty() || o.endText.size() > 200) return Usage(bad.c_str());
        } else if (arg == "--term") {
            o.term = value;
            if (o.term.empty() || o.term.size() > 40) return Usage(bad.c_str());
        } else if (arg == "--pixels") {
            if (std::sscanf(value, "%dx%d", &o.pixelWidth, &o.pixelHeight) != 2 || o.pixelWidth < 1 ||
                o.pixelHeight < 1 || o.pixelWidth > 32767 || o.pixelHeight > 32767) {
                return Usage(bad.c_str());
            }
        } else {
            return Usage(("unknown option " + std::string(arg)).c_str());
        }
    }
    if (!haveTarget) return Usage("the server is HOST:PORT on loopback: 127.0.0.1:PORT or [::1]:PORT");
    int total = 0;
    for (const int n : o.counts) total += n;
    if (total < 1 || total > kMostCallers) return Usage("from 1 to 20000 callers in all");
    Load load(o);
    return load.Run(address, size);
}
