// The DOOR32.SYS drop file a board writes for a door: line 1 the kind of
// connection (0 local, 1 serial, 2 telnet), line 2 the connection's handle
// (for telnet, the socket's descriptor, inherited by the door), line 9 the
// user's time left in minutes; the rest (speed, board, caller, security
// level, emulation, node) is not needed here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace intro {

struct DoorConnection {
    enum class Kind { Local, Serial, Telnet };
    Kind kind = Kind::Local;
    int handle = -1;
    std::optional<int> minutesLeft;  // none when the file ends before line 9
};

// The connection the file names, or why it names none (one line).
std::variant<DoorConnection, std::string> ParseDoor32(std::string_view file);

// Reads and parses the file at `path`.
std::variant<DoorConnection, std::string> ReadDoor32(const std::string& path);

}  // namespace intro
