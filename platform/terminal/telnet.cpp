#include "platform/terminal/telnet.h"

#include <algorithm>

namespace intro {
namespace {

constexpr std::uint8_t kIac = 0xFF;
constexpr std::uint8_t kSb = 0xFA;
constexpr std::uint8_t kSe = 0xF0;
constexpr std::uint8_t kWill = 0xFB;
constexpr std::uint8_t kWont = 0xFC;
constexpr std::uint8_t kDo = 0xFD;
constexpr std::uint8_t kDont = 0xFE;
constexpr std::uint8_t kIs = 0;
constexpr std::uint8_t kSend = 1;
// A window larger than this is taken as this: no terminal has more cells,
// and the picture's buffers grow with them.
constexpr int kLargestWindow = 1000;

// Shifting by 64 or more is undefined, so those options get no bit; they match no mask, and
// Negotiate refuses them.
constexpr std::uint64_t Bit(std::uint8_t option) { return option < 64 ? std::uint64_t{1} << option : 0; }

// The options each end may have on: we echo, suppress go-ahead and send
// binary; the client may suppress go-ahead, send binary, and report its
// window size and terminal type.
constexpr std::uint64_t kOurs = Bit(telnet::kEcho) | Bit(telnet::kSuppressGoAhead) | Bit(telnet::kBinary);
constexpr std::uint64_t kTheirs =
    Bit(telnet::kSuppressGoAhead) | Bit(telnet::kBinary) | Bit(telnet::kWindowSize) | Bit(telnet::kTerminalType);

void Answer(TelnetFilter& f, std::string_view bytes) {
    // Past the limit an answer is dropped whole, never cut inside a command; the option bits in
    // Negotiate still change.
    if (f.answersSent >= TelnetFilter::kMostAnswers) return;
    ++f.answersSent;
    f.answers.append(bytes);
}

void Command(TelnetFilter& f, std::uint8_t verb, std::uint8_t option) {
    const char bytes[] = {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
    // The length is given because option 0, binary, is a zero byte that would end a C string
    // early.
    Answer(f, std::string_view(bytes, 3));
}

void AskTerminalType(TelnetFilter& f) {
    const char bytes[] = {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(telnet::kTerminalType),
                          static_cast<char>(kSend), static_cast<char>(kIac), static_cast<char>(kSe)};
    Answer(f, std::string_view(bytes, sizeof bytes));
}

// One request from the client, answered only where it changes an option,
// so that two ends never loop on each other.
void Negotiate(TelnetFilter& f, std::uint8_t verb, std::uint8_t option) {
    if (!f.negotiating) return;
    const std::uint64_t bit = Bit(option);
    // WILL and WONT speak of the client's end, DO and DONT of ours. Consent takes the opposite
    // verb: DO answers WILL, and WILL answers DO.
    const bool theirSide = verb == kWill || verb == kWont;
    std::uint64_t& on = theirSide ? f.theirs : f.ours;
    std::uint64_t& asked = theirSide ? f.theirsAsked : f.oursAsked;
    const std::uint64_t allowed = theirSide ? kTheirs : kOurs;
    const std::uint8_t yes = theirSide ? kDo : kWill;
    const std::uint8_t no = theirSide ? kDont : kWont;
    if (verb == kWill || verb == kDo) {
        if (bit != 0 && (on & bit) != 0) return;  // on already
        if ((allowed & bit) == 0) {
            Command(f, no, option);
            return;
        }
        on |= bit;
        // A set asked bit means this is the reply to our own request, so nothing goes back. After
        // our DO 31, the first WILL 31 is silent; after a later WONT 31, a new WILL 31 gets a DO.
        if ((asked & bit) == 0) Command(f, yes, option);
        asked &= ~bit;
        // Queued after any DO, since the client may be asked for its name only once the option is
        // agreed. kOurs lacks this option, so only a WILL gets here.
        if (option == telnet::kTerminalType) AskTerminalType(f);
    } else {
        if (((on | asked) & bit) == 0) return;  // off already
        // A refusal of something we asked for only clears the asked bit; turning off an option
        // that was on is confirmed.
        if ((on & bit) != 0 && (asked & bit) == 0) Command(f, no, option);
        on &= ~bit;
        asked &= ~bit;
    }
}

void Subnegotiated(TelnetFilter& f) {
    const std::string& s = f.subnegotiation;
    if (f.subnegotiationTooLong || s.empty()) return;
    // The cast matters where char is signed: FFh would otherwise read as -1 and spoil the sizes
    // below.
    const auto byte = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    // The option byte, then two 16-bit numbers, high byte first: 0, 132, 0, 43 is 132 by 43, and
    // 1, 4 is 260.
    if (byte(0) == telnet::kWindowSize && s.size() == 5) {
        const int columns = byte(1) << 8 | byte(2);
        const int rows = byte(3) << 8 | byte(4);
        // 0 by 0 is a client that does not know; the size stays as it was.
        if (columns > 0 && rows > 0) {
            f.columns = std::min(columns, kLargestWindow);
            f.rows = std::min(rows, kLargestWindow);
            ++f.sizes;
        }
    } else if (byte(0) == telnet::kTerminalType && s.size() > 2 && byte(1) == kIs) {
        std::string type;
        for (std::size_t i = 2; i < s.size() && type.size() < TelnetFilter::kLongestTerminalType; ++i) {
            const char c = s[i];
            // A name for the log: printable ASCII, lower case.
            if (c > ' ' && c < 0x7F) type += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        f.terminalType = type;
    }
}

void Keep(TelnetFilter& f, char c) {
    // The byte after the 64th marks the whole subnegotiation unusable, so a truncated one is never
    // interpreted.
    if (f.subnegotiation.size() < TelnetFilter::kLongestSubnegotiation) f.subnegotiation += c;
    else f.subnegotiationTooLong = true;
}

}  // namespace

void FilterTelnet(TelnetFilter& filter, std::string_view in, std::string& out) {
    using State = TelnetFilter::State;
    for (const char ch : in) {
        const auto c = static_cast<std::uint8_t>(ch);
        switch (filter.state) {
            case State::CarriageReturn:
                // The CR is already in the output. Any byte but NUL is handled as data, so CR LF
                // passes whole and an IAC after a CR still starts a command.
                filter.state = State::Data;
                if (c == 0x00) break;  // CR NUL: the NUL only marks a bare CR
                [[fallthrough]];
            case State::Data:
                if (c == kIac) {
                    filter.state = State::Command;
                } else {
                    out += ch;
                    if (c == '\r') filter.state = State::CarriageReturn;
                }
                break;
            case State::Command:
                if (c == kIac) {
                    out += ch;
                    filter.state = State::Data;
                } else if (c == kSb) {
                    filter.subnegotiation.clear();
                    filter.subnegotiationTooLong = false;
                    filter.state = State::Subnegotiation;
                } else if (c >= kWill && c <= kDont) {
                    filter.verb = c;
                    filter.state = State::Option;
                } else {
                    filter.state = State::Data;  // a two-byte command: NOP, GA, AYT, ...
                }
                break;
            case State::Option:
                Negotiate(filter, filter.verb, c);
                filter.state = State::Data;
                break;
            case State::Subnegotiation:
                // An FFh waits for the next byte to show its meaning. A width of 255 arrives as 0,
                // FFh, FFh and is kept as 0, FFh, which holds a size report to five bytes.
                if (c == kIac) filter.state = State::SubnegotiationCommand;
                else Keep(filter, ch);
                break;
            case State::SubnegotiationCommand:
                if (c == kSe) {
                    Subnegotiated(filter);
                    filter.state = State::Data;
                } else {
                    // IAC IAC is an FFh of the subnegotiation; any other
                    // command inside one spoils it.
                    if (c == kIac) Keep(filter, ch);
                    else filter.subnegotiationTooLong = true;
                    filter.state = State::Subnegotiation;
                }
                break;
        }
    }
}

std::string StartNegotiation(TelnetFilter& f) {
    f.negotiating = true;
    std::string out;
    const auto ask = [&out](std::uint8_t verb, std::uint8_t option) {
        out += static_cast<char>(kIac);
        out += static_cast<char>(verb);
        out += static_cast<char>(option);
    };
    for (const std::uint8_t option : {telnet::kEcho, telnet::kSuppressGoAhead, telnet::kBinary}) {
        ask(kWill, option);
        // Only asked for: the option counts as on once the client's DO reaches Negotiate.
        f.oursAsked |= Bit(option);
    }
    for (const std::uint8_t option : {telnet::kSuppressGoAhead, telnet::kBinary, telnet::kWindowSize,
                                      telnet::kTerminalType}) {
        ask(kDo, option);
        f.theirsAsked |= Bit(option);
    }
    // Returned rather than put in the filter's answers, so these seven requests do not count
    // towards kMostAnswers.
    return out;
}

bool TerminalReportPending(const TelnetFilter& f) {
    const std::uint64_t reports = Bit(telnet::kWindowSize) | Bit(telnet::kTerminalType);
    // A refusal clears the asked bit and so ends the wait. Agreeing to report the window size ends
    // it too, even before a size arrives; agreeing to the terminal type does not until a name is
    // stored.
    return (f.theirsAsked & reports) != 0 || ((f.theirs & Bit(telnet::kTerminalType)) != 0 && f.terminalType.empty());
}

void EscapeTelnet(std::string_view in, std::string& out) {
    // In runs up to each IAC, which goes out twice: a frame has none at all.
    for (std::size_t at = 0; at < in.size();) {
        const std::size_t iac = std::min(in.find(static_cast<char>(kIac), at), in.size());
        out.append(in, at, iac - at);
        if (iac < in.size()) out.append(2, in[iac]);
        at = iac + 1;
    }
}

}  // namespace intro
