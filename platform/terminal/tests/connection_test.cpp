// The connection over a socket pair, and the pacing by the terminal's answers.
#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/terminal/connection.h"
#include "platform/terminal/picture_modes.h"
#include "platform/terminal/picture_pacing.h"

namespace intro {
namespace {

using Clock = Connection::Clock;
using std::chrono::milliseconds;

// The test holds both ends. A test that closes `theirs` itself must set it to -1, or the
// destructor would close that descriptor number a second time.
struct SocketPair {
    int ours = -1, theirs = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ours = fds[0];
        theirs = fds[1];
    }
    ~SocketPair() {
        close(ours);
        if (theirs >= 0) close(theirs);
    }
    // Takes what has arrived without waiting: on an empty socket MSG_DONTWAIT makes recv return
    // -1, at a closed end it returns 0, and either ends the loop. What is read is gone, so a later
    // call returns only newer bytes.
    std::string ReadTheirs() {
        std::string got;
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(theirs, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return got;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

TEST(Connection, ATelnetDoorTranslatesBothWays) {
    SocketPair pair;
    Connection c = OpenConnection(pair.ours, pair.ours, {true, true, 0});
    Send(c, "row\n\xff");
    std::string input;
    // Three bytes of telnet negotiation (IAC WILL ECHO), then an Escape. Only the Escape may come
    // through as input. The exact match on the other side also shows that no reply to the
    // negotiation was mixed into the output.
    ASSERT_EQ(write(pair.theirs, "\xff\xfb\x01\x1b", 4), 4);
    Exchange(c, Clock::now() + milliseconds(200), input);
    EXPECT_TRUE(Drained(c));
    EXPECT_EQ(pair.ReadTheirs(), "row\r\n\xff\xff");
    EXPECT_EQ(input, "\x1b");
}

// What is queued for each pair of options: LF as CR LF, FFh doubled, at the
// ends as well as between plain stretches.
TEST(Connection, QueuedBytesAreTranslatedAsTheOptionsSay) {
    struct Case {
        bool telnet, crlf;
        std::string bytes, queued;
    };
    const Case cases[] = {
        {false, false, "a\nb\xff", "a\nb\xff"},
        {true, false, "\xff" "ab\xff\xff" "c\n\xff", "\xff\xff" "ab\xff\xff\xff\xff" "c\n\xff\xff"},
        {false, true, "\nab\n\ncd\n", "\r\nab\r\n\r\ncd\r\n"},
        {true, true, "\n\xff\n" "a\xff" "b\n", "\r\n\xff\xff\r\n" "a\xff\xff" "b\r\n"},
        {true, true, "plain", "plain"},
        {true, true, "", ""},
    };
    for (const Case& k : cases) {
        Connection c;
        c.options = {k.telnet, k.crlf, 0};
        Send(c, k.bytes);
        EXPECT_EQ(c.queued, k.queued) << "telnet " << k.telnet << ", CR LF " << k.crlf << ": " << k.bytes;
    }
}

// Dropping what is queued keeps the frame being written only up to the next
// place where none of its sequences is open, and drops the frames after it.
TEST(Connection, DroppingCutsTheFrameBeingWrittenWhereNoSequenceIsOpen) {
    struct Case {
        const char* what;
        std::string frame;
        FrameCut cut;
        std::size_t sent;  // of the frame, when the queue is dropped
        std::string kept;  // of the frame, the closing included
    };
    const Case cases[] = {
        {"half blocks: at the next sequence", "\x1b[31mAB\x1b[32mCD", kHalfBlockCut, 6, "\x1b[31mAB"},
        {"sixel: inside a run of sixels", "\x1bPq#1~~??~~??~~", kSixelCut, 6, "\x1bPq#1~\x1b\\"},
        {"sixel: not inside a repeat", "\x1bPq!12~~?", kSixelCut, 4, "\x1bPq!12~\x1b\\"},
        {"sixel: not inside the introducer", "\x1bP0;1q#1~~", kSixelCut, 2, "\x1bP0;1q\x1b\\"},
        {"sixel: at a colour's choice", "\x1bPq~~#2~~", kSixelCut, 4, "\x1bPq~\x1b\\"},
        {"kitty: the image whole", "\x1b_Ga=T;AAAA\x1b\\", FrameCut{}, 3, "\x1b_Ga=T;AAAA\x1b\\"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Connection c;
        SendFrame(c, k.frame, k.cut);
        SendFrame(c, "the next frame", k.cut);
        c.sent = k.sent;
        DropQueued(c);
        EXPECT_EQ(c.queued, k.kept);
    }
}

TEST(Connection, WritesNeverBlockWhenTheOtherEndReadsNothing) {
    SocketPair pair;
    Connection c = OpenConnection(pair.ours, pair.ours, {});
    // 16 MiB, far more than the socket takes while nobody reads. Exchange must still come back
    // near its deadline with the rest queued, and a full socket must not count as a failed output.
    Send(c, std::string(16 << 20, 'x'));
    std::string input;
    const auto start = Clock::now();
    Exchange(c, start + milliseconds(30), input);
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_FALSE(Drained(c));
    EXPECT_FALSE(c.outputFailed);
}

TEST(Connection, TheRateCapHoldsBytesBackAndAHangUpIsNoticed) {
    SocketPair pair;
    // 24,000 bits a second: 3,000 bytes a second, so 600 bytes take 0.2 s.
    Connection c = OpenConnection(pair.ours, pair.ours, {false, false, 24000});
    Send(c, std::string(600, 'x'));
    std::string input;
    Exchange(c, Clock::now() + milliseconds(100), input);
    // About 300 bytes are due after 100 ms; the bounds of 150 and 450 leave room for a late or
    // slow scheduler.
    const std::size_t early = pair.ReadTheirs().size();
    EXPECT_GT(early, 150u);
    EXPECT_LT(early, 450u);
    while (!Drained(c)) Exchange(c, Clock::now() + milliseconds(20), input);
    EXPECT_EQ(early + pair.ReadTheirs().size(), 600u);

    close(pair.theirs);
    pair.theirs = -1;
    Exchange(c, Clock::now() + milliseconds(100), input);
    EXPECT_TRUE(c.inputClosed);
    // Reading shows only that the input has ended. The output fails when something is written to
    // the closed socket, so there must be bytes to send.
    Send(c, "more");
    Exchange(c, Clock::now() + milliseconds(100), input);
    EXPECT_TRUE(c.outputFailed);
    EXPECT_TRUE(OtherEndGone(c));
}

TEST(Connection, AWriteThatFailsHereIsNoHangUp) {
    // Writing to /dev/full fails with "no space left", an error of this side, so the output is
    // failed while the other end is not reported gone.
    const int full = open("/dev/full", O_RDWR);
    ASSERT_GE(full, 0);
    Connection c = OpenConnection(full, full, {});
    Send(c, "x");
    std::string input;
    Exchange(c, Clock::now() + milliseconds(50), input);
    EXPECT_TRUE(c.outputFailed);
    EXPECT_FALSE(OtherEndGone(c));
    close(full);
}

// Looks every 10 ms (as often as frames go) with output waiting all along,
// moving or not as each case says; `pause`: one look that long after the
// one before, which a stopped process makes.
TEST(OutputWatch, StalledOnlyWhenWaitingOutputDoesNotMoveForTheCutoff) {
    const auto cutoff = milliseconds(500);
    const struct {
        const char* what;
        bool waiting;       // output queued at every look
        bool moving;        // some of it goes out between looks
        Clock::duration pause;
        int looks;
        bool stalled;
    } cases[] = {
        {"nothing waits", false, false, {}, 100, false},
        {"waiting output goes out", true, true, {}, 100, false},
        {"waiting output stays, short of the cutoff", true, false, {}, 49, false},
        {"waiting output stays past the cutoff", true, false, {}, 52, true},
        {"a pause of the process is no idleness", true, false, milliseconds(3000), 45, false},
        {"idleness goes on counting after a pause", true, false, milliseconds(3000), 55, true},
    };
    for (const auto& c : cases) {
        Connection connection;
        auto now = Clock::time_point{} + std::chrono::hours(1);
        OutputWatch watch = WatchOutput(connection, now);
        bool stalled = false;
        for (int i = 0; i < c.looks; ++i) {
            now += i == 20 && c.pause > Clock::duration::zero() ? c.pause : milliseconds(10);
            connection.queued = c.waiting ? "frame" : "";
            connection.sent = 0;
            if (c.moving) ++connection.totalWritten;
            stalled = OutputStalled(watch, connection, now, cutoff);
        }
        EXPECT_EQ(stalled, c.stalled) << c.what;
    }
}

TEST(PicturePacing, FramesWaitForTheTerminalAndAreSkippedMeanwhile) {
    PicturePacing p;
    const auto t0 = Clock::now();
    // Three frames may be unanswered while the oldest is recent.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(MaySendFrame(p, t0 + milliseconds(14 * i))) << i;
        FrameSent(p, t0 + milliseconds(14 * i));
    }
    // The frames went out at 0, 14 and 28 ms, and none is answered yet: a fourth has to wait.
    EXPECT_FALSE(MaySendFrame(p, t0 + milliseconds(42)));
    FrameAnswered(p, t0 + milliseconds(50));  // the first frame shown, 50 ms after it was sent
    EXPECT_TRUE(MaySendFrame(p, t0 + milliseconds(51)));
    // The oldest unanswered one is getting old: hold back even with room.
    EXPECT_FALSE(MaySendFrame(p, t0 + milliseconds(14 + 61)));
    // Answers are matched to the oldest open frame: 80 - 14 = 66 ms and 90 - 28 = 62 ms. With the
    // first frame's 50 ms, the worst lag is 66.
    FrameAnswered(p, t0 + milliseconds(80));
    FrameAnswered(p, t0 + milliseconds(90));
    EXPECT_EQ(p.answers, 3u);
    EXPECT_EQ(p.worstLag, milliseconds(66));
    EXPECT_TRUE(MaySendFrame(p, t0 + milliseconds(100)));
    // A terminal that stops answering is paced by the link alone.
    FrameSent(p, t0 + milliseconds(100));
    // After 900 ms without an answer the frame still blocks the next one; after 2100 ms it no
    // longer does, and probing is off.
    EXPECT_FALSE(MaySendFrame(p, t0 + milliseconds(1000)));
    EXPECT_TRUE(MaySendFrame(p, t0 + milliseconds(2200)));
    EXPECT_FALSE(p.probing);
    FrameAnswered(p, t0 + milliseconds(2300));  // a late answer changes nothing
    EXPECT_EQ(p.answers, 3u);
}

}  // namespace
}  // namespace intro
