// The service's sockets: one it listens on, those systemd passes, and the
// names of the callers' addresses.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace intro::serve {

// A non-blocking socket listening on ADDR:PORT ([ADDR]:PORT for IPv6), or
// the line saying why there is none.
std::variant<int, std::string> Listen(std::string_view where);

// The listening sockets of systemd's socket activation (LISTEN_PID is this
// process, LISTEN_FDS of them from descriptor 3), made non-blocking; none
// without it. The variables are removed, as the convention asks.
std::vector<int> ActivatedSockets();

// The other end of a connected socket as ADDR:PORT; "stdin" when it is no
// socket (inetd run by hand).
std::string PeerName(int fd);

// The address a listening socket is bound to as ADDR:PORT, the port the
// system chose when 0 was asked for.
std::string LocalName(int fd);

// The address alone of a PeerName, for the limit per address.
std::string_view AddressOf(std::string_view peer);

}  // namespace intro::serve
