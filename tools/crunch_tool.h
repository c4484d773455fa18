// intro-crunch: converts a text screen between ANSI art, the end screen's
// layers source, a raw text page and the crunched stream, so that the end
// screen can be drawn in an ANSI editor and built back into the intro.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/host/option_table.h"
#include "records/exit_status.h"
#include "tools/screen_forms.h"

namespace intro {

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

// The text of --help, its option lines made from CrunchFace's table.
std::string CrunchUsage();

// intro-crunch's options and exit statuses, for the manual and the docs.
ProgramFace CrunchFace();

int CrunchMain(int argc, char** argv);

}  // namespace intro
