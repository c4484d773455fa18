#include "platform/terminal/door32.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace intro {
namespace {

// Reading stops at this size, so a path that never ends, such as a device, can't fill memory.
constexpr std::size_t kLargestFile = 64 * 1024;

// Line n (from 1) without its line end; empty past the end.
std::string_view Line(std::string_view file, int n) {
    for (int i = 1; i < n; ++i) {
        const auto end = file.find('\n');
        if (end == std::string_view::npos) return {};
        file.remove_prefix(end + 1);
    }
    // On a last line without '\n', find gives npos and substr keeps all that is left.
    file = file.substr(0, file.find('\n'));
    while (!file.empty() && (file.back() == '\r' || file.back() == ' ' || file.back() == '\t')) file.remove_suffix(1);
    while (!file.empty() && (file.front() == ' ' || file.front() == '\t')) file.remove_prefix(1);
    return file;
}

bool ReadNumber(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "2x" stops before the end, and an overflow sets ec.
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::variant<DoorConnection, std::string> ParseDoor32(std::string_view file) {
    int kind = 0;
    if (!ReadNumber(Line(file, 1), kind) || kind < 0 || kind > 2) {
        return std::string("line 1 is not a connection type (0 local, 1 serial, 2 telnet)");
    }
    DoorConnection c;
    if (kind != 0) {
        c.kind = kind == 1 ? DoorConnection::Kind::Serial : DoorConnection::Kind::Telnet;
        if (!ReadNumber(Line(file, 2), c.handle) || c.handle < 0) {
            return std::string("line 2 is not a connection handle");
        }
    }
    if (const std::string_view line = Line(file, 9); !line.empty()) {
        int minutes = 0;
        if (!ReadNumber(line, minutes) || minutes < 0) return std::string("line 9 is not the time left in minutes");
        c.minutesLeft = minutes;
    }
    return c;
}

std::variant<DoorConnection, std::string> ReadDoor32(const std::string& path) {
    const auto cannotRead = [&path](int error) { return "cannot read " + path + ": " + std::strerror(error); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return cannotRead(errno);
    // A folder opens fine; only its reading fails, and then the message should say so
    // rather than blame the empty text's first line.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return cannotRead(EISDIR);
    }
    std::string text(kLargestFile, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        // EINTR too: a stop signal ends the wait on a FIFO nobody writes.
        if (n < 0) {
            // Saved first, as close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return cannotRead(error);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the unread zero bytes, which would otherwise be parsed as part of the last line.
    text.resize(got);
    auto parsed = ParseDoor32(text);
    if (auto* error = std::get_if<std::string>(&parsed)) *error = path + ": " + *error;
    return parsed;
}

}  // namespace intro
