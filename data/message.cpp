/*
 * Copies the advert's literal into a byte array and builds the credit line. The literal breaks
 * after a dot because the hex escape would otherwise swallow the 7 behind it.
 */
#include "data/message.h"

#include <string_view>

namespace intro {
namespace {

// "\xF9" is the font's small centred dot; "\r" ends a line.
constexpr std::string_view kMessageText =
    "mavo\xF9" "in\xF9" "7k7\r"
    "+o tolbeck\r"
    "+1 555 0147777\r"
    "[*] quality [*]\r"
    "[*] art [*]\r"
    "[*] music [*]\r"
    "[*] pcboard [*]\r"
    "[*] groups [*]\r"
    "\r";

// ToMessage reads exactly this many characters, so a shorter text would be read past its end.
static_assert(kMessageText.size() == kMessageLength);
static_assert(kMessageText.back() == '\r', "the line reader stops only at a carriage return");

constexpr Message ToMessage(std::string_view text) {
    Message m{};
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(text[i]);
    return m;
}

}  // namespace

const Message kMessage = ToMessage(kMessageText);

const TextLine kCreditLine = MakeTextLine("intro by vunko");

}  // namespace intro
