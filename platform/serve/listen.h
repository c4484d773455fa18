// The service's sockets: one it listens on, those systemd passes, and the
// names of the callers' addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <sys/socket.h>

namespace intro::serve {

// A non-blocking socket listening on ADDR:PORT ([ADDR]:PORT for IPv6), or
// the line saying why there is none.
std::variant<int, std::string> Listen(std::string_view where);

// The listening sockets of systemd's socket activation (LISTEN_PID is this
// process, LISTEN_FDS of them from descriptor 3), made non-blocking; none
// without it; or the line naming a descriptor passed that is not a
// listening stream socket. The variables are removed, as the convention asks.
std::variant<std::vector<int>, std::string> ActivatedSockets();

// The other end of a connected socket as ADDR:PORT; none when it is no
// socket (inetd run by hand) or no longer connected (reset before it was
// accepted).
std::optional<std::string> PeerName(int fd);

// The other end of a connected socket, as PeerName finds it.
std::optional<sockaddr_storage> PeerAddress(int fd);

// An IPv4 or IPv6 address and port as PeerName writes them.
std::string AddressName(const sockaddr_storage& address);

// The address a listening socket is bound to as ADDR:PORT, the port the
// system chose when 0 was asked for.
std::string LocalName(int fd);

// What the limit per address counts a PeerName by: an IPv4 address (also
// when v4-mapped) on its own; an IPv6 address by its /64, the least a
// network hands one subscriber, so that a caller's own prefix is one
// address to the limit.
std::string AddressGroup(std::string_view peer);

}  // namespace intro::serve
