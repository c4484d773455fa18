// The PROXY protocol header a balancer sends before its caller's bytes (the
// text form, version 1, and the binary one, version 2), and the networks
// trusted to send it. Plain functions over bytes: no sockets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <sys/socket.h>

namespace intro::serve {

// The longest header taken: the text form's 107 bytes, or the binary
// form's 16 with up to 1008 of addresses and extensions after them. A
// balancer sends far less; more is taken for a connection that is no
// balancer's.
constexpr std::size_t kMostTextHeader = 107;
constexpr std::size_t kMostBinaryHeader = 1024;

enum class HeaderStatus : std::uint8_t {
    Incomplete,  // every byte so far could begin a header: read on
    Malformed,   // no header, or a wrong one
    Complete,
};

struct ProxyHeader {
    HeaderStatus status = HeaderStatus::Incomplete;
    std::size_t length = 0;  // of the header, when complete: the caller's bytes follow it
    // The caller's address and port; none when the header names none (a
    // balancer's own check, version 2's LOCAL, or an UNKNOWN or non-TCP
    // connection): the connection's own address stands for it.
    std::optional<sockaddr_storage> source;
};

// The header at the start of `bytes`, which may hold more after it.
ProxyHeader ReadProxyHeader(std::span<const std::uint8_t> bytes);

// An address and the count of its leading bits that make the network.
struct Network {
    int family = AF_INET;  // AF_INET or AF_INET6
    std::array<std::uint8_t, 16> bytes{};
    int bits = 0;
};

// "ADDR" or "ADDR/BITS", the address IPv4 or IPv6 (brackets allowed), the
// bits 0 to 32 or 128 (default: all of them); none when it is not one.
std::optional<Network> ParseNetwork(std::string_view text);

// Whether `address` (an IPv4-mapped IPv6 one counts as its IPv4 address)
// is in `network`.
bool InNetwork(const sockaddr_storage& address, const Network& network);

}  // namespace intro::serve
