/*
 * Builds the version line, lists the arguments and writes text to the two standard streams.
 * WriteProgramText reports its own failure through WriteErrorText, so a broken standard output
 * still leaves a message on stderr.
 */
#include "platform/host/program_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#ifndef INTRO_VERSION
#error "INTRO_VERSION names the program's version"
#endif

namespace intro {

std::string VersionText(std::string_view program) { return std::string(program) + " " INTRO_VERSION "\n"; }

// stdout and stderr stay in the C library's text mode on Windows, which
// writes "\n" as "\r\n".
int WriteProgramText(std::string_view program, std::string_view what, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
    // Saved before the message is put together, as the calls that do so may change errno.
    const int error = errno;
    WriteErrorText(std::string(program) + ": cannot write the " + std::string(what) + ": " + std::strerror(error) +
                   "\n");
    return 1;
}

std::vector<std::string_view> ProgramArguments(int argc, char** argv) {
    // The views point into argv's own strings and copy nothing. argc must be at least 1, or the
    // range would end before it starts.
    std::vector<std::string_view> args(argv + 1, argv + argc);
#ifdef _WIN32
    std::replace(args.begin(), args.end(), std::string_view("/?"), std::string_view("--help"));
#endif
    return args;
}

void WriteErrorText(std::string_view text) {
#ifdef _WIN32
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
    DWORD mode = 0;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    // GetConsoleMode fails for a file or a pipe, which sends the text on to fwrite below. So does
    // a length of 0, from empty text or a failed conversion.
    if (GetConsoleMode(console, &mode) && length > 0) {
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
        DWORD written = 0;
        WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace intro
