#include "platform/terminal/terminal_input.h"

namespace intro {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kCtrlC = '\x03';
// Strings longer than this are not answers to anything the intro asked;
// the rest of such a string is dropped.
constexpr std::size_t kLongestString = 256;
constexpr int kLargestParameter = 99999;
// Parameters past this many are not read (nothing answered has more); a
// caller sending endless separators cannot make the event grow.
constexpr std::size_t kMostParameters = 32;

TerminalEvent Key(TerminalEvent::Kind kind) {
    TerminalEvent e;
    e.kind = kind;
    return e;
}

void StartEvent(TerminalInput& input, TerminalEvent::Kind kind) {
    input.pending = TerminalEvent{};
    input.pending.kind = kind;
}

}  // namespace

void ReadTerminalInput(TerminalInput& input, std::string_view bytes, std::vector<TerminalEvent>& events) {
    using State = TerminalInput::State;
    using Kind = TerminalEvent::Kind;
    for (const char c : bytes) {
        switch (input.state) {
            case State::Ground:
                if (c == kEsc) {
                    input.state = State::Escape;
                    break;
                }
                ++input.keys;
                if (c == kCtrlC) events.push_back(Key(Kind::Interrupt));
                break;  // every other key is swallowed
            case State::Escape:
                if (c == '[') {
                    StartEvent(input, Kind::Control);
                    input.state = State::Control;
                } else if (c == 'P' || c == '_') {
                    StartEvent(input, c == 'P' ? Kind::Device : Kind::Application);
                    input.state = State::String;
                } else if (c == ']') {
                    StartEvent(input, Kind::Application);
                    input.pending.final = ']';  // an operating system command, read and dropped
                    input.state = State::String;
                } else if (c == 'O') {
                    input.state = State::ThreeByte;  // SS3: a function or cursor key
                    ++input.keys;
                } else if (c == kEsc) {
                    events.push_back(Key(Kind::Escape));  // Escape with Alt, or twice
                    ++input.keys;
                } else {
                    input.state = State::Ground;  // Alt with a key
                    ++input.keys;
                    if (c == kCtrlC) events.push_back(Key(Kind::Interrupt));
                }
                break;
            case State::ThreeByte: input.state = State::Ground; break;
            case State::Control: {
                TerminalEvent& e = input.pending;
                if (c >= '0' && c <= '9') {
                    if (e.params.empty()) e.params.push_back(0);
                    int& p = e.params.back();
                    p = p > kLargestParameter ? p : p * 10 + (c - '0');
                } else if (c == ';' || c == ':') {
                    if (e.params.empty()) e.params.push_back(0);
                    if (e.params.size() < kMostParameters) e.params.push_back(0);
                } else if (c >= '<' && c <= '?') {
                    e.marker = c;
                } else if (c >= 0x40 && c <= 0x7E) {
                    e.final = c;
                    if (e.marker == 0 && std::string_view("ABCDFHZ~").find(c) != std::string_view::npos) ++input.keys;
                    events.push_back(std::move(e));
                    input.state = State::Ground;
                } else if (c == kEsc) {
                    input.state = State::Escape;  // a broken sequence: start again
                } else if (c < 0x20 || c > 0x7E) {
                    input.state = State::Ground;
                }
                break;  // intermediates (20h-2Fh) are ignored
            }
            case State::String:
                if (c == kEsc) input.state = State::StringEscape;
                else if (c == '\x07' && input.pending.final == ']') input.state = State::Ground;
                else if (input.pending.text.size() < kLongestString) input.pending.text += c;
                break;
            case State::StringEscape:
                if (c == '\\') {
                    if (input.pending.final != ']') events.push_back(std::move(input.pending));
                    input.state = State::Ground;
                } else {
                    input.state = State::Ground;  // an unterminated string answers nothing
                }
                break;
        }
    }
}

void TakeLoneEscape(TerminalInput& input, std::vector<TerminalEvent>& events) {
    if (!LoneEscapeWaiting(input)) return;
    events.push_back(Key(TerminalEvent::Kind::Escape));
    ++input.keys;
    input.state = TerminalInput::State::Ground;
}

}  // namespace intro
