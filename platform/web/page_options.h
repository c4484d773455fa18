// What the web page takes from its address: main reads ?seed=N as "--seed N",
// by the same table as every program's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/host/option_table.h"

namespace intro {

struct PageOptions {
    std::optional<std::uint64_t> seed;  // unset: the time of day
};

// The options, or the one line saying what is wrong with them.
std::variant<PageOptions, std::string> ParsePageOptions(std::span<const std::string_view> args);

// The page's options, for the docs (the page has no exit status).
ProgramFace PageFace();

}  // namespace intro
