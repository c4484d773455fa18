#pragma once

#include <cstdint>

#include "display/surface.h"

namespace intro {

// Fills the frame with the background: colour 1 on even columns, 0 on odd.
void ClearFrame(FrameBuffer frame);

// Part of the frame: `rows` runs of `width` bytes, the first from linear
// index `first`, each next one a row (320 bytes) further on. A run may start
// before the frame or end past it, and run past a row's edge into the next
// row; only the part inside the frame counts. No rows: nothing.
struct FrameArea {
    std::int32_t first = 0;
    std::int32_t width = 0;
    std::int32_t rows = 0;
};

// Puts the background back on the area, and possibly on some bytes around
// it (each run is widened to even ends and to at least 64 bytes).
void ClearArea(FrameBuffer frame, const FrameArea& area);

}  // namespace intro
