// What every program of the intro answers --help and --version with: the
// build's version, and the text written whole to standard output.
#pragma once

#include <string>
#include <string_view>

namespace intro {

// "PROGRAM VERSION\n", the text of PROGRAM --version, with the version the
// build names ("1.0.0").
std::string VersionText(std::string_view program);

// Writes `text` whole to standard output and flushes it: 0; when it cannot
// (a full disk, a closed pipe), "PROGRAM: cannot write the WHAT: REASON" on
// stderr and 1.
int WriteProgramText(std::string_view program, std::string_view what, std::string_view text);

}  // namespace intro
