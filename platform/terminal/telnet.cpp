#include "platform/terminal/telnet.h"

namespace intro {
namespace {

constexpr std::uint8_t kIac = 0xFF;
constexpr std::uint8_t kSb = 0xFA;
constexpr std::uint8_t kSe = 0xF0;
constexpr std::uint8_t kWill = 0xFB;
constexpr std::uint8_t kDont = 0xFE;
constexpr std::uint8_t kNaws = 31;

void SubnegotiationByte(TelnetFilter& f, std::uint8_t c) {
    if (f.subLength < sizeof f.sub) f.sub[f.subLength] = c;
    ++f.subLength;
}

// NAWS: the option, then width and height, 16 bits each, high byte first.
void EndSubnegotiation(TelnetFilter& f) {
    if (f.subLength == 5 && f.sub[0] == kNaws) {
        f.columns = f.sub[1] << 8 | f.sub[2];
        f.rows = f.sub[3] << 8 | f.sub[4];
        ++f.sizes;
    }
    f.subLength = 0;
}

}  // namespace

void FilterTelnet(TelnetFilter& filter, std::string_view in, std::string& out) {
    using State = TelnetFilter::State;
    for (const char ch : in) {
        const auto c = static_cast<std::uint8_t>(ch);
        switch (filter.state) {
            case State::CarriageReturn:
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
                    filter.state = State::Subnegotiation;
                    filter.subLength = 0;
                } else if (c >= kWill && c <= kDont) {
                    filter.state = State::Option;
                } else {
                    filter.state = State::Data;  // a two-byte command: NOP, GA, AYT, ...
                }
                break;
            case State::Option: filter.state = State::Data; break;
            case State::Subnegotiation:
                if (c == kIac) filter.state = State::SubnegotiationCommand;
                else SubnegotiationByte(filter, c);
                break;
            case State::SubnegotiationCommand:
                if (c == kSe) {
                    EndSubnegotiation(filter);
                    filter.state = State::Data;
                } else {
                    if (c == kIac) SubnegotiationByte(filter, c);  // IAC IAC: a data byte FFh
                    filter.state = State::Subnegotiation;
                }
                break;
        }
    }
}

void EscapeTelnet(std::string_view in, std::string& out) {
    for (const char ch : in) {
        out += ch;
        if (static_cast<std::uint8_t>(ch) == kIac) out += ch;
    }
}

}  // namespace intro
