// intro-record's command line: the options and their checks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/host/option_table.h"
#include "records/exit_status.h"

namespace intro {

inline constexpr NumberRange kScaleRange{1, 12};
inline constexpr std::uint32_t kDefaultEndSeconds = 5;
inline constexpr NumberRange kEndSecondsRange{0, 600};

// An unset optional means the flag was not given, which is not the same as 0; for the paths an
// empty string says so.
struct RecordOptions {
    std::optional<std::uint64_t> seed;
    std::optional<std::uint32_t> escapeAt;
    std::optional<std::uint32_t> frames;
    // Unless help or version is set, present exactly when png is.
    std::optional<std::uint32_t> at;
    std::string raw;
    std::string trace;
    std::string png;
    std::string textPage;
    std::string textPng;
    std::string fontSheet;
    std::string video;
    std::string ansi;
    std::optional<std::uint32_t> scale;
    std::optional<std::uint32_t> endSeconds;  // unset: kDefaultEndSeconds
    bool aspect = false;
    bool help = false;
    bool version = false;
};

// The options, or the one-line reason they are wrong.
std::variant<RecordOptions, std::string> ParseRecordOptions(std::span<const std::string_view> args);

// The text of --help, its option lines made from RecordFace's table.
std::string RecordUsage();

// intro-record's options and exit statuses, for the manual and the docs.
ProgramFace RecordFace();

}  // namespace intro
