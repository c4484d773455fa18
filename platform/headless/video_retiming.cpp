#include "platform/headless/video_retiming.h"

#include <zlib.h>

#include <cstring>

namespace intro {

bool RetimeApng(std::vector<std::uint8_t>& png) {
    const auto u32 = [&png](std::size_t at) {
        return static_cast<std::uint32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    };
    std::size_t at = 8;  // past the signature
    bool found = false;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = u32(at);
        if (length > png.size() - at - 12) return false;
        if (std::memcmp(&png[at + 4], "fcTL", 4) == 0 && length == 26) {
            std::uint8_t* data = &png[at + 8];
            data[20] = 0;
            data[21] = 1;  // delay numerator
            data[22] = 0;
            data[23] = 70;  // delay denominator
            const auto crc = static_cast<std::uint32_t>(crc32(0L, &png[at + 4], length + 4));
            for (int k = 0; k < 4; ++k) png[at + 8 + length + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
            found = true;
        }
        at += 12 + length;
    }
    return found && at == png.size();
}

bool RetimeGif(std::vector<std::uint8_t>& gif) {
    if (gif.size() < 13) return false;
    const auto tableBytes = [](std::uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0u; };
    std::size_t at = 13 + tableBytes(gif[10]);
    const auto skipSubBlocks = [&gif, &at] {
        while (at < gif.size() && gif[at] != 0) at += 1u + gif[at];
        ++at;
        return at <= gif.size();
    };
    std::uint32_t frame = 0;
    while (at < gif.size() && gif[at] != 0x3B) {
        if (gif[at] == 0x21 && at + 1 < gif.size()) {
            if (gif[at + 1] == 0xF9 && at + 7 < gif.size() && gif[at + 2] == 4) {
                // Frame i ends at 100 (i + 1) / 70 hundredths, rounded.
                const std::uint32_t delay = ((frame + 1) * 10 + 3) / 7 - (frame * 10 + 3) / 7;
                gif[at + 4] = static_cast<std::uint8_t>(delay);
                gif[at + 5] = 0;
                ++frame;
            }
            at += 2;
            if (!skipSubBlocks()) return false;
        } else if (gif[at] == 0x2C && at + 10 <= gif.size()) {
            at += 10 + tableBytes(gif[at + 9]) + 1;  // descriptor, local table, LZW code size
            if (!skipSubBlocks()) return false;
        } else {
            return false;
        }
    }
    return frame > 0 && at < gif.size();
}

}  // namespace intro
