// What a terminal sends, read as keys and as answers to queries. Escape is
// the only key that counts. An ESC with nothing after it yet may be the key
// or the start of an answer whose rest is still on its way (a serial line,
// luit, a telnet caller all deliver answers in pieces): the reader keeps it
// waiting, and whoever reads decides when it is the key (TakeLoneEscape).
// Ctrl+C is reported so that it can end the run as SIGINT would; every
// other key is swallowed. Answers (control sequences, device control and
// application strings) are reported whole, however they are split across
// reads: every state, the pending event with it, lasts from one read to
// the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace intro {

struct TerminalEvent {
    enum class Kind : std::uint8_t {
        Escape,     // the Escape key
        Interrupt,  // Ctrl+C
        Control,    // ESC [ marker params final: `marker` is 0 or one of < = > ?
        Device,     // ESC P ... ESC \: `text` holds what lies between
        Application // ESC _ ... ESC \: `text` holds what lies between
    };
    Kind kind = Kind::Escape;
    char marker = 0;
    char final = 0;
    std::vector<int> params;  // missing numbers are 0; at most 32, each at most 999999
    std::string text;
};

struct TerminalInput {
    enum class State : std::uint8_t { Ground, Escape, Control, String, StringEscape, ThreeByte };
    State state = State::Ground;
    TerminalEvent pending;
    // Keys read so far, swallowed ones too: a byte outside any sequence,
    // Escape, Alt with a key, a cursor or function key (SS3, or a control
    // sequence without a marker ending in A-D, F, H, Z or ~, which no
    // answer to the intro's queries does); never an answer.
    std::uint64_t keys = 0;
};

// Reads one read's worth of bytes, appending what they hold to `events`.
void ReadTerminalInput(TerminalInput& input, std::string_view bytes, std::vector<TerminalEvent>& events);

// The last byte read was an ESC with nothing after it yet.
inline bool LoneEscapeWaiting(const TerminalInput& input) { return input.state == TerminalInput::State::Escape; }

// The waiting ESC taken as the Escape key: nothing followed it in time.
void TakeLoneEscape(TerminalInput& input, std::vector<TerminalEvent>& events);

}  // namespace intro
