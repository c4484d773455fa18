/*
 * Holds at most one heap frame, freeing any earlier one on a new request.
 */
#include "driver/platform.h"

#include <new>

#include "data/builtin_font.h"

namespace intro {

std::uint8_t* Platform::AllocateFrame() {
    frame_.reset(new (std::nothrow) std::uint8_t[kFrameBytes]);
    return frame_.get();
}

void Platform::ReleaseFrame(std::uint8_t* pixels) {
    // A pointer from elsewhere frees nothing.
    if (pixels == frame_.get()) frame_.reset();
}

const Font8x8& Platform::ReadFont8x8() { return BuiltInFont8x8(); }

}  // namespace intro
