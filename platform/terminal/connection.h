// One terminal's connection: output queued and written without ever
// blocking, at most a given rate; input read as it comes, through the
// telnet layer when the connection is a telnet one. Over any pair of file
// descriptors (the same one twice for a socket), with no state outside the
// object, so that one process can serve many.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/telnet.h"

namespace intro {

struct ConnectionOptions {
    bool telnet = false;              // FFh doubled out, commands skipped in
    bool newlineToCrLf = false;       // LF sent as CR LF: no terminal driver does it
    std::int64_t bitsPerSecond = 0;   // 0: as fast as the other end takes it
};

// Where a frame being written may be cut short when what is queued is
// dropped, at a place where none of its sequences is open: just before the
// next of the bytes `beforeAnyOf`, or just after the next `after`; `closing`
// is sent after the cut. Neither given: the frame goes out whole. With
// `betweenSixels`, also between two sixel characters of the image's data
// (after its introducer's final 'q'): a band of one colour can be a whole
// row of them with none of `beforeAnyOf` for seconds of a slow link.
struct FrameCut {
    std::string_view beforeAnyOf;
    std::string_view after;
    std::string_view closing;
    bool betweenSixels = false;
};

struct Connection {
    using Clock = std::chrono::steady_clock;

    int in = -1;
    int out = -1;
    ConnectionOptions options;
    bool inIsSocket = false;
    bool outIsSocket = false;
    std::string queued;        // bytes not yet written
    std::size_t sent = 0;      // of `queued`, already written
    // Each piece queued (a frame, a sequence, an end screen), in order: where
    // it ends in `queued` and how a frame may be cut.
    struct Piece {
        std::size_t end;
        FrameCut cut;
    };
    std::vector<Piece> pieces;
    std::uint64_t totalWritten = 0;
    std::uint64_t totalRead = 0;
    TelnetFilter telnet;
    // The rate limit's bucket: bytes that may go now, and when it was filled.
    double allowance = 0;
    Clock::time_point filled{};
    bool inputClosed = false;   // end of file or an error reading
    bool outputFailed = false;  // nothing more can be written
    int outputError = 0;        // the failed write's errno; 0: the other end hung up
};

// A connection over the given descriptors. A socket is read and written
// without waiting (MSG_DONTWAIT) and its flags are left as they are, since
// whoever passed it (a BBS) may share it; any other descriptor is made
// non-blocking, which every process sharing its open file description
// sees: the caller passes descriptions of its own.
Connection OpenConnection(int in, int out, ConnectionOptions options);

// Queues bytes to send (telnet-escaped and newlines translated as asked).
void Send(Connection& c, std::string_view bytes);

// Queues a frame as one piece, which DropQueued cuts as `cut` says.
void SendFrame(Connection& c, std::string_view frame, FrameCut cut);

// Queues telnet commands of the connection's own, sent as they are.
void SendCommand(Connection& c, std::string_view commands);

// Drops what is queued but the rest of the piece being written, so that
// what follows goes out next: no sequence is cut in half, and a frame being
// written stops at its first place to cut (a frame none of which went out is
// dropped whole).
void DropQueued(Connection& c);

// The output failed because the other end went away (a terminal closed, a
// reader or a caller gone), not for a fault of this end (a full disk).
bool OtherEndGone(const Connection& c);

// Nothing waiting to be written.
inline bool Drained(const Connection& c) { return c.sent == c.queued.size(); }

// Whether the other end still takes the output: when it last moved (went
// out, or nothing waited), and the last look.
struct OutputWatch {
    Connection::Clock::time_point moved{};
    Connection::Clock::time_point looked{};
    std::uint64_t written = 0;
};

// A look longer than this after the one before finds the process paused
// (stopped, its machine paused): the pause is no idleness of the other end.
inline constexpr auto kOutputWatchPause = std::chrono::seconds(1);

// Starts watching at `now`.
OutputWatch WatchOutput(const Connection& c, Connection::Clock::time_point now);

// A look after a write: whether output has waited for longer than `cutoff`
// without any of it going out, pauses of the process left out.
bool OutputStalled(OutputWatch& watch, const Connection& c, Connection::Clock::time_point now,
                   Connection::Clock::duration cutoff);

// Writes what may go and reads what has come until `until`, or sooner as
// soon as input has arrived; never blocks past `until`. Input (past the
// telnet layer) is appended to `input`, one read's bytes at a time.
void Exchange(Connection& c, Connection::Clock::time_point until, std::string& input);

}  // namespace intro
