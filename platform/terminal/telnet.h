// The telnet layer of a caller's connection: commands skipped on the way
// in, the byte FFh doubled on the way out. Plain data, one per connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace intro {

// Strips telnet commands from what the caller sends. Commands may be split
// across reads; the filter keeps its place between calls.
struct TelnetFilter {
    enum class State : std::uint8_t { Data, Command, Option, Subnegotiation, SubnegotiationCommand, CarriageReturn };
    State state = State::Data;
    // The subnegotiation being read (its first bytes; IAC IAC as one FFh).
    std::uint8_t sub[8] = {};
    std::size_t subLength = 0;
    // The window size the caller's client last reported (NAWS), 0 until it
    // has; `sizes` counts the reports, so that a change can be noticed.
    int columns = 0;
    int rows = 0;
    std::uint32_t sizes = 0;
};

// Asks the caller's client to report its window size, now and whenever it
// changes (IAC DO NAWS).
inline constexpr std::string_view kAskWindowSize = "\xff\xfd\x1f";

// Appends the data bytes of `in` to `out`: IAC IAC is one FFh; IAC with a
// command (and WILL, WONT, DO, DONT with their option) is dropped, and so is
// a subnegotiation from IAC SB to IAC SE, of which a window size (NAWS) is
// kept in the filter; CR NUL is a CR.
void FilterTelnet(TelnetFilter& filter, std::string_view in, std::string& out);

// Appends `in` to `out` with every FFh doubled, so that the caller's telnet
// client reads it as data.
void EscapeTelnet(std::string_view in, std::string& out);

}  // namespace intro
