// frame-crcs: runs the intro on the headless platform and prints the CRC-32
// of every frame it shows, so that builds for other systems can be compared
// frame by frame with intro-record's trace on this one.
//
//   frame-crcs SEED:ESCAPE_AT...   one line per frame: "SEED FRAME CRC32"
//
// Escape is pressed and released before frame ESCAPE_AT, as intro-record's
// --escape-at does; each run ends with the intro. The CRC is computed here
// (the reflected 0xEDB88320 polynomial, as zlib's crc32), not taken from a
// library, so the comparison checks the frames and not two copies of one
// routine.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "driver/intro.h"
#include "platform/headless/headless_platform.h"

namespace {

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

template <typename T>
bool Parse(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: frame-crcs SEED:ESCAPE_AT...\n", stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view run = argv[i];
        const auto colon = run.find(':');
        std::uint64_t seed = 0;
        std::uint32_t escapeAt = 0;
        if (colon == std::string_view::npos || !Parse(run.substr(0, colon), seed) ||
            !Parse(run.substr(colon + 1), escapeAt)) {
            std::fprintf(stderr, "frame-crcs: not SEED:ESCAPE_AT: %s\n", argv[i]);
            return 2;
        }
        intro::HeadlessPlatform platform;
        platform.keys = {{escapeAt, 0x01}, {escapeAt, 0x81}};
        platform.onFrameFinished = [&](const intro::Intro&) {
            std::printf("%llu %llu %u\n", static_cast<unsigned long long>(seed),
                        static_cast<unsigned long long>(platform.framesShown), Crc32(platform.shown));
            return true;
        };
        const int status = intro::RunIntro(platform, seed);
        if (status != 0) {
            std::fprintf(stderr, "frame-crcs: the run of seed %llu ended with %d\n",
                         static_cast<unsigned long long>(seed), status);
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
