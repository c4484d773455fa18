// What every program of the intro answers --help and --version with, the
// build's version and the text written whole to standard output; and how
// the programs read their arguments and write their messages to stderr.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace intro {

// "PROGRAM VERSION\n", the text of PROGRAM --version, with the version the
// build names ("1.0.0").
std::string VersionText(std::string_view program);

// Writes `text` whole to standard output and flushes it: 0; when it cannot
// (a full disk, a closed pipe), "PROGRAM: cannot write the WHAT: REASON" on
// stderr and 1. On Windows each "\n" goes out as "\r\n".
int WriteProgramText(std::string_view program, std::string_view what, std::string_view text);

// A text made at compile time from tables (a usage that lists them), held by value.
template <std::size_t Size>
struct ConstantText {
    char chars[Size]{};
    constexpr std::string_view View() const { return {chars, Size}; }
};

// `pieces` one after the other (Size: their sizes added up), broken into
// lines of at most `width` characters at spaces, each line as long as the
// words allow.
template <std::size_t Size>
constexpr ConstantText<Size> WrappedText(std::initializer_list<std::string_view> pieces, std::size_t width) {
    ConstantText<Size> text;
    std::size_t at = 0;
    for (const std::string_view piece : pieces) {
        for (const char c : piece) text.chars[at++] = c;
    }
    std::size_t lineStart = 0, lastSpace = Size;
    for (std::size_t i = 0; i < Size; ++i) {
        if (text.chars[i] == ' ') lastSpace = i;
        if (i - lineStart >= width && lastSpace != Size && lastSpace >= lineStart) {
            text.chars[lastSpace] = '\n';
            lineStart = lastSpace + 1;
        }
    }
    return text;
}

// The program's arguments, argv[1] on. On Windows "/?", the system's own
// way to ask a program for help, stands for --help (no file name can hold
// a '?' there; elsewhere "/?" may name a file).
std::vector<std::string_view> ProgramArguments(int argc, char** argv);

// Writes text in UTF-8 to stderr: the programs' one writer of messages. A
// Windows console is given it in its own characters, so that names beyond
// the console's code page read as typed; a file or a pipe on Windows gets
// each "\n" as "\r\n", as standard output does.
void WriteErrorText(std::string_view text);

}  // namespace intro
