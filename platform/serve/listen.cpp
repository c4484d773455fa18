/*
 * Turns address text into listening sockets and socket addresses back into text. Listen and
 * ActivatedSockets both yield non-blocking, close-on-exec descriptors, or a message in the
 * variant's other alternative. The naming functions share one formatter, whose bracketed IPv6 form
 * AddressGroup depends on when it takes a name apart again. No state is kept here, but
 * ActivatedSockets changes the process environment, so a second call finds no sockets.
 */
#include "platform/serve/listen.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace intro::serve {
namespace {

// The most the system takes (its somaxconn caps it): a burst of callers
// arriving during a tick waits in the queue, not for handshake retries.
constexpr int kBacklog = SOMAXCONN;
constexpr int kFirstActivated = 3;

std::string Name(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "unknown";
    }
    // Built by appending: g++ 12 warns falsely (-Wrestrict) about "[" + std::string.
    std::string name;
    // The brackets keep the port's colon apart from those inside an IPv6 address; AddressGroup
    // also tells the two families apart by them.
    if (address->sa_family == AF_INET6) name.append("[").append(host).append("]");
    else name.append(host);
    return name.append(":").append(port);
}

}  // namespace

std::variant<int, std::string> Listen(std::string_view where) {
    // The last colon is the separator, since an IPv6 host has colons of its own: "[::1]:2323"
    // splits into "[::1]" and "2323", and the host then loses its brackets. With ":2323" the host
    // is empty and becomes a null node below, which AI_PASSIVE turns into the wildcard address.
    const std::size_t colon = where.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == where.size()) {
        return "--listen " + std::string(where) + ": not ADDR:PORT";
    }
    std::string host(where.substr(0, colon));
    const std::string port(where.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric host and port only, so start-up never waits on a name lookup.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found); error != 0) {
        return "--listen " + std::string(where) + ": " + gai_strerror(error);
    }
    // Stands only if the list is empty; otherwise the last candidate's failure is reported.
    std::string why = "no address";
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        const int on = 1;
        // Lets a restarted service bind while connections of the previous run linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, kBacklog) == 0) {
            freeaddrinfo(found);
            return fd;
        }
        // Read before close, which may overwrite errno.
        why = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    return "cannot listen on " + std::string(where) + ": " + why;
}

std::variant<std::vector<int>, std::string> ActivatedSockets() {
    std::vector<int> fds;
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    // Variables inherited from another process name descriptors that are not ours, so a PID
    // mismatch counts as no activation and leaves them set.
    if (pid == nullptr || count == nullptr || std::atol(pid) != static_cast<long>(getpid())) return fds;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    const long n = std::atol(count);
    for (long i = 0; i < n && i < 64; ++i) {
        const int fd = kFirstActivated + static_cast<int>(i);
        // Anything else would be woken as readable on every turn of the
        // loop and never accept a caller.
        int type = 0, listening = 0;
        socklen_t size = sizeof type;
        const bool stream = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
        // getsockopt writes the length back through size, so it is set afresh for the second
        // query.
        size = sizeof listening;
        if (!stream || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) {
            return "descriptor " + std::to_string(fd) + " from socket activation is not a listening stream socket";
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fds.push_back(fd);
    }
    return fds;
}

std::optional<sockaddr_storage> PeerAddress(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return address;
}

std::optional<std::string> PeerName(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return Name(reinterpret_cast<const sockaddr*>(&address), length);
}

std::string AddressName(const sockaddr_storage& address) {
    // Any family but AF_INET6 is measured as IPv4.
    const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    return Name(reinterpret_cast<const sockaddr*>(&address), length);
}

std::string LocalName(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "unknown";
    return Name(reinterpret_cast<const sockaddr*>(&address), length);
}

// Text without a colon, such as "unknown", is its own group, and so is a bracketed address that
// does not parse.
std::string AddressGroup(std::string_view peer) {
    const std::size_t colon = peer.rfind(':');
    const std::string_view address = colon == std::string_view::npos ? peer : peer.substr(0, colon);
    in6_addr v6{};
    if (address.size() < 2 || address.front() != '[' ||
        inet_pton(AF_INET6, std::string(address.substr(1, address.size() - 2)).c_str(), &v6) != 1) {
        return std::string(address);
    }
    char text[INET6_ADDRSTRLEN];
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
        return text;
    }
    // Clearing the low eight bytes leaves the 64-bit prefix: "[2001:db8:1:2:3:4:5:6]:4000" gives
    // "2001:db8:1:2::/64".
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), 0);
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

}  // namespace intro::serve
