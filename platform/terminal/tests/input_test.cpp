// Keys and answers read from a terminal, the telnet layer, the door file.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "data/palette.h"
#include "platform/terminal/door32.h"
#include "platform/terminal/telnet.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_platform.h"

namespace intro {
namespace {

using Kind = TerminalEvent::Kind;
using namespace std::string_literals;

// Events written compactly: E Escape, I interrupt, C<marker><final>(params)
// control, D(text), A(text).
std::string Shown(const std::vector<TerminalEvent>& events) {
    std::string out;
    for (const TerminalEvent& e : events) {
        switch (e.kind) {
            case Kind::Escape: out += "E "; break;
            case Kind::Interrupt: out += "I "; break;
            case Kind::Control:
                out += "C";
                if (e.marker) out += e.marker;
                out += e.final;
                for (const int p : e.params) {
                    out += ',';
                    out += std::to_string(p);
                }
                out += " ";
                break;
            case Kind::Device: out += "D(" + e.text + ") "; break;
            case Kind::Application: out += "A(" + e.text + ") "; break;
        }
    }
    return out;
}

// The events of reads given one after another, then of the wait for what
// follows a lone ESC at the end running out.
std::string Read(const std::vector<std::string>& reads) {
    TerminalInput input;
    std::vector<TerminalEvent> events;
    for (const std::string& r : reads) ReadTerminalInput(input, r, events);
    TakeLoneEscape(input, events);
    return Shown(events);
}

TEST(TerminalInput, OnlyALoneEscapeIsTheEscapeKey) {
    struct Case {
        std::vector<std::string> reads;
        std::string events;
    };
    const std::vector<Case> cases = {
        {{"\x1b"}, "E "},
        {{"abc\x1b"}, "E "},                     // typed ahead, then Escape
        {{"\x1b\x1b"}, "E E "},                  // Alt+Escape, or Escape twice
        {{"\x1b", "\x1b"}, "E E "},              // twice, in two reads
        {{"\x1b", "[25;80R"}, "CR,25,80 "},      // an answer split after its ESC is no key
        {{"\x1b", "\x1b[25;80R"}, "E CR,25,80 "},  // Escape, then an answer
        {{"\x1b[A", "\x1bOP", "\x1b[15~"}, "CA C~,15 "},  // cursor and function keys are not Escape
        {{"\x1bx", "\x1b\x03"}, "I "},           // Alt+x; Alt+Ctrl+C is still Ctrl+C
        {{"\x03"}, "I "},
        {{"q\r\n\x7f\t "}, ""},                  // every other key is swallowed
        {{"\x1b[12;", "80R"}, "CR,12,80 "},      // an answer split across reads
        {{"\x1b[?62;4;22c\x1b[=67;84c\x1b[<0;4c"}, "C?c,62,4,22 C=c,67,84 C<c,0,4 "},
        {{"\x1bP1$r0;48:2::1:2:3m\x1b\\"}, "D(1$r0;48:2::1:2:3m) "},
        {{"\x1b_Gi=31;OK", "\x1b\\", "\x1b]11;rgb:0/0/0\x07"}, "A(Gi=31;OK) "},
        {{"\x1b[99999999999R"}, "CR,999999 "},   // huge numbers stop growing
        {{"\x1b[1" + std::string(100, ';') + "2R"}, [] {
             std::string e = "CR,1";
             for (int i = 0; i < 30; ++i) e += ",0";
             return e + ",2 ";
         }()},  // at most 32 numbers
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& r : c.reads) shown += "[" + r + "]";
        EXPECT_EQ(Read(c.reads), c.events) << shown;
    }
}

TEST(TerminalInput, AnswersSplitAnywhereReadAsWhole) {
    // Every kind of answer the detection and the pacing get, and keys
    // that begin with ESC: split at any one or two places, or one byte a
    // read, as a serial line delivers them, they read as they do whole.
    const std::string answers =
        "\x1b_Gi=31;OK\x1b\\\x1b[?62;4;22c\x1b[<0;1;2;3;4c\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[4;500;800t"
        "\x1b[8;25;80t\x1b[25;80R\x1b]11;rgb:0/0/0\x07\x1bOP\x1b[15~\x1b[=67;84c";
    const std::string whole = Read({answers});
    ASSERT_EQ(whole, "A(Gi=31;OK) C?c,62,4,22 C<c,0,1,2,3,4 D(1$r0;48:2::1:2:3m) Ct,4,500,800 Ct,8,25,80 CR,25,80 "
                     "C~,15 C=c,67,84 ");
    std::vector<std::string> bytes;
    for (const char c : answers) bytes.emplace_back(1, c);
    EXPECT_EQ(Read(bytes), whole);
    for (std::size_t i = 0; i <= answers.size(); ++i) {
        for (std::size_t j = i; j <= answers.size(); ++j) {
            ASSERT_EQ(Read({answers.substr(0, i), answers.substr(i, j - i), answers.substr(j)}), whole) << i << " " << j;
        }
    }
}

TEST(TerminalInput, KeysAreCountedAnswersNever) {
    struct Case {
        std::string bytes;
        std::uint64_t keys;
    };
    const std::vector<Case> cases = {
        // Answers to every query the intro sends, none a key.
        {"\x1b[12;40R\x1b[?62;22c\x1b[>0;136;0c\x1bP1$r0m\x1b\\\x1b[4;500;800t\x1b[8;25;80t"
         "\x1b_Gi=31;OK\x1b\\\x1b]11;rgb:0/0/0\x07\x1b[=67;84c",
         0},
        {"a\r\x03", 3},
        {"\x1b", 1},            // Escape, once nothing follows
        {"\x1b\x1b", 2},        // twice
        {"\x1bx", 1},           // Alt with a key
        {"\x1bOA\x1b[A", 2},    // up, in both cursor key modes
        {"\x1b[1;5C\x1b[15~", 2},  // Ctrl with right, F5
        {"q\x1b[24;80Rq", 2},   // keys around a cursor report
    };
    for (const Case& c : cases) {
        // Whole and one byte a read, as a serial line delivers them.
        for (const bool split : {false, true}) {
            TerminalInput input;
            std::vector<TerminalEvent> events;
            if (split) {
                for (const char b : c.bytes) ReadTerminalInput(input, std::string(1, b), events);
            } else {
                ReadTerminalInput(input, c.bytes, events);
            }
            TakeLoneEscape(input, events);
            EXPECT_EQ(input.keys, c.keys) << Shown(events) << (split ? " (a byte a read)" : "");
        }
    }
}

TEST(TerminalInput, RandomBytesWithoutEscapeOrCtrlCAreNoKey) {
    std::mt19937 random(12);
    for (int trial = 0; trial < 2000; ++trial) {
        TerminalInput input;
        std::vector<TerminalEvent> events;
        std::string bytes(random() % 64, '\0');
        for (char& b : bytes) {
            do b = static_cast<char>(random()); while (b == '\x1b' || b == '\x03');
        }
        ReadTerminalInput(input, bytes, events);
        ASSERT_TRUE(events.empty()) << trial;
        // An escape sequence with random content after it is never Escape either.
        ReadTerminalInput(input, "\x1b[" + bytes.substr(0, 5) + "~", events);
        for (const TerminalEvent& e : events) ASSERT_NE(e.kind, Kind::Escape) << trial;
    }
}

// A stepped platform over a socket pair, its keyboard taken, as a server
// runs one; the test is the terminal at the other end.
struct SteppedTerminal {
    int fds[2] = {-1, -1};
    Connection connection;
    std::atomic<int> stop{0};
    std::unique_ptr<TerminalPlatform> platform;

    SteppedTerminal() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        connection = OpenConnection(fds[0], fds[0], {});
        TerminalSettings settings;
        settings.mode = PictureMode::Colours16;
        settings.stepped = true;
        platform = std::make_unique<TerminalPlatform>(connection, settings, stop);
        platform->TakeKeyboard();
    }
    ~SteppedTerminal() {
        close(fds[0]);
        close(fds[1]);
    }
    // What is queued, sent and read away at the other end.
    void Flush() {
        std::string ignored;
        Exchange(connection, std::chrono::steady_clock::now() + std::chrono::milliseconds(20), ignored);
        char buffer[65536];
        while (recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    // A frame's turn: whether Escape was pressed by then.
    bool Escaped() {
        platform->WaitForRefresh();
        std::uint8_t code = 0;
        bool pressed = false;
        while (platform->NextScanCode(code)) pressed = pressed || code == 0x01;
        return pressed;
    }
};

void Wait(std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); }

TEST(TerminalPlatform, ALoneEscIsEscapeOnlyAfterTheWaitAndWithNoAnswerDue) {
    constexpr auto kWait = TerminalPlatform::kLoneEscapeWait;
    {
        SteppedTerminal t;
        t.platform->TakeInput("\x1b");
        EXPECT_FALSE(t.Escaped());
        Wait(kWait + std::chrono::milliseconds(10));
        EXPECT_TRUE(t.Escaped());
    }
    {
        // The rest within the wait: an answer, no key.
        SteppedTerminal t;
        t.platform->TakeInput("\x1b");
        Wait(kWait / 2);
        EXPECT_FALSE(t.Escaped());
        t.platform->TakeInput("[1;1R");
        Wait(kWait + std::chrono::milliseconds(10));
        EXPECT_FALSE(t.Escaped());
    }
    // While the detection waits, a lone ESC waits with it, however long its
    // rest takes: every attributes answer split after its ESC, and arriving
    // well after the wait, is still the detection's.
    SteppedTerminal t;
    t.platform->StartDetecting();
    for (int i = 0; i < kDetectionGroups; ++i) {
        t.platform->TakeInput("\x1b");
        Wait(kWait + std::chrono::milliseconds(10));
        EXPECT_FALSE(t.Escaped()) << i;
        t.platform->TakeInput("[?62;22c");
    }
    EXPECT_TRUE(t.platform->DetectingDone(std::chrono::steady_clock::now()));
    ASSERT_TRUE(t.platform->EnterGraphicsMode());
    EXPECT_TRUE(t.platform->Answers().answered);
    t.platform->LoadPalette(kIntroPalette);
    t.Flush();
    // A frame sent asks for a cursor report: Escape pressed meanwhile waits
    // for its answer, and is the key as soon as the answer begins.
    std::vector<std::uint8_t> frame(kFrameBytes, 0);
    for (std::size_t i = 0; i < frame.size(); i += 7) frame[i] = 63;
    t.platform->CopyToDisplay(std::span<const std::uint8_t, kFrameBytes>(frame.data(), kFrameBytes));
    ASSERT_EQ(t.platform->Pacing().unanswered, 1);
    t.platform->TakeInput("\x1b");
    Wait(kWait + std::chrono::milliseconds(10));
    EXPECT_FALSE(t.Escaped());
    t.platform->TakeInput("\x1b[25;80R");
    EXPECT_TRUE(t.Escaped());
    EXPECT_EQ(t.platform->Pacing().answers, 1u);
}

TEST(Telnet, CommandsAreSkippedAndFfIsDoubled) {
    struct Case {
        std::vector<std::string> reads;
        std::string data;
    };
    const std::vector<Case> cases = {
        {{"a\xff\xff" "b"}, "a\xff" "b"},
        {{"\xff\xfb\x01x\xff\xfd\x03y"}, "xy"},                 // WILL ECHO, DO SGA
        {{"\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0z"s}, "z"},       // NAWS subnegotiation
        {{"\xff", "\xfb", "\x01\x1b"}, "\x1b"},                 // split over three reads
        {{"\xff\xfa\x18\xff\xff\x01", "\xff\xf0!"}, "!"},      // IAC IAC inside a subnegotiation
        {{"\r", std::string("\0q", 2)}, "\rq"},                 // CR NUL is a CR
        {{"\xff\xf1\xff\xf6."}, "."},                           // NOP, AYT
    };
    for (const Case& c : cases) {
        TelnetFilter filter;
        std::string out;
        for (const std::string& r : c.reads) FilterTelnet(filter, r, out);
        EXPECT_EQ(out, c.data);
    }
    // The window size a client reports is kept, FFh doubled inside it too.
    TelnetFilter filter;
    std::string data;
    FilterTelnet(filter, "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s, data);
    EXPECT_EQ(filter.columns, 80);
    EXPECT_EQ(filter.rows, 25);
    FilterTelnet(filter, "\xff\xfa\x1f\x00\xff\xff\x00"s, data);
    FilterTelnet(filter, "\x30\xff\xf0x"s, data);
    EXPECT_EQ(filter.columns, 255);
    EXPECT_EQ(filter.rows, 48);
    EXPECT_EQ(filter.sizes, 2u);
    FilterTelnet(filter, "\xff\xfa\x18\x00XTERM\xff\xf0"s, data);  // a terminal type is no size
    EXPECT_EQ(filter.sizes, 2u);
    EXPECT_EQ(data, "x");
    std::string escaped;
    EscapeTelnet("\xff\x01\xff\xff", escaped);
    EXPECT_EQ(escaped, "\xff\xff\x01\xff\xff\xff\xff");
}

TEST(Door32, TheConnectionComesFromLinesOneAndTwo) {
    const auto telnet = ParseDoor32("2\r\n7\r\n38400\r\nBoard 1.0\r\n1\r\nA Caller\r\ncaller\r\n10\r\n60\r\n1\r\n1\r\n");
    ASSERT_TRUE(std::holds_alternative<DoorConnection>(telnet));
    EXPECT_EQ(std::get<DoorConnection>(telnet).kind, DoorConnection::Kind::Telnet);
    EXPECT_EQ(std::get<DoorConnection>(telnet).handle, 7);
    EXPECT_EQ(std::get<DoorConnection>(telnet).minutesLeft, 60);
    const auto local = ParseDoor32("0\n0\n");
    ASSERT_TRUE(std::holds_alternative<DoorConnection>(local));
    EXPECT_EQ(std::get<DoorConnection>(local).kind, DoorConnection::Kind::Local);
    EXPECT_EQ(std::get<DoorConnection>(local).minutesLeft, std::nullopt);
    const auto localTimed = ParseDoor32("0\n0\n0\nBoard\n1\nSysop\nsysop\n255\n 0 \n1\n1\n");
    ASSERT_TRUE(std::holds_alternative<DoorConnection>(localTimed));
    EXPECT_EQ(std::get<DoorConnection>(localTimed).minutesLeft, 0);
    for (const char* bad : {"", "3\n5\n", "telnet\n5\n", "2\n", "2\n-1\n", "2\nx5\n",
                            "2\n7\n38400\nB\n1\nA\na\n10\nsixty\n", "2\n7\n38400\nB\n1\nA\na\n10\n-5\n"}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(ParseDoor32(bad))) << bad;
    }
}

TEST(Door32, AFileThatCannotBeReadIsNamedWithTheReason) {
    const struct {
        const char* path;
        const char* error;
    } cases[] = {
        {"/nonexistent/DOOR32.SYS", "cannot read /nonexistent/DOOR32.SYS: No such file or directory"},
        {"/tmp", "cannot read /tmp: Is a directory"},
        {"/dev/null", "/dev/null: line 1 is not a connection type (0 local, 1 serial, 2 telnet)"},
    };
    for (const auto& c : cases) {
        const auto read = ReadDoor32(c.path);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.path;
        EXPECT_EQ(std::get<std::string>(read), c.error);
    }
}

}  // namespace
}  // namespace intro
