// What a terminal sends, read as keys and as answers to queries. Escape is
// the only key that counts: a read that ends in an ESC byte with nothing
// after it is the Escape key, since a terminal sends every multi-byte key
// sequence in one piece. Ctrl+C is reported so that it can end the run as
// SIGINT would; every other key is swallowed. Answers (control sequences,
// device control and application strings) are reported whole, even when
// split across reads.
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
};

// Reads one read's worth of bytes, appending what they hold to `events`.
void ReadTerminalInput(TerminalInput& input, std::string_view bytes, std::vector<TerminalEvent>& events);

}  // namespace intro
