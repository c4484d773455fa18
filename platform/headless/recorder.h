// intro-record: runs the intro on the headless platform and writes what it
// showed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace intro {

inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutputFailed = 1;

struct RecordOptions {
    std::optional<std::uint64_t> seed;
    std::optional<std::uint32_t> escapeAt;
    std::optional<std::uint32_t> frames;
    std::optional<std::uint32_t> at;
    std::string raw;
    std::string trace;
    std::string png;
    std::string textPage;
    std::string fontSheet;
    std::string video;
    std::string ansi;
    std::optional<std::uint32_t> scale;
    bool aspect = false;
    bool help = false;
};

// The options, or the one-line reason they are wrong.
std::variant<RecordOptions, std::string> ParseRecordOptions(std::span<const std::string_view> args);

std::string_view RecordUsage();

// Runs what the options ask for; messages go to stderr. Returns the exit
// status.
int Record(const RecordOptions& options);

int RecordMain(int argc, char** argv);

// Writes the bytes under a temporary name (path + ".partial") and renames
// that into place once it is complete; false, leaving nothing behind under
// either name, when that fails.
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace intro
