#include "platform/terminal/door32.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

namespace intro {
namespace {

constexpr std::size_t kLargestFile = 64 * 1024;

// Line n (from 1) without its line end; empty past the end.
std::string_view Line(std::string_view file, int n) {
    for (int i = 1; i < n; ++i) {
        const auto end = file.find('\n');
        if (end == std::string_view::npos) return {};
        file.remove_prefix(end + 1);
    }
    file = file.substr(0, file.find('\n'));
    while (!file.empty() && (file.back() == '\r' || file.back() == ' ' || file.back() == '\t')) file.remove_suffix(1);
    while (!file.empty() && (file.front() == ' ' || file.front() == '\t')) file.remove_prefix(1);
    return file;
}

bool ReadNumber(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::variant<DoorConnection, std::string> ParseDoor32(std::string_view file) {
    int kind = 0;
    if (!ReadNumber(Line(file, 1), kind) || kind < 0 || kind > 2) {
        return std::string("line 1 is not a connection type (0 local, 1 serial, 2 telnet)");
    }
    DoorConnection c;
    if (kind == 0) return c;
    c.kind = kind == 1 ? DoorConnection::Kind::Serial : DoorConnection::Kind::Telnet;
    if (!ReadNumber(Line(file, 2), c.handle) || c.handle < 0) {
        return std::string("line 2 is not a connection handle");
    }
    return c;
}

std::variant<DoorConnection, std::string> ReadDoor32(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path + ": " + std::strerror(errno);
    std::string text;
    text.resize(kLargestFile);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto parsed = ParseDoor32(text);
    if (auto* error = std::get_if<std::string>(&parsed)) *error = path + ": " + *error;
    return parsed;
}

}  // namespace intro
