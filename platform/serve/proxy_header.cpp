/*
 * Reads a PROXY header from the first bytes of a connection, and tells whether an address lies in
 * a given network. ReadProxyHeader chooses the text or the binary form by the first byte; either
 * parser answers Incomplete while more bytes could still complete a header. Nothing is remembered
 * between calls, so each call needs all the bytes from the connection's first on. ParseNetwork
 * makes the Network values that InNetwork compares, and guarantees the bit count InNetwork relies
 * on.
 */
#include "platform/serve/proxy_header.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace intro::serve {
namespace {

// The space belongs to it: "PROXYX" is refused at its sixth byte.
constexpr std::string_view kTextStart = "PROXY ";
constexpr std::array<std::uint8_t, 12> kBinaryStart{'\r', '\n', '\r', '\n', 0, '\r', '\n', 'Q', 'U', 'I', 'T', '\n'};
constexpr std::size_t kBinaryFixed = 16;  // the signature, version and command, family, length

// Whether the bytes so far begin `start` (or all of it begins them).
template <typename Start>
bool Begins(std::span<const std::uint8_t> bytes, const Start& start) {
    // Only the shorter length is compared, so "PRO" still counts as a beginning and the caller is
    // told to read on.
    const std::size_t n = std::min(bytes.size(), std::size(start));
    return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), std::begin(start));
}

ProxyHeader Malformed() { return {HeaderStatus::Malformed, 0, std::nullopt}; }

ProxyHeader Complete(std::size_t length, std::optional<sockaddr_storage> source = std::nullopt) {
    return {HeaderStatus::Complete, length, source};
}

// `address` points at 4 or 16 bytes already in network order, copied as they are; `port` is in the
// host's order and is converted.
sockaddr_storage Address(int family, const std::uint8_t* address, std::uint16_t port) {
    sockaddr_storage storage{};
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        std::memcpy(&in->sin_addr, address, 4);
        in->sin_port = htons(port);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, address, 16);
        in6->sin6_port = htons(port);
    }
    return storage;
}

std::optional<std::uint16_t> Port(std::string_view text) {
    // At most five digits keep the value at 99999 or less, so the sum below cannot overflow.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "PROXY TCP4 SRC DST SPORT DPORT", "PROXY TCP6 ...", or "PROXY UNKNOWN"
// with anything after it; without its CRLF.
ProxyHeader TextLine(std::string_view line, std::size_t length) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0;;) {
        const std::size_t space = line.find(' ', at);
        // At the last word `space` is npos; the length is then more than what is left, and substr
        // stops at the end. Two spaces in a row give an empty word, which makes the count of words
        // wrong and the line malformed.
        words.push_back(line.substr(at, space - at));
        if (space == std::string_view::npos) break;
        at = space + 1;
    }
    // Tested before the count of words, because anything may follow UNKNOWN.
    if (words.size() >= 2 && words[1] == "UNKNOWN") return Complete(length);
    if (words.size() != 6 || (words[1] != "TCP4" && words[1] != "TCP6")) return Malformed();
    const int family = words[1] == "TCP4" ? AF_INET : AF_INET6;
    // Room for either family. The destination is parsed only to check that it is well formed.
    std::uint8_t source[16], destination[16];
    const std::string sourceText(words[2]), destinationText(words[3]);
    const auto sourcePort = Port(words[4]);
    if (inet_pton(family, sourceText.c_str(), source) != 1 ||
        inet_pton(family, destinationText.c_str(), destination) != 1 || !sourcePort || !Port(words[5])) {
        return Malformed();
    }
    return Complete(length, Address(family, source, *sourcePort));
}

ProxyHeader Text(std::span<const std::uint8_t> bytes) {
    // The line's end is looked for in the first 107 bytes only, so a longer line is malformed even
    // if its end has already come.
    const std::size_t seen = std::min(bytes.size(), kMostTextHeader);
    const auto* chars = reinterpret_cast<const char*>(bytes.data());
    const std::string_view text(chars, seen);
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        return seen == kMostTextHeader ? Malformed() : ProxyHeader{};
    }
    if (end == 0 || text[end - 1] != '\r') return Malformed();
    // The length takes in the CRLF. In "PROXY UNKNOWN\r\n" the newline is at 14: the line passed
    // on has 13 characters, the header 15 bytes.
    return TextLine(text.substr(0, end - 1), end + 1);
}

ProxyHeader Binary(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kBinaryFixed) return {};
    const std::uint8_t version = bytes[12] >> 4, command = bytes[12] & 0xf;
    const std::uint8_t family = bytes[13] >> 4, protocol = bytes[13] & 0xf;
    // The length field is big-endian and counts what follows the fixed part: bytes 0 and 12 make
    // 16 + 12 = 28.
    const std::size_t length = kBinaryFixed + (std::size_t{bytes[14]} << 8 | bytes[15]);
    // Judged before the rest has come, so a wrong header is refused without waiting for it. The
    // limit on the length also means that an incomplete header is always shorter than
    // kMostBinaryHeader, the size of the server's buffer for it.
    if (version != 2 || command > 1 || family > 3 || protocol > 2 || length > kMostBinaryHeader) return Malformed();
    if (bytes.size() < length) return {};
    const std::uint8_t* at = bytes.data() + kBinaryFixed;
    const std::size_t given = length - kBinaryFixed;
    // LOCAL (command 0): the balancer's own connection, its addresses, if
    // any, not a caller's. Past the addresses come extensions, skipped.
    if (command == 0 || protocol != 1 || (family != 1 && family != 2)) return Complete(length);
    // Two addresses of 4 bytes and two ports of 2 make 12; the source port comes after both
    // addresses, at 8.
    if (family == 1) {
        if (given < 12) return Malformed();
        return Complete(length, Address(AF_INET, at, static_cast<std::uint16_t>(at[8] << 8 | at[9])));
    }
    // Here the addresses take 16 bytes each, so 36 in all and the source port at 32.
    if (given < 36) return Malformed();
    return Complete(length, Address(AF_INET6, at, static_cast<std::uint16_t>(at[32] << 8 | at[33])));
}

}  // namespace

ProxyHeader ReadProxyHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    // The two forms differ in their first byte, so one byte is enough to choose.
    if (bytes[0] == kTextStart[0]) return Begins(bytes, kTextStart) ? Text(bytes) : Malformed();
    if (bytes[0] == kBinaryStart[0]) return Begins(bytes, kBinaryStart) ? Binary(bytes) : Malformed();
    return Malformed();
}

std::optional<Network> ParseNetwork(std::string_view text) {
    const std::size_t slash = text.find('/');
    std::string_view address = text.substr(0, slash);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    Network network;
    const std::string addressText(address);
    // An IPv4 address fills only the first four bytes, where InNetwork looks for it.
    if (inet_pton(AF_INET, addressText.c_str(), network.bytes.data()) == 1) {
        network.family = AF_INET;
    } else if (inet_pton(AF_INET6, addressText.c_str(), network.bytes.data()) == 1) {
        network.family = AF_INET6;
    } else {
        return std::nullopt;
    }
    const int most = network.family == AF_INET ? 32 : 128;
    network.bits = most;
    if (slash != std::string_view::npos) {
        const std::string_view bits = text.substr(slash + 1);
        // No more than three digits, and nothing else, so that stoi below cannot throw.
        if (bits.empty() || bits.size() > 3 || !std::all_of(bits.begin(), bits.end(), [](char c) {
                return c >= '0' && c <= '9';
            })) {
            return std::nullopt;
        }
        network.bits = std::stoi(std::string(bits));
        if (network.bits > most) return std::nullopt;
    }
    return network;
}

bool InNetwork(const sockaddr_storage& address, const Network& network) {
    const std::uint8_t* bytes = nullptr;
    int family = address.ss_family;
    if (family == AF_INET) {
        bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(&address)->sin_addr);
    } else if (family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
        bytes = v6.s6_addr;
        // The IPv4 address is the last four of the sixteen bytes. From here on it is compared with
        // IPv4 networks only.
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            family = AF_INET;
            bytes += 12;
        }
    } else {
        return false;
    }
    if (family != network.family) return false;
    const int whole = network.bits / 8, rest = network.bits % 8;
    if (!std::equal(bytes, bytes + whole, network.bytes.begin())) return false;
    // Needed before the last line: with all 128 bits, `whole` is 16, one past the end of the
    // bytes.
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (bytes[whole] & mask) == (network.bytes[whole] & mask);
}

}  // namespace intro::serve
