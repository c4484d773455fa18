// The telnet layer of a caller's connection: commands parsed on the way in,
// the byte FFh doubled on the way out. Plain data, one per connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace intro {

// The options a caller's telnet client is asked for.
namespace telnet {
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kTerminalType = 24;
inline constexpr std::uint8_t kWindowSize = 31;
}  // namespace telnet

// Strips telnet commands from what the caller sends. Commands may be split
// across reads; the filter keeps its place between calls. A subnegotiation
// is kept up to kLongestSubnegotiation bytes and its rest dropped; only the
// window size and the terminal type are read from one.
struct TelnetFilter {
    enum class State : std::uint8_t { Data, Command, Option, Subnegotiation, SubnegotiationCommand, CarriageReturn };
    static constexpr std::size_t kLongestSubnegotiation = 64;
    static constexpr std::size_t kLongestTerminalType = 40;
    // Answers to the client's requests, at most this many in a connection,
    // so that a client repeating them cannot make the output grow.
    static constexpr int kMostAnswers = 128;

    State state = State::Data;
    std::uint8_t verb = 0;              // WILL, WONT, DO or DONT awaiting its option
    std::string subnegotiation;         // its bytes so far, the option first
    bool subnegotiationTooLong = false;

    // Answer the client's option requests (set by StartNegotiation); when
    // false, as in a door, the board has negotiated and requests are skipped.
    bool negotiating = false;
    // Options on at our end and at the client's, and those asked for and
    // not yet answered; a bit per option below 64, the rest always refused.
    std::uint64_t ours = 0, theirs = 0, oursAsked = 0, theirsAsked = 0;
    int answersSent = 0;
    std::string answers;  // negotiation bytes to send as they are, not escaped

    // What the client told of its terminal; 0 and empty while unknown.
    int columns = 0;
    int rows = 0;
    std::uint32_t sizes = 0;  // window-size reports taken, so that a change can be noticed
    std::string terminalType;
};

// Asks the caller's client to report its window size, now and whenever it
// changes (IAC DO NAWS).
inline constexpr std::string_view kAskWindowSize = "\xff\xfd\x1f";

// Appends the data bytes of `in` to `out`: IAC IAC is one FFh; IAC with a
// command (and WILL, WONT, DO, DONT with their option) is taken out, and so
// is a subnegotiation from IAC SB to IAC SE, of which a window size (NAWS)
// and a terminal type are kept in the filter; CR NUL is a CR. Answers to the
// client's requests are appended to `filter.answers`.
void FilterTelnet(TelnetFilter& filter, std::string_view in, std::string& out);

// What a telnet service sends first: it will echo (so the client does not),
// suppress go-ahead and send binary both ways; it asks for the window size
// and the terminal type. The filter then answers the client's requests.
std::string StartNegotiation(TelnetFilter& filter);

// Whether the client has yet to say if it reports its window size and
// terminal type, or to name the terminal it said it would.
bool TerminalReportPending(const TelnetFilter& filter);

// Appends `in` to `out` with every FFh doubled, so that the caller's telnet
// client reads it as data.
void EscapeTelnet(std::string_view in, std::string& out);

}  // namespace intro
