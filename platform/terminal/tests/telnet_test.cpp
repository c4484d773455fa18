// The telnet options a service negotiates, and what a client reports in
// its subnegotiations.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/terminal/telnet.h"
#include "platform/terminal/terminal_platform.h"

namespace intro {
namespace {

using namespace std::string_literals;

// The opening is compared byte for byte, so the order of offers and requests is pinned as well as
// their content. The s suffix covers the whole joined literal and keeps its zero bytes; as a plain
// C string it would end at the 00h of BINARY.
TEST(TelnetOptions, TheServiceOffersAndAsksOnce) {
    TelnetFilter filter;
    EXPECT_EQ(StartNegotiation(filter),
              "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00"            // WILL ECHO, SGA, BINARY
              "\xff\xfd\x03\xff\xfd\x00\xff\xfd\x1f\xff\xfd\x18"s);  // DO SGA, BINARY, NAWS, TTYPE
}

// An answer is due only when a request changes an option's state or has to be refused. DO ECHO
// merely confirms the offer already made and gets silence; DONT ECHO after it turns the option off
// and gets WONT ECHO. Answering confirmations too could set two ends replying to each other
// forever.
TEST(TelnetOptions, EachRequestIsAnsweredOnlyWhereItChangesAnOption) {
    struct Case {
        const char* what;
        std::string sent;     // by the client, after the service's offer
        std::string answers;  // by the service
        // Feeds sent in reads of one byte, so a command has to survive in the filter between
        // calls.
        bool byteByByte = false;
    };
    const std::vector<Case> cases = {
        {"agreeing to what was asked", "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfb\x00"s, ""},
        {"refusing what was asked", "\xff\xfe\x01\xff\xfc\x1f"s, ""},
        {"agreeing twice", "\xff\xfd\x01\xff\xfd\x01"s, ""},
        {"terminal type: asked for its name", "\xff\xfb\x18"s, "\xff\xfa\x18\x01\xff\xf0"s},
        {"an option we do not do", "\xff\xfd\x22"s, "\xff\xfc\x22"s},
        {"an option we do not want", "\xff\xfb\x27"s, "\xff\xfe\x27"s},
        {"an option number past 63", "\xff\xfd\xc8\xff\xfb\xc8"s, "\xff\xfc\xc8\xff\xfe\xc8"s},
        {"echo taken, then turned off", "\xff\xfd\x01\xff\xfe\x01"s, "\xff\xfc\x01"s},
        {"window size agreed, then withdrawn", "\xff\xfb\x1f\xff\xfc\x1f"s, "\xff\xfe\x1f"s},
        {"turning off what is off", "\xff\xfe\x01\xff\xfe\x01\xff\xfc\x05"s, ""},
        {"split across reads", "\xff\xfd\x22\xff\xfb\x18"s, "\xff\xfc\x22\xff\xfa\x18\x01\xff\xf0"s, true},
    };
    for (const Case& c : cases) {
        TelnetFilter filter;
        // Called for its effect on the filter: the offers it returns are dropped here and are not
        // part of answers, which starts out empty.
        StartNegotiation(filter);
        std::string data;
        if (c.byteByByte) {
            for (const char ch : c.sent) FilterTelnet(filter, std::string(1, ch), data);
        } else {
            FilterTelnet(filter, c.sent, data);
        }
        EXPECT_EQ(filter.answers, c.answers) << c.what;
        EXPECT_EQ(data, "") << c.what;
    }
}

// A filter on which StartNegotiation was never called still strips commands from the data but
// replies to none of them.
TEST(TelnetOptions, ADoorAnswersNothingAndRepeatedRequestsAreBounded) {
    TelnetFilter door;
    std::string data;
    FilterTelnet(door, "\xff\xfd\x22\xff\xfb\x18x"s, data);
    EXPECT_EQ(door.answers, "");
    EXPECT_EQ(data, "x");

    TelnetFilter service;
    StartNegotiation(service);
    std::string flood;
    // Three commands a round, 30,000 in all: an option that is refused, then echo switched off and
    // on again so that its state keeps changing.
    for (int i = 0; i < 10000; ++i) flood += "\xff\xfd\x22\xff\xfe\x01\xff\xfd\x01"s;
    FilterTelnet(service, flood, data);
    // Six bytes is the longest answer, the request for the terminal type (FF FA 18 01 FF F0); a
    // refusal takes three.
    EXPECT_LE(service.answers.size(), static_cast<std::size_t>(TelnetFilter::kMostAnswers) * 6);
}

// No negotiation is started here, so reports are read whether or not the service asked for them. A
// size is two 16-bit numbers, high byte first: 00 84 00 2A is 132 by 42, and FE00h, 65024, is
// capped to 1000.
TEST(TelnetOptions, WindowSizeAndTerminalTypeAreReadFromSubnegotiations) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        int columns, rows;
        std::string type;
        std::string data;
    };
    // In the last case the bytes around the stray FF F1 would still add up to 80 by 24, yet no
    // size is taken, and the rest up to FF F0 does not leak into the data.
    const std::vector<Case> cases = {
        {"80 by 24", {"a\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0z"s}, 80, 24, "", "az"},
        {"split byte by byte", {"\xff", "\xfa", "\x1f", "\x00"s, "\x84", "\x00"s, "\x2a", "\xff", "\xf0"}, 132, 42, "", ""},
        {"255 columns: FFh doubled", {"\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0"s}, 255, 25, "", ""},
        {"0 by 0: not known", {"\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0"s}, 0, 0, "", ""},
        {"a huge window is capped", {"\xff\xfa\x1f\xfe\x00\xfe\x00\xff\xf0"s}, 1000, 1000, "", ""},
        {"the wrong length is ignored", {"\xff\xfa\x1f\x00\x50\x00\xff\xf0q"s}, 0, 0, "", "q"},
        {"a resize: the last one counts",
         {"\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s, "\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0"s}, 100, 30, "", ""},
        {"terminal type, lower case", {"\xff\xfa\x18\x00XTERM-256COLOR\xff\xf0"s}, 0, 0, "xterm-256color", ""},
        {"terminal type without control bytes", {"\xff\xfa\x18\x00vt\x1b[2J100\xff\xf0"s}, 0, 0, "vt[2j100", ""},
        {"terminal type of SEND, not IS", {"\xff\xfa\x18\x01\xff\xf0"s}, 0, 0, "", ""},
        {"an over-long subnegotiation is dropped, the data after it kept",
         {"\xff\xfa\x18\x00"s + std::string(5000, 'x') + "\xff\xf0!"s}, 0, 0, "", "!"},
        {"a command inside a subnegotiation spoils it",
         {"\xff\xfa\x1f\x00\x50\xff\xf1\x00\x18\xff\xf0."s}, 0, 0, "", "."},
    };
    for (const Case& c : cases) {
        TelnetFilter filter;
        std::string data;
        for (const std::string& r : c.reads) FilterTelnet(filter, r, data);
        EXPECT_EQ(filter.columns, c.columns) << c.what;
        EXPECT_EQ(filter.rows, c.rows) << c.what;
        EXPECT_EQ(filter.terminalType, c.type) << c.what;
        EXPECT_EQ(data, c.data) << c.what;
    }
    // A name somewhat too long is cut to kLongestTerminalType, unlike the 5000 bytes above, which
    // are dropped whole.
    TelnetFilter longName;
    std::string ignored;
    FilterTelnet(longName, "\xff\xfa\x18\x00"s + std::string(60, 'a') + "\xff\xf0"s, ignored);
    EXPECT_EQ(longName.terminalType, std::string(TelnetFilter::kLongestTerminalType, 'a'));
}

TEST(TelnetOptions, TheReportsArePendingUntilTheClientAnswers) {
    TelnetFilter filter;
    StartNegotiation(filter);
    std::string data;
    EXPECT_TRUE(TerminalReportPending(filter));
    FilterTelnet(filter, "\xff\xfb\x1f\xff\xfb\x18"s, data);
    // WILL for the terminal type only promises a name; the name itself comes in a later
    // subnegotiation.
    EXPECT_TRUE(TerminalReportPending(filter));  // the name still to come
    FilterTelnet(filter, "\xff\xfa\x18\x00xterm\xff\xf0"s, data);
    // No size has arrived, only the agreement to send one, and that does not keep the reports
    // pending.
    EXPECT_FALSE(TerminalReportPending(filter));

    // A refusal settles a report as well, so nobody goes on waiting for a client that will never
    // send it.
    TelnetFilter refused;
    StartNegotiation(refused);
    FilterTelnet(refused, "\xff\xfc\x1f\xff\xfc\x18"s, data);
    EXPECT_FALSE(TerminalReportPending(refused));
}

// A door's own request for the window size is a command, not data: sent
// through the escaping of data its FFh would be doubled.
TEST(TelnetOptions, ADoorAsksForTheWindowSizeAsACommand) {
    // A socket pair plays the line to the caller: the platform reads and writes fds[0], and the
    // test looks at what comes out of fds[1].
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Connection connection = OpenConnection(fds[0], fds[0], {true, true, 0});
    TerminalSettings settings;
    settings.door = true;
    settings.mode = PictureMode::Cp437;
    const std::atomic<int> stop{0};
    TerminalPlatform platform(connection, settings, stop);
    ASSERT_TRUE(platform.EnterGraphicsMode());  // the detection gives up on a silent client
    std::string input;
    Exchange(connection, Connection::Clock::now(), input);
    char buffer[65536];
    // Without MSG_DONTWAIT a platform that sent nothing would hang the test here; with it recv
    // returns -1 and the next check fails.
    const ssize_t n = recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    const std::string sent(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(sent.substr(0, 3), "\xff\xfd\x1f"s);
    // Looks through the whole output for the request with its FFh doubled, which a client would
    // take as a data byte FFh followed by two more.
    EXPECT_EQ(sent.find("\xff\xff\xfd\x1f"s), std::string::npos);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace intro
