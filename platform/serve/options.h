// intro-serve's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/host/option_table.h"
#include "platform/serve/caller.h"
#include "platform/serve/proxy_header.h"
#include "records/exit_status.h"

namespace intro::serve {

struct ServeOptions {
    std::string listen = "127.0.0.1:2323";
    bool inetd = false;  // one connection on standard input and output
    int mostCallers = 100;
    int mostPerAddress = 4;
    int workers = 0;  // event loops; 0: DefaultWorkers()
    CallerLimits limits;
    std::optional<PictureMode> mode;  // unset: each caller's own
    // Every connection begins with a PROXY header naming the caller, and
    // comes from one of the trusted networks.
    // The most the callers' pictures and buffers may hold in all
    // (kCallerBytes and each one's PictureBytes); 0: from the unit's
    // MemoryMax, else 256 MiB.
    std::uint64_t mostMemory = 0;
    bool proxyProtocol = false;
    std::vector<Network> trustedProxies;
    bool help = false;
    bool version = false;
};

// Three quarters of the memory.max of the process's cgroup (v2), the rest
// left for the program, its log and the sockets' buffers the kernel charges
// to it; 256 MiB when there is no such limit.
std::uint64_t DefaultMemoryBudget();

// The options, or the line saying what is wrong with them.
std::variant<ServeOptions, std::string> ParseServeOptions(int argc, const char* const* argv);

// One event loop for each processor the process may use, but no more than
// `mostCallers` nor one for each 64 descriptors it may open (`files`), at
// least one.
int DefaultWorkers(int mostCallers, std::uint64_t files);

// The text of --help, its option lines made from ServeFace's table.
std::string ServeUsage();

// intro-serve's options and exit statuses, for the manual and the docs.
ProgramFace ServeFace();

}  // namespace intro::serve
