#include "platform/host/program_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef INTRO_VERSION
#error "INTRO_VERSION names the program's version"
#endif

namespace intro {

std::string VersionText(std::string_view program) { return std::string(program) + " " INTRO_VERSION "\n"; }

int WriteProgramText(std::string_view program, std::string_view what, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
    const int error = errno;
    std::fprintf(stderr, "%.*s: cannot write the %.*s: %s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(what.size()), what.data(), std::strerror(error));
    return 1;
}

}  // namespace intro
