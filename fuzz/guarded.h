// Helpers shared by the fuzz targets: memory fenced by guard bytes, a check
// that ends the run as a crash (which libFuzzer records with its input), and
// the reading of signed 16-bit arguments.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace intro::fuzz {

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// A signed 16-bit value whose input bytes are its own two's complement
// bytes, so that the mutator's small steps and the values compared with in
// the code (0, -1, 315, ...) reach it directly.
inline std::int16_t ConsumeInt16(FuzzedDataProvider& input) {
    return static_cast<std::int16_t>(input.ConsumeIntegral<std::uint16_t>());
}

// A payload with guard bytes on both sides. The guards hold a known pattern
// and are poisoned for AddressSanitizer, so a stray access is reported at
// the faulty instruction; a write that got past the poison anyway still
// shows in the pattern.
template <typename Payload>
class Guarded {
public:
    Guarded() : block_(std::make_unique<Block>()) {
        block_->before.fill(kPattern);
        block_->after.fill(kPattern);
        Poison();
    }
    ~Guarded() { Unpoison(); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Payload& payload() { return block_->payload; }

    bool GuardsIntact() {
        Unpoison();
        bool intact = true;
        for (std::uint8_t b : block_->before) intact = intact && b == kPattern;
        for (std::uint8_t b : block_->after) intact = intact && b == kPattern;
        Poison();
        return intact;
    }

private:
    static constexpr std::size_t kGuardBytes = 64;
    static constexpr std::uint8_t kPattern = 0xA5;

    // Byte arrays only, so the three parts are contiguous.
    struct Block {
        std::array<std::uint8_t, kGuardBytes> before;
        Payload payload;
        std::array<std::uint8_t, kGuardBytes> after;
    };
    static_assert(sizeof(Block) == sizeof(Payload) + 2 * kGuardBytes, "guards must touch the payload");

    void Poison() {
        ASAN_POISON_MEMORY_REGION(block_->before.data(), kGuardBytes);
        ASAN_POISON_MEMORY_REGION(block_->after.data(), kGuardBytes);
    }
    void Unpoison() {
        ASAN_UNPOISON_MEMORY_REGION(block_->before.data(), kGuardBytes);
        ASAN_UNPOISON_MEMORY_REGION(block_->after.data(), kGuardBytes);
    }

    std::unique_ptr<Block> block_;
};

}  // namespace intro::fuzz
