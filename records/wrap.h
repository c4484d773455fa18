// Fixed-width arithmetic that wraps the way the original 16- and 32-bit
// machine arithmetic did. Signed overflow is undefined in C++, so every sum,
// difference and product goes through unsigned math and is narrowed back;
// narrowing to a signed type is modular since C++20.
#pragma once

#include <cstdint>

namespace intro {

constexpr std::int16_t Wrap16(std::int32_t v) { return static_cast<std::int16_t>(v); }

constexpr std::int16_t Add16(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b));
}

constexpr std::int16_t Sub16(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a) - static_cast<std::uint16_t>(b));
}

constexpr std::int16_t Mul16(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

constexpr std::int16_t Neg16(std::int16_t a) { return Sub16(0, a); }

constexpr std::int32_t Add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t Sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t Mul32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

constexpr std::int32_t Neg32(std::int32_t a) { return Sub32(0, a); }

// Shift left by 8 bits keeping the low 32 bits: a multiplication by 256.
constexpr std::int32_t Shl8(std::int32_t a) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << 8);
}

// Signed division truncating toward zero, as C++ division does. The one
// quotient that does not fit, INT32_MIN / -1, wraps to INT32_MIN.
constexpr std::int32_t Div32(std::int32_t a, std::int32_t b) {
    if (b == -1) return Neg32(a);
    return a / b;
}

// |a - b| of two signed 16-bit values in 16-bit arithmetic.
constexpr std::int16_t AbsDiff(std::int16_t a, std::int16_t b) {
    return a > b ? Sub16(a, b) : Sub16(b, a);
}

}  // namespace intro
