// The PROXY header a balancer sends, read from bytes as they come: every
// form a balancer sends, each cut short at every byte, and what no balancer
// sends; the trusted networks; the options that turn it on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/serve/listen.h"
#include "platform/serve/options.h"
#include "platform/serve/proxy_header.h"

namespace intro::serve {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes end where the view does, so a literal's terminating NUL is left out, and a literal
// holding a zero byte would be cut short there. Headers with zero bytes are built from byte lists
// instead.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Version 2: the signature, `command` (0x20 LOCAL, 0x21 PROXY), `family`
// (0x11 TCP over IPv4, 0x21 over IPv6), the length, then `rest`.
Bytes Binary(std::uint8_t command, std::uint8_t family, const Bytes& rest) {
    // The head is 16 bytes: 12 of signature, command, family, then the length with its high byte
    // first. The length counts only `rest`: with the 12 bytes of kFour it is 0, 12 and the whole
    // header is 28 bytes. Two bytes carry it, so `rest` must stay below 65,536 bytes.
    const std::uint8_t head[] = {'\r', '\n', '\r', '\n', 0, '\r', '\n', 'Q', 'U', 'I', 'T', '\n', command, family,
                                 static_cast<std::uint8_t>(rest.size() >> 8), static_cast<std::uint8_t>(rest.size())};
    // Copied into a vector of the whole size: g++ 12's Release build warned
    // (-Warray-bounds, -Wstringop-overflow) at inserts that grow one.
    Bytes b(sizeof head + rest.size());
    std::copy(std::begin(head), std::end(head), b.begin());
    std::copy(rest.begin(), rest.end(), b.begin() + sizeof head);
    return b;
}

// Both addresses come first, then both ports, high byte first: 0xdc 0x04 is 220 * 256 + 4 = 56324.
// That makes 12 bytes.
const Bytes kFour = {192, 0, 2, 1, 198, 51, 100, 2, 0xdc, 0x04, 0, 23};  // 192.0.2.1:56324 to port 23
// The same order with 16-byte addresses, 36 bytes in all: 2001:db8::1, 2001:db8::2, then ports
// 0x0fa0 = 4000 and 23.
const Bytes kSix = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                    0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0x0f, 0xa0, 0, 23};

// `a` is taken by value, so the shared constants passed in stay as they are.
Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Valid {
    std::string what;
    Bytes header;
    std::string source;  // empty: none, the connection's own address stands
};

// Both length limits are met exactly here. The longest text is 14 bytes of "PROXY UNKNOWN ", 91 of
// filler and CR LF, 107 together. The longest binary header is 16 of head, 12 of addresses and
// kMostBinaryHeader - 28 of zeros, which is kMostBinaryHeader together. The malformed cases below
// go one byte past each.
std::vector<Valid> ValidHeaders() {
    const Bytes tlvs = {0x04, 0, 3, 'a', 'b', 'c', 0x30, 0, 1, 7};  // a no-op and a namespace, skipped
    return {
        {"text TCP4", Text("PROXY TCP4 192.0.2.1 198.51.100.2 56324 23\r\n"), "192.0.2.1:56324"},
        {"text TCP6", Text("PROXY TCP6 2001:db8::1 2001:db8::2 4000 23\r\n"), "[2001:db8::1]:4000"},
        {"text TCP6 v4-mapped", Text("PROXY TCP6 ::ffff:192.0.2.9 ::1 1 23\r\n"), "[::ffff:192.0.2.9]:1"},
        {"text UNKNOWN", Text("PROXY UNKNOWN\r\n"), ""},
        {"text UNKNOWN with addresses", Text("PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n"), ""},
        {"text at its longest", Text("PROXY UNKNOWN " + std::string(91, 'x') + "\r\n"), ""},
        {"binary TCP4", Binary(0x21, 0x11, kFour), "192.0.2.1:56324"},
        {"binary TCP6", Binary(0x21, 0x21, kSix), "[2001:db8::1]:4000"},
        {"binary TCP4 with extensions", Binary(0x21, 0x11, Joined(kFour, tlvs)), "192.0.2.1:56324"},
        {"binary LOCAL", Binary(0x20, 0x00, {}), ""},
        {"binary LOCAL with addresses", Binary(0x20, 0x11, kFour), ""},
        {"binary UNSPEC", Binary(0x21, 0x00, {}), ""},
        {"binary UDP over IPv4", Binary(0x21, 0x12, kFour), ""},
        {"binary at its longest", Binary(0x21, 0x11, Joined(kFour, Bytes(kMostBinaryHeader - 28, 0))),
         "192.0.2.1:56324"},
    };
}

TEST(ProxyHeader, EachFormIsReadToItsEndAndNoFurther) {
    const Bytes telnet = {0xff, 0xfb, 0x18, 'x'};  // the caller's first bytes
    for (const Valid& v : ValidHeaders()) {
        // The telnet bytes follow directly, as they may arrive in the same read. The length
        // reported has to stop short of them, or the caller's first bytes would be lost with the
        // header.
        const ProxyHeader read = ReadProxyHeader(Joined(v.header, telnet));
        ASSERT_EQ(read.status, HeaderStatus::Complete) << v.what;
        EXPECT_EQ(read.length, v.header.size()) << v.what;
        // A header without a source is compared as an empty string, matching the convention of
        // Valid::source.
        EXPECT_EQ(read.source ? AddressName(*read.source) : "", v.source) << v.what;
        // Cut at every byte, it is incomplete: what has come can only be the header's.
        for (std::size_t n = 0; n < v.header.size(); ++n) {
            // The loop starts at an empty span and stops one byte short of the header, since at
            // its full size the status is Complete.
            EXPECT_EQ(ReadProxyHeader(std::span(v.header.data(), n)).status, HeaderStatus::Incomplete)
                << v.what << " cut at " << n;
        }
    }
}

TEST(ProxyHeader, WhatNoBalancerSendsIsMalformedAsSoonAsItShows) {
    struct Case {
        std::string what;
        Bytes bytes;
        // A count, not an index: with `shows` at 11, the first 10 bytes still read as Incomplete
        // and the 11th makes them Malformed.
        std::size_t shows;  // the bytes it takes to tell; 0: all of them
    };
    // Index 10 is the T of QUIT, so ten bytes still match the signature and the eleventh is the
    // first to differ.
    Bytes wrongSignature = Binary(0x21, 0x11, kFour);
    wrongSignature[10] = 'X';
    // Eight bytes hold two IPv4 addresses but no ports. Binary writes 8 as the length, so the
    // header is consistent in itself and only too small for its family.
    Bytes shortFour = kFour;
    shortFour.resize(8);
    // The reader is held to when it decides as well as to what. Text that begins with "PROXY " is
    // refused once its line ends, or at 107 bytes without an end. A bad version, command, family
    // or length in a binary header is refused when the 16-byte head is in, not at the wrong byte
    // itself. Addresses that don't fit their family are refused only when the whole stated length
    // has come.
    const Case cases[] = {
        {"a telnet client's own first bytes", {0xff, 0xfd, 0x18}, 1},
        {"a line of something else", Text("GET / HTTP/1.0\r\n"), 1},
        {"lower case", Text("proxy TCP4 192.0.2.1 198.51.100.2 1 2\r\n"), 1},
        {"no space after PROXY", Text("PROXYTCP4\r\n"), 6},
        {"the binary signature wrong", wrongSignature, 11},
        {"text without its CR", Text("PROXY TCP4 192.0.2.1 198.51.100.2 1 2\n"), 0},
        {"text longer than 107 bytes", Text("PROXY UNKNOWN " + std::string(92, 'x') + "\r\n"), 107},
        {"text, a port missing", Text("PROXY TCP4 192.0.2.1 198.51.100.2 56324\r\n"), 0},
        {"text, a port too large", Text("PROXY TCP4 192.0.2.1 198.51.100.2 65536 23\r\n"), 0},
        {"text, a port not a number", Text("PROXY TCP4 192.0.2.1 198.51.100.2 -1 23\r\n"), 0},
        {"text, an IPv6 address as TCP4", Text("PROXY TCP4 2001:db8::1 198.51.100.2 1 23\r\n"), 0},
        {"text, an IPv4 address as TCP6", Text("PROXY TCP6 192.0.2.1 2001:db8::2 1 23\r\n"), 0},
        {"text, an address not one", Text("PROXY TCP4 192.0.2 198.51.100.2 1 23\r\n"), 0},
        {"text, two spaces", Text("PROXY TCP4  192.0.2.1 198.51.100.2 1 23\r\n"), 0},
        {"text, a protocol unknown", Text("PROXY UDP4 192.0.2.1 198.51.100.2 1 23\r\n"), 0},
        {"binary version 1", Binary(0x11, 0x11, kFour), 16},
        {"binary command 2", Binary(0x22, 0x11, kFour), 16},
        {"binary family 4", Binary(0x21, 0x41, kFour), 16},
        {"binary protocol 3", Binary(0x21, 0x13, kFour), 16},
        {"binary TCP4 without room for its addresses", Binary(0x21, 0x11, shortFour), 0},
        {"binary TCP6 with IPv4's addresses", Binary(0x21, 0x21, kFour), 0},
        {"binary longer than 1024 bytes", Binary(0x21, 0x11, Joined(kFour, Bytes(kMostBinaryHeader - 27, 0))), 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadProxyHeader(c.bytes).status, HeaderStatus::Malformed) << c.what;
        const std::size_t shows = c.shows == 0 ? c.bytes.size() : c.shows;
        // Running up to and including the full size also checks that a header once Malformed stays
        // so as more bytes come.
        for (std::size_t n = 0; n <= c.bytes.size(); ++n) {
            const HeaderStatus status = ReadProxyHeader(std::span(c.bytes.data(), n)).status;
            EXPECT_EQ(status, n < shows ? HeaderStatus::Incomplete : HeaderStatus::Malformed) << c.what << " at " << n;
        }
    }
}

sockaddr_storage Address(const std::string& text) {
    sockaddr_storage storage{};
    if (auto* in = reinterpret_cast<sockaddr_in*>(&storage); inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        return storage;
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr), 1) << text;
    in6->sin6_family = AF_INET6;
    return storage;
}

TEST(TrustedProxy, ANetworkHoldsItsOwnAddressesOnly) {
    struct Case {
        std::string network;
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {"127.0.0.1", {"127.0.0.1", "::ffff:127.0.0.1"}, {"127.0.0.2", "::1", "::127.0.0.1"}},
        {"10.0.0.0/8", {"10.0.0.0", "10.255.1.1"}, {"11.0.0.0", "9.255.255.255"}},
        {"192.0.2.128/25", {"192.0.2.128", "192.0.2.255"}, {"192.0.2.127", "192.0.3.128"}},
        {"0.0.0.0/0", {"1.2.3.4", "::ffff:8.8.8.8"}, {"2001:db8::1"}},
        {"fd00::/8", {"fd12::1", "fdff:ffff::"}, {"fe00::1", "fc00::1"}},
        {"[2001:db8::1]", {"2001:db8::1"}, {"2001:db8::2"}},
        {"2001:db8:0:1::/63", {"2001:db8:0:1::5", "2001:db8::9"}, {"2001:db8:0:2::"}},
    };
    for (const Case& c : cases) {
        const auto network = ParseNetwork(c.network);
        // An assertion that ends the test, because the loops below dereference the network.
        ASSERT_TRUE(network) << c.network;
        for (const auto& a : c.in) EXPECT_TRUE(InNetwork(Address(a), *network)) << a << " in " << c.network;
        for (const auto& a : c.out) EXPECT_FALSE(InNetwork(Address(a), *network)) << a << " not in " << c.network;
    }
    // Prefixes one past the 32 and 128 bits of their families, missing or trailing characters, a
    // sign, and an address of three parts: each must be refused whole, not read as far as it makes
    // sense.
    for (const char* bad : {"", "localhost", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/8x", "10.0.0/8", "/8",
                            "10.0.0.0/-1"}) {
        EXPECT_FALSE(ParseNetwork(bad)) << bad;
    }
}

TEST(ServeOptions, ThePROXYHeaderIsBelievedOnlyFromTrustedBalancers) {
    struct Case {
        std::vector<const char*> args;
        std::string error;  // empty: taken
    };
    const Case cases[] = {
        {{"--proxy-protocol", "--trusted-proxy", "127.0.0.1", "--trusted-proxy", "fd00::/8"}, ""},
        {{"--proxy-protocol"}, "--proxy-protocol needs --trusted-proxy"},
        {{"--trusted-proxy", "127.0.0.1"}, "--trusted-proxy is for --proxy-protocol"},
        {{"--proxy-protocol", "--trusted-proxy", "127.0.0.1", "--inetd"}, "--proxy-protocol is not for --inetd"},
        {{"--proxy-protocol", "--trusted-proxy", "balancer"},
         "--trusted-proxy balancer: not ADDR or ADDR/BITS with a numeric IPv4 or IPv6 address"},
    };
    for (const Case& c : cases) {
        // Parsing takes the program's name as the first argument, so the case's own arguments
        // start at index 1.
        std::vector<const char*> argv = {"intro-serve"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto parsed = ParseServeOptions(static_cast<int>(argv.size()), argv.data());
        if (c.error.empty()) {
            // The message after << is evaluated only on failure, when the result holds the error
            // text; std::get would throw otherwise.
            ASSERT_TRUE(std::holds_alternative<ServeOptions>(parsed)) << std::get<std::string>(parsed);
            // Two is the number of --trusted-proxy options in the one accepted case, showing that
            // a repeated option adds a network and does not replace the last. Another accepted
            // case would need two as well.
            EXPECT_EQ(std::get<ServeOptions>(parsed).trustedProxies.size(), 2u);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
            // The whole text is compared, so rewording an error in the parser means changing it
            // here too.
            EXPECT_EQ(std::get<std::string>(parsed), c.error);
        }
    }
}

}  // namespace
}  // namespace intro::serve
