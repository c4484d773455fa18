#include "display/display.h"

#include <algorithm>
#include <array>
#include <cstring>


namespace intro {
namespace {

// Sixty-four bytes of the background from an even index on: the row width
// is even, so a byte's column has the parity of its linear index. Copied
// with one vector store where the processor has such stores, several
// elsewhere.
constexpr std::int32_t kBackgroundBytes = 64;
alignas(64) constexpr std::array<std::uint8_t, kBackgroundBytes> kBackground = [] {
    std::array<std::uint8_t, kBackgroundBytes> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 2) bytes[i] = 1;
    return bytes;
}();

}  // namespace

#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
void ClearFrame(FrameBuffer frame) {
    std::uint64_t word;
    constexpr std::uint8_t kPattern[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    std::memcpy(&word, kPattern, 8);
    for (std::size_t i = 0; i < frame.size(); i += 8) std::memcpy(frame.data() + i, &word, 8);
}

// Each run is clamped to the frame. Putting the background on more bytes
// than were drawn on is harmless, so a run is widened to even ends and to
// one store at least, and its last store may overlap the one before.
#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void ClearArea(FrameBuffer frame, const FrameArea& area) {
    constexpr auto kBytes = static_cast<std::int32_t>(kFrameBytes);
    std::uint8_t* pixels = frame.data();
    for (std::int32_t r = 0; r < area.rows; ++r) {
        const std::int32_t first = area.first + r * kFrameWidth;
        std::int32_t begin = std::max(first, 0) & ~1;
        std::int32_t end = std::min(first + area.width + 1, kBytes) & ~1;
        if (end <= begin) continue;
        if (end - begin < kBackgroundBytes) {
            end = std::min(begin + kBackgroundBytes, kBytes);
            begin = end - kBackgroundBytes;
        }
        for (std::int32_t p = begin; p < end - kBackgroundBytes; p += kBackgroundBytes) {
            std::memcpy(pixels + p, kBackground.data(), kBackground.size());
        }
        std::memcpy(pixels + end - kBackgroundBytes, kBackground.data(), kBackground.size());
    }
}

}  // namespace intro
