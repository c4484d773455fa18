// Sixteen bytes of the frame handled at once as the lanes of one vector
// (the compilers' vector extension: SSE2 on x86-64, SIMD or plain code
// elsewhere). Each lane is a byte on its own: no carry crosses lanes, and
// the byte order does not matter.
#pragma once

#include <cstdint>
#include <cstring>

namespace intro {

using ByteLanes = std::uint8_t __attribute__((vector_size(16)));
inline constexpr int kByteLanes = 16;

inline ByteLanes LoadLanes(const std::uint8_t* p) {
    ByteLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreLanes(std::uint8_t* p, ByteLanes v) { std::memcpy(p, &v, sizeof v); }

// The lanes of `paint` that are 0xFF take `over`'s byte, the others keep
// `under`'s.
inline ByteLanes BlendLanes(ByteLanes under, ByteLanes over, ByteLanes paint) {
    return (under & ~paint) | (over & paint);
}

}  // namespace intro
