#include "display/display.h"

#include <cstring>

namespace intro {

#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
void ClearFrame(FrameBuffer frame) {
    std::uint64_t word;
    constexpr std::uint8_t kPattern[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    std::memcpy(&word, kPattern, 8);
    for (std::size_t i = 0; i < frame.size(); i += 8) std::memcpy(frame.data() + i, &word, 8);
}

}  // namespace intro
