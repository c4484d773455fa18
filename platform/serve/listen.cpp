/*
 * Opens or adopts the sockets the service listens on and turns socket addresses into text. Listen
 * resolves an ADDR:PORT and binds the first result that works, while ActivatedSockets takes over
 * descriptors the process was started with. PeerName and LocalName share one formatter, and
 * AddressOf relies on its form, in which the port follows the last colon.
 */
#include "platform/serve/listen.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace intro::serve {
namespace {

constexpr int kBacklog = 128;
constexpr int kFirstActivated = 3;

// Numeric flags keep getnameinfo from asking a name server, which would hold up the caller of this
// function.
std::string Name(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "unknown";
    }
    // Built by appending: g++ 12 warns falsely (-Wrestrict) about "[" + std::string.
    std::string name;
    if (address->sa_family == AF_INET6) name.append("[").append(host).append("]");
    else name.append(host);
    return name.append(":").append(port);
}

}  // namespace

std::variant<int, std::string> Listen(std::string_view where) {
    // The last colon divides host from port, since an IPv6 address has colons of its own:
    // "[::]:2323" gives "[::]" and "2323".
    const std::size_t colon = where.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == where.size()) {
        return "--listen " + std::string(where) + ": not ADDR:PORT";
    }
    std::string host(where.substr(0, colon));
    const std::string port(where.substr(colon + 1));
    // The resolver takes an IPv6 address without its brackets.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With a null host, AI_PASSIVE yields the wildcard address, so ":2323" listens on every local
    // address of the family chosen.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found); error != 0) {
        return "--listen " + std::string(where) + ": " + gai_strerror(error);
    }
    std::string why = "no address";
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        const int on = 1;
        // Lets a restarted service bind its port while connections of the previous run are still
        // in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, kBacklog) == 0) {
            freeaddrinfo(found);
            return fd;
        }
        // errno is read before close, which may overwrite it; if no address works, the last reason
        // is the one reported.
        why = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    return "cannot listen on " + std::string(where) + ": " + why;
}

std::vector<int> ActivatedSockets() {
    std::vector<int> fds;
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    // The variables can be inherited from a parent they were meant for, so a different LISTEN_PID
    // means the descriptors are not ours.
    if (pid == nullptr || count == nullptr || std::atol(pid) != static_cast<long>(getpid())) return fds;
    const long n = std::atol(count);
    for (long i = 0; i < n && i < 64; ++i) {
        const int fd = kFirstActivated + static_cast<int>(i);
        struct stat st {};
        // Descriptors that are closed or not sockets are passed over, so the result can be shorter
        // than LISTEN_FDS.
        if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fds.push_back(fd);
    }
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    return fds;
}

std::string PeerName(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "stdin";
    return Name(reinterpret_cast<const sockaddr*>(&address), length);
}

std::string LocalName(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "unknown";
    return Name(reinterpret_cast<const sockaddr*>(&address), length);
}

// The result is a view into `peer`, which must outlive it. "[::1]:5000" gives "[::1]", and a name
// without a colon, such as "stdin", comes back whole.
std::string_view AddressOf(std::string_view peer) {
    const std::size_t colon = peer.rfind(':');
    return colon == std::string_view::npos ? peer : peer.substr(0, colon);
}

}  // namespace intro::serve
