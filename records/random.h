// The intro's random source: a 32-bit permuted congruential generator with
// a fixed algorithm, so one seed gives the same numbers on every compiler
// and platform.
#pragma once

#include <cstdint>

namespace intro {

struct RandomSource {
    std::uint64_t state = 0;
    std::uint64_t increment = 1;  // always odd
};

constexpr std::uint32_t NextRandom32(RandomSource& r) {
    const std::uint64_t old = r.state;
    r.state = old * 6364136223846793005ULL + r.increment;
    const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<std::uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

// The generator's standard seeding: a start state and a stream number.
constexpr RandomSource SeedRandom(std::uint64_t seed, std::uint64_t stream) {
    RandomSource r;
    r.state = 0;
    r.increment = (stream << 1u) | 1u;
    NextRandom32(r);
    r.state += seed;
    NextRandom32(r);
    return r;
}

inline constexpr std::uint64_t kIntroStream = 0x7E7;

constexpr RandomSource SeedRandom(std::uint64_t seed) { return SeedRandom(seed, kIntroStream); }

// A whole number uniform over 0 to n - 1 (n at least 1). Draws below
// 2^32 mod n are thrown back so that no result is favoured.
constexpr std::uint32_t Random(RandomSource& r, std::uint32_t n) {
    const std::uint32_t threshold = (0u - n) % n;
    for (;;) {
        const std::uint32_t draw = NextRandom32(r);
        if (draw >= threshold) return draw % n;
    }
}

}  // namespace intro
