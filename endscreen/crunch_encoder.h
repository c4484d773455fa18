// Encoder of the crunched text-screen format, the inverse of Uncrunch: a
// picture of written cells becomes the byte stream that paints it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "display/surface.h"

namespace intro {

namespace crunch_detail {

inline constexpr std::uint8_t kNewLine = 0x18;
inline constexpr std::uint8_t kSpaceRun = 0x19;
inline constexpr std::uint8_t kCharRun = 0x1A;
inline constexpr std::uint8_t kBlinkFlip = 0x1B;
inline constexpr int kLongestRun = 256;

// Emits the codes that turn attribute `from` into `to`.
template <typename Emit>
constexpr void EmitAttribute(std::uint8_t from, std::uint8_t to, Emit& emit) {
    if ((from & 0x0F) != (to & 0x0F)) emit(static_cast<std::uint8_t>(to & 0x0F));
    if ((from & 0x70) != (to & 0x70)) emit(static_cast<std::uint8_t>(0x10 + ((to >> 4) & 0x07)));
    if ((from & 0x80) != (to & 0x80)) emit(kBlinkFlip);
}

// Emits `count` cells of character c. A run code is used where it is
// shorter, and always for characters below 20h, which alone would be read
// as codes.
template <typename Emit>
constexpr void EmitRun(std::uint8_t c, int count, Emit& emit) {
    while (count > 0) {
        const int n = count < kLongestRun ? count : kLongestRun;
        count -= n;
        if (c == 0x20 && n >= 3) {
            emit(kSpaceRun);
            emit(static_cast<std::uint8_t>(n - 1));
        } else if (c < 0x20 || n >= 4) {
            emit(kCharRun);
            emit(static_cast<std::uint8_t>(n - 1));
            emit(c);
        } else {
            for (int i = 0; i < n; ++i) emit(c);
        }
    }
}

}  // namespace crunch_detail

// How a stream opens and closes, beyond the picture's own cells.
struct CrunchFraming {
    // Set: the stream first states this attribute whole, foreground and
    // background codes both, instead of relying on the decoder's 00h.
    std::optional<std::uint8_t> openingAttribute;
    // New-line codes after the last written row.
    int trailingNewLines = 0;
};

// Feeds the stream for the picture, byte by byte, to emit. The stream
// starts at row 0, column 0.
template <typename Emit>
constexpr void CrunchScreen(const ScreenPicture& picture, const CrunchFraming& framing, Emit&& emit) {
    using namespace crunch_detail;
    std::uint8_t attribute = 0x00;
    if (framing.openingAttribute) {
        attribute = *framing.openingAttribute;
        emit(static_cast<std::uint8_t>(attribute & 0x0F));
        emit(static_cast<std::uint8_t>(0x10 + ((attribute >> 4) & 0x07)));
        if (attribute & 0x80) emit(kBlinkFlip);
    }
    int lineRow = 0;
    for (int row = 0; row < kTextRows; ++row) {
        const int length = picture.rowLength[static_cast<std::size_t>(row)];
        if (length == 0) continue;
        for (; lineRow < row; ++lineRow) emit(kNewLine);
        int column = 0;
        while (column < length) {
            const auto at = static_cast<std::size_t>((row * kTextColumns + column) * 2);
            const std::uint8_t c = picture.cells[at];
            const std::uint8_t a = picture.cells[at + 1];
            int run = 1;
            while (column + run < length && picture.cells[at + 2u * static_cast<std::size_t>(run)] == c &&
                   picture.cells[at + 2u * static_cast<std::size_t>(run) + 1] == a) {
                ++run;
            }
            EmitAttribute(attribute, a, emit);
            attribute = a;
            EmitRun(c, run, emit);
            column += run;
        }
    }
    for (int i = 0; i < framing.trailingNewLines; ++i) emit(kNewLine);
}

constexpr std::size_t CrunchedSize(const ScreenPicture& picture, const CrunchFraming& framing) {
    std::size_t size = 0;
    CrunchScreen(picture, framing, [&size](std::uint8_t) { ++size; });
    return size;
}

// The stream in an array of exactly its size (N from CrunchedSize), for
// streams made at compile time.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> CrunchToArray(const ScreenPicture& picture, const CrunchFraming& framing) {
    std::array<std::uint8_t, N> bytes{};
    std::size_t size = 0;
    CrunchScreen(picture, framing, [&](std::uint8_t b) {
        if (size < N) bytes[size] = b;
        ++size;
    });
    return bytes;
}

inline std::vector<std::uint8_t> Crunch(const ScreenPicture& picture, const CrunchFraming& framing = {}) {
    std::vector<std::uint8_t> bytes;
    CrunchScreen(picture, framing, [&bytes](std::uint8_t b) { bytes.push_back(b); });
    return bytes;
}

}  // namespace intro
