// Keys and answers read from a terminal, the telnet layer, the door file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal/door32.h"
#include "platform/terminal/telnet.h"
#include "platform/terminal/terminal_input.h"

namespace intro {
namespace {

using Kind = TerminalEvent::Kind;
using namespace std::string_literals;

// The events of reads given one after another, written compactly: E
// Escape, I interrupt, C<marker><final>(params) control, D(text), A(text).
std::string Read(const std::vector<std::string>& reads) {
    TerminalInput input;
    std::vector<TerminalEvent> events;
    for (const std::string& r : reads) ReadTerminalInput(input, r, events);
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

TEST(TerminalInput, OnlyALoneEscapeIsTheEscapeKey) {
    struct Case {
        std::vector<std::string> reads;
        std::string events;
    };
    const std::vector<Case> cases = {
        {{"\x1b"}, "E "},
        {{"abc\x1b"}, "E "},                     // typed ahead, then Escape
        {{"\x1b\x1b"}, "E E "},                  // Alt+Escape, or Escape twice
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
    const auto local = ParseDoor32("0\n0\n");
    ASSERT_TRUE(std::holds_alternative<DoorConnection>(local));
    EXPECT_EQ(std::get<DoorConnection>(local).kind, DoorConnection::Kind::Local);
    for (const char* bad : {"", "3\n5\n", "telnet\n5\n", "2\n", "2\n-1\n", "2\nx5\n"}) {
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
