// One caller of the service over a socket pair, stepped as the server
// steps it: every way a call ends, and the command line.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/serve/caller.h"
#include "platform/serve/listen.h"
#include "platform/serve/options.h"

namespace intro::serve {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The caller's telnet client, at the other end of a socket pair.
struct Call {
    int client = -1;
    std::unique_ptr<Caller> caller;
    std::string received;

    explicit Call(int sendBuffer = 0, PictureMode mode = PictureMode::Cp437) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        if (sendBuffer > 0) {
            setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
            setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &sendBuffer, sizeof sendBuffer);
        }
        client = fds[1];
        caller = StartCaller(fds[0], fds[0], "test", mode, Clock::now());
    }
    ~Call() {
        close(caller->connection.in);
        if (client >= 0) close(client);
    }
    void Type(const std::string& bytes) { ASSERT_EQ(write(client, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void Read() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // One tick: the server's exchange and step, the client reading unless it stalls.
    void Tick(const CallerLimits& limits, bool leave = false, bool reading = true) {
        const auto now = Clock::now();
        ExchangeCaller(*caller, now);
        StepCaller(*caller, limits, leave, now);
        if (caller->phase != Phase::Closed) ExchangeCaller(*caller, Clock::now());
        CutOffStalled(*caller, limits, Clock::now());
        if (reading) Read();
    }
    // Ticks until the caller is playing (the detection waits on a client
    // that answers nothing), then `frames` more.
    void Play(const CallerLimits& limits, int frames) {
        for (int i = 0; i < 1000 && caller->phase == Phase::Detecting; ++i) {
            Tick(limits);
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(caller->phase, Phase::Playing);
        for (int i = 0; i < frames; ++i) Tick(limits);
    }
    void RunToClose(const CallerLimits& limits, bool leave = false, bool reading = true) {
        for (int i = 0; i < 100000 && caller->phase != Phase::Closed; ++i) Tick(limits, leave, reading);
        ASSERT_EQ(caller->phase, Phase::Closed);
    }
};

// A line of the end screen, as the code page 437 bytes carry it.
constexpr std::string_view kEndScreenLine = "+1 555 0147777";

// Limits that hold no call after its end screen, for the tests that are not
// about the hold.
CallerLimits Unheld() {
    CallerLimits limits;
    limits.endScreenHold = 0s;
    return limits;
}

TEST(Caller, EveryWayOutLeadsToTheEndScreenAndTheClose) {
    struct Case {
        const char* what;
        std::string typed;  // after 20 frames
        bool leave;         // the service ending
        CallerLimits limits;
        Ending ending;
        std::uint64_t framesToLeave;  // from the way out to the end
    };
    const CallerLimits normal = Unheld();
    CallerLimits shortStay = Unheld();
    shortStay.longestStay = 0s;
    const std::vector<Case> cases = {
        {"Escape", "\x1b", false, normal, Ending::Escape, 143},
        {"Ctrl+C ends at once", "\x03", false, normal, Ending::Interrupt, 0},
        {"the service ending", "", true, normal, Ending::Shutdown, 143},
        {"the longest stay", "", false, shortStay, Ending::LongestStay, 143},
        {"other keys and telnet commands do nothing",
         "q\r\n\xff\xf4\xff\xfd\x01\x1b[A\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s, false, normal, Ending::None, 0},
        // The service reads 4,096 bytes at a time: the first read ends in the report's ESC.
        {"a cursor report split across reads is no Escape", std::string(4095, 'q') + "\x1b[25;80R\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s, false, normal,
         Ending::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Call call;
        call.Play(c.limits, 20);
        if (!c.typed.empty()) call.Type(c.typed);
        if (c.ending == Ending::None) {
            for (int i = 0; i < 300; ++i) call.Tick(c.limits);
            EXPECT_EQ(call.caller->phase, Phase::Playing);
            EXPECT_EQ(call.caller->intro->state.quitState, QuitState::Running);
            EXPECT_EQ(call.caller->connection.telnet.columns, 80);
            continue;
        }
        call.RunToClose(c.limits, c.leave);
        EXPECT_EQ(call.caller->ending, c.ending);
        const std::uint64_t leaving =
            call.caller->leavingFrame == 0 ? 0 : call.caller->endFrame - call.caller->leavingFrame + 1;
        EXPECT_EQ(leaving, c.framesToLeave);
        EXPECT_NE(call.received.find(kEndScreenLine), std::string::npos);
        // The end screen is the last thing sent: the picture's screen was left before it.
        EXPECT_LT(call.received.rfind("\x1b[?1049l"), call.received.find(kEndScreenLine));
    }
}

TEST(Caller, AHangUpOrAStalledReaderIsClosedWithoutTheEndScreen) {
    {
        Call call;
        call.Play(CallerLimits{}, 10);
        close(call.client);
        call.client = -1;
        call.RunToClose(CallerLimits{});
        EXPECT_EQ(call.caller->ending, Ending::HungUp);
    }
    {
        // Hanging up on the way out is a hang-up, not the Escape before it.
        Call call;
        call.Play(CallerLimits{}, 10);
        call.Type("\x1b");
        // Fewer than the 143 frames of the way out, so the hang-up comes in the middle of it.
        for (int i = 0; i < 50; ++i) call.Tick(CallerLimits{});
        close(call.client);
        call.client = -1;
        call.RunToClose(CallerLimits{});
        EXPECT_EQ(call.caller->ending, Ending::HungUp);
    }
    {
        // A reader that never reads: its buffers fill, nothing more moves.
        Call call(4096);
        CallerLimits limits;
        limits.idleCutoff = 200ms;
        call.Play(limits, 0);
        const auto start = Clock::now();
        std::size_t most = 0;
        // A loop of its own, not RunToClose, because the cut-off is in real time: about 100 ticks
        // with their 2 ms sleeps make up the 200 ms. The 5 s bound ends a run in which it never
        // comes.
        while (call.caller->phase != Phase::Closed && Clock::now() - start < 5s) {
            call.Tick(limits, false, false);
            // `queued` keeps the bytes already written until all are out, so this peak is at least
            // what was waiting.
            most = std::max(most, call.caller->connection.queued.size());
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(call.caller->ending, Ending::Idle);
        // Frames were dropped, never queued: the queue holds at most one.
        EXPECT_GT(call.caller->platform->Pacing().framesSkipped, 0u);
        EXPECT_LT(most, 64u * 1024);
    }
}

TEST(Caller, TheEndScreenIsHeldUntilAKeyOrTheHoldsEnd) {
    struct Case {
        const char* what;
        std::string typed;  // once the end screen is all sent
        bool leave;         // the service ending
        bool hangUp;
        Clock::duration hold;
        bool closes;  // within 0.5 s
    };
    const std::vector<Case> cases = {
        {"a key", "q", false, false, 10s, true},
        {"Escape, once nothing follows it", "\x1b", false, false, 10s, true},
        {"an arrow key", "\x1b[B", false, false, 10s, true},
        {"late answers and telnet commands are no key", "\x1b[25;80R\x1b[?62;22c\xff\xf1\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s,
         false, false, 10s, false},
        {"nothing, till the hold's end", "", false, false, 100ms, true},
        {"nothing", "", false, false, 10s, false},
        {"the service ending", "", true, false, 10s, true},
        {"a hang-up", "", false, true, 10s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerLimits limits;
        limits.endScreenHold = c.hold;
        Call call;
        call.Play(limits, 20);
        call.Type("\x03");  // the end screen at once
        for (int i = 0; i < 10000 && call.caller->phase != Phase::Holding; ++i) call.Tick(limits);
        ASSERT_EQ(call.caller->phase, Phase::Holding);
        EXPECT_NE(call.received.find(kEndScreenLine), std::string::npos);
        const auto held = Clock::now();
        if (!c.typed.empty()) call.Type(c.typed);
        if (c.hangUp) {
            close(call.client);
            call.client = -1;
        }
        while (call.caller->phase != Phase::Closed && Clock::now() - held < 500ms) {
            call.Tick(limits, c.leave, !c.hangUp);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(call.caller->phase == Phase::Closed, c.closes);
        if (c.closes) {
            EXPECT_EQ(call.caller->ending, Ending::Interrupt);  // as the call was to end
            if (c.hold < 10s) {
                EXPECT_GE(Clock::now() - held, c.hold);
            }
        }
    }
    // A key typed while the end screen goes out, to a caller who is behind,
    // ends the hold once it is all sent.
    CallerLimits limits;
    limits.endScreenHold = 10s;
    Call call(4096);
    call.Play(limits, 20);
    call.Type("\x03");
    for (int i = 0; i < 1000 && call.caller->phase != Phase::Leaving; ++i) call.Tick(limits, false, false);
    ASSERT_EQ(call.caller->phase, Phase::Leaving);
    call.Type("q");
    const auto typed = Clock::now();
    while (call.caller->phase != Phase::Closed && Clock::now() - typed < 500ms) {
        call.Tick(limits);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(call.caller->phase, Phase::Closed);
    EXPECT_NE(call.received.find(kEndScreenLine), std::string::npos);
}

TEST(Caller, AnEscapeBeforeTheIntroRunsIsItsFirstKey) {
    Call call;
    call.Type("\x1b");
    call.Play(CallerLimits{}, 0);
    call.RunToClose(Unheld());
    EXPECT_EQ(call.caller->ending, Ending::Escape);
    EXPECT_EQ(call.caller->endFrame - call.caller->leavingFrame + 1, 143u);
}

TEST(Caller, AReaderThatIsBehindHoldsOneClearAtMostHoweverOftenItsWindowChanges) {
    Call call(4096);
    call.Type("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s);
    call.Play(CallerLimits{}, 0);
    for (int i = 0; i < 100; ++i) call.Tick(CallerLimits{}, false, false);  // the buffers fill
    const std::string clear = "\x1b[2J";
    std::size_t most = 0;
    for (int i = 0; i < 400; ++i) {
        call.Type(i % 2 == 0 ? "\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0"s : "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s);
        call.Tick(CallerLimits{}, false, false);
        const std::string& queued = call.caller->connection.queued;
        std::size_t clears = 0;
        for (auto at = queued.find(clear); at != std::string::npos; at = queued.find(clear, at + 1)) ++clears;
        most = std::max(most, clears);
    }
    EXPECT_EQ(call.caller->phase, Phase::Playing);
    EXPECT_LE(most, 1u);
}

TEST(ServeOptions, TheCommandLine) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
    };
    const std::vector<Case> cases = {
        {{"intro-serve"}, true},
        {{"intro-serve", "--listen", "[::1]:2323", "--max-callers", "500", "--max-per-address", "2"}, true},
        {{"intro-serve", "--longest-stay", "60", "--idle-cutoff", "5", "--mode", "cp437", "--inetd"}, true},
        {{"intro-serve", "--max-callers", "0"}, false},
        {{"intro-serve", "--max-callers", "12x"}, false},
        {{"intro-serve", "--longest-stay"}, false},
        {{"intro-serve", "--mode", "vga"}, false},
        {{"intro-serve", "--listen"}, false},
        {{"intro-serve", "--listen", "127.0.0.1:0"}, true},
        {{"intro-serve", "--listen", "0.0.0.0:65535"}, true},
        {{"intro-serve", "--listen", ":2323"}, true},
        {{"intro-serve", "--listen", "127.0.0.1:65536"}, false},
        {{"intro-serve", "--listen", "127.0.0.1:70000"}, false},
        {{"intro-serve", "--listen", "127.0.0.1:-1"}, false},
        {{"intro-serve", "--listen", "127.0.0.1:"}, false},
        {{"intro-serve", "--listen", "127.0.0.1:23x"}, false},
        {{"intro-serve", "--listen", "127.0.0.1:+23"}, false},
        {{"intro-serve", "--listen", "2323"}, false},
        // Numbers only: a name is not resolved.
        {{"intro-serve", "--listen", "localhost:2323"}, false},
        {{"intro-serve", "--listen", "::1"}, false},
        {{"intro-serve", "--listen", "::1:2323"}, false},
        {{"intro-serve", "--listen", "[localhost]:2323"}, false},
        {{"intro-serve", "--listen", "127.0.0.1.5:2323"}, false},
        {{"intro-serve", "--listen", "[::1]:0"}, true},
        {{"intro-serve", "--listen", "[::]:23"}, true},
        {{"intro-serve", "--verbose"}, false},
        {{"intro-serve", "--version"}, true},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseServeOptions(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(std::holds_alternative<ServeOptions>(parsed), c.ok) << c.args.back();
    }
    const auto defaults = std::get<ServeOptions>(ParseServeOptions(1, std::vector<const char*>{"intro-serve"}.data()));
    EXPECT_EQ(defaults.listen, "127.0.0.1:2323");
    const char* args[] = {"intro-serve", "--longest-stay", "60", "--max-per-address", "2"};
    const auto set = std::get<ServeOptions>(ParseServeOptions(5, args));
    EXPECT_EQ(set.limits.longestStay, 60s);
    EXPECT_EQ(set.mostPerAddress, 2);
    EXPECT_TRUE(std::get<ServeOptions>(ParseServeOptions(2, std::vector<const char*>{"intro-serve", "--version"}.data())).version);
}

TEST(Listen, ThePerAddressLimitCountsIPv4AddressesAndIPv6Slash64s) {
    struct Case {
        const char* peer;
        const char* group;
    };
    const Case cases[] = {
        {"127.0.0.1:40312", "127.0.0.1"},
        {"[::ffff:127.0.0.1]:40312", "127.0.0.1"},
        {"[2001:db8:1:2:3:4:5:6]:23", "2001:db8:1:2::/64"},
        {"[2001:db8:1:2:ffff::1]:24", "2001:db8:1:2::/64"},
        {"[2001:db8:1:3::1]:23", "2001:db8:1:3::/64"},
        {"[::1]:23", "::/64"},
        {"stdin", "stdin"},
    };
    for (const Case& c : cases) EXPECT_EQ(AddressGroup(c.peer), c.group) << c.peer;
}

TEST(ServeOptions, EachNumberTakesTheRangeItsHelpLineGives) {
    struct Case {
        std::string name;
        long least, most;
    };
    const Case cases[] = {
        {"--max-callers", 1, 10000},
        {"--max-per-address", 1, 10000},
        {"--longest-stay", 1, 86400},
        {"--idle-cutoff", 1, 86400},
        {"--max-memory", 1, 1048576},
    };
    const std::string usage = ServeUsage();
    for (const Case& c : cases) {
        const std::string range = std::to_string(c.least) + " to " + std::to_string(c.most);
        for (const long n : {c.least - 1, c.least, c.most, c.most + 1}) {
            const std::string value = std::to_string(n);
            const char* args[] = {"intro-serve", c.name.c_str(), value.c_str()};
            const auto parsed = ParseServeOptions(3, args);
            if (n == c.least || n == c.most) {
                EXPECT_TRUE(std::holds_alternative<ServeOptions>(parsed)) << c.name << " " << n;
            } else {
                ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.name << " " << n;
                EXPECT_EQ(std::get<std::string>(parsed), c.name + ": " + value + " is not a number from " + range);
            }
        }
        // The option's lines of --help, up to the next option's.
        const std::size_t at = usage.find("  " + c.name + " ");
        ASSERT_NE(at, std::string::npos) << c.name;
        const std::string lines = usage.substr(at, usage.find("\n  --", at) - at);
        EXPECT_NE(lines.find(range + ")"), std::string::npos) << lines;
    }
}


#if defined(__SANITIZE_ADDRESS__)
#define INTRO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INTRO_ASAN 1
#endif
#endif

// The heap in use, as the allocator counts it: AddressSanitizer's own
// allocator keeps no mallinfo2 counts, but its runtime tells (g++ 12 ships
// no header declaring it).
#ifdef INTRO_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
std::size_t HeapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
std::size_t HeapInUse() { return mallinfo2().uordblks; }
#endif

// The caller's telnet client reporting its window as `columns` x `rows`.
std::string WindowSize(int columns, int rows) {
    std::string naws = "\xff\xfb\x1f\xff\xfa\x1f"s;
    for (const int n : {columns, rows}) {
        naws += static_cast<char>(n >> 8);
        naws += static_cast<char>(n & 0xff);
    }
    return naws + "\xff\xf0"s;
}

TEST(CallerCost, BoundsTheHeapAPlayingCallerHolds) {
    const struct {
        int columns, rows;
    } windows[] = {{80, 24}, {200, 60}, {1000, 1000}};
    for (const PictureMode mode : {PictureMode::Cp437, PictureMode::Colours16, PictureMode::Colours256,
                                   PictureMode::TrueColour, PictureMode::Sixel, PictureMode::Kitty}) {
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string(PictureModeName(mode)) + " " + std::to_string(w.columns) + "x" +
                         std::to_string(w.rows));
            const std::size_t before = HeapInUse();
            Call call(0, mode);
            call.Type(WindowSize(w.columns, w.rows));
            call.Play(CallerLimits{}, 140);
            call.received.clear();  // the client's, not the caller's
            call.received.shrink_to_fit();
            const std::size_t held = HeapInUse() - before;
            EXPECT_LE(held, CallerCost(*call.caller));
            // Not so far above it that the budget is wasted. What a caller
            // holds after the same frames varies with how many of them the
            // pacing let through; the bound holds room for a whole frame of
            // every cell's longest sequence, which a large 24-bit picture
            // seldom sends (7.1 times what it holds was seen at 1000x1000).
            EXPECT_LE(CallerCost(*call.caller), 8 * held);
        }
    }
}

TEST(CallerCost, APictureOverItsLimitIsShownCheaper) {
    const PictureFit large = FitToCells(UsableSize({1000, 1000, 0, 0}));
    const PictureFit small = FitToCells(UsableSize({80, 24, 0, 0}));
    struct Case {
        const char* what;
        PictureMode mode;
        int columns, rows;  // the window
        std::size_t limit;
        PictureMode shown;
        bool wholeArea;
    };
    const Case cases[] = {
        {"no limit", PictureMode::TrueColour, 1000, 1000, SIZE_MAX, PictureMode::TrueColour, true},
        {"24-bit within its limit", PictureMode::TrueColour, 1000, 1000, PictureBytes(PictureMode::TrueColour, large),
         PictureMode::TrueColour, true},
        {"24-bit over it: 256 colours", PictureMode::TrueColour, 1000, 1000,
         PictureBytes(PictureMode::Colours256, large), PictureMode::Colours256, true},
        {"sixel over it: 256 colours", PictureMode::Sixel, 80, 24, PictureBytes(PictureMode::Colours256, small),
         PictureMode::Colours256, true},
        {"kitty over it: 256 colours", PictureMode::Kitty, 80, 24, PictureBytes(PictureMode::Colours256, small),
         PictureMode::Colours256, true},
        {"256 colours over it: fewer cells", PictureMode::Colours256, 1000, 1000, 200 * 1024, PictureMode::Colours256,
         false},
        {"24-bit far over it: 256 colours, fewer cells", PictureMode::TrueColour, 1000, 1000, 100 * 1024,
         PictureMode::Colours256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Call call(0, c.mode);
        call.caller->platform->LimitPictureBytes(c.limit);
        // A client naming its terminal: no board's, whose plainer picture is code page 437.
        call.Type(WindowSize(c.columns, c.rows) + "\xff\xfb\x18\xff\xfa\x18\x00xterm-256color\xff\xf0"s);
        call.Play(CallerLimits{}, 5);
        const TerminalPlatform& platform = *call.caller->platform;
        EXPECT_EQ(platform.Mode(), c.shown);
        EXPECT_LE(platform.PictureCost(), c.limit);
        const CellArea area = platform.PictureArea();
        const PictureFit& whole = c.columns == 80 ? small : large;
        if (c.wholeArea) {
            EXPECT_EQ(area.columns, whole.area.columns);
            EXPECT_EQ(area.rows, whole.area.rows);
        } else {
            EXPECT_LT(area.columns, whole.area.columns);
            // Centred where the whole picture would be.
            EXPECT_NEAR(area.left + area.columns / 2, whole.area.left + whole.area.columns / 2, 2);
            EXPECT_NEAR(area.top + area.rows / 2, whole.area.top + whole.area.rows / 2, 2);
        }
    }
}

}  // namespace
}  // namespace intro::serve

