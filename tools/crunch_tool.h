// intro-crunch: converts a text screen between ANSI art, the end screen's
// layers source, a raw text page and the crunched stream, so that the end
// screen can be drawn in an ANSI editor and built back into the intro.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tools/screen_forms.h"

namespace intro {

inline constexpr int kCrunchExitUnreadable = 1;  // a file could not be read or written, or memory ran out
inline constexpr int kCrunchExitUsage = 2;
inline constexpr int kCrunchExitBadScreen = 3;  // the input is malformed, or the output cannot hold it

struct CrunchOptions {
    std::string input;
    std::string output;
    SauceInfo sauce;            // fields given on the command line
    std::array<bool, 4> sauceGiven{};  // title, author, group, date
    CrunchFraming framing;
    bool help = false;
    bool version = false;
};

std::variant<CrunchOptions, std::string> ParseCrunchOptions(std::span<const std::string_view> args);

std::string_view CrunchUsage();

int CrunchMain(int argc, char** argv);

}  // namespace intro
