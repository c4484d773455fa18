// intro-serve's command line.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/serve/caller.h"

namespace intro::serve {

inline constexpr int kExitOk = 0;
inline constexpr int kExitCannotListen = 1;  // or --help or --version cannot be written
inline constexpr int kExitBadOptions = 2;

struct ServeOptions {
    std::string listen = "127.0.0.1:2323";
    bool inetd = false;  // one connection on standard input and output
    int mostCallers = 100;
    int mostPerAddress = 4;
    CallerLimits limits;
    std::optional<PictureMode> mode;  // unset: each caller's own
    bool help = false;
    bool version = false;
};

// The options, or the line saying what is wrong with them.
std::variant<ServeOptions, std::string> ParseServeOptions(int argc, const char* const* argv);

const char* ServeUsage();

}  // namespace intro::serve
