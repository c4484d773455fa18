// What a caller's terminal sends a door, as arbitrary reads: each read's
// length from one byte, then its bytes, through the telnet layer, the key
// and answer reader and the detection. Inputs of odd length are sent to a
// telnet service, which answers the client's option requests.
//
// The telnet layer never adds bytes; Escape comes only from a read holding
// ESC and Ctrl+C only from one holding 03h; the service's answers, the
// subnegotiation kept, the window and the terminal's name stay within their
// bounds; an event holds at most 32
// numbers and 256 bytes of text; whatever size the answers claim, the
// picture's area lies inside the usable terminal.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/guarded.h"
#include "platform/terminal/detection.h"
#include "platform/terminal/picture_fit.h"
#include "platform/terminal/telnet.h"
#include "platform/terminal/terminal_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace intro;
    using namespace intro::fuzz;
    TelnetFilter telnet;
    if (size % 2 == 1) StartNegotiation(telnet);
    TerminalInput input;
    Detection detection = StartDetection(Detection::Clock::now());
    std::vector<TerminalEvent> events;
    std::string bytes;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(size - at - 1, 1 + data[at] % 64);
        const std::vector<char> read(data + at + 1, data + at + 1 + length);  // a heap block of its own
        at += 1 + length;
        bytes.clear();
        FilterTelnet(telnet, std::string_view(read.data(), read.size()), bytes);
        Require(bytes.size() <= read.size(), "the telnet layer added bytes");
        Require(telnet.answers.size() <= 6 * TelnetFilter::kMostAnswers, "the telnet answers grew past their bound");
        Require(telnet.subnegotiation.size() <= TelnetFilter::kLongestSubnegotiation &&
                    telnet.terminalType.size() <= TelnetFilter::kLongestTerminalType &&
                    telnet.columns <= 1000 && telnet.rows <= 1000,
                "a subnegotiation grew past its bounds");
        events.clear();
        ReadTerminalInput(input, bytes, events);
        const bool escape = bytes.find('\x1b') != std::string::npos;
        const bool ctrlC = bytes.find('\x03') != std::string::npos;
        for (const TerminalEvent& e : events) {
            Require(e.kind != TerminalEvent::Kind::Escape || escape, "Escape from a read without ESC");
            Require(e.kind != TerminalEvent::Kind::Interrupt || ctrlC, "Ctrl+C from a read without 03h");
            Require(e.params.size() <= 32 && e.text.size() <= 256, "an event grew past its bounds");
            TakeAnswer(detection, e);
        }
        Require(input.pending.params.size() <= 32 && input.pending.text.size() <= 256, "a sequence grew past its bounds");
    }
    const TerminalSize s = UsableSize(detection.answers.size);
    const CellArea a = FitPicture(s.columns, s.rows, s.pixelWidth / s.columns, s.pixelHeight / s.rows);
    Require(a.left >= 0 && a.top >= 0 && a.columns >= 1 && a.rows >= 1, "an empty or misplaced picture");
    Require(a.left + a.columns <= s.columns && a.top + a.rows <= s.rows, "the picture outside the terminal");
    ChooseMode(detection.answers, {true, nullptr, nullptr});
    return 0;
}
