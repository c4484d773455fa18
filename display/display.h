#pragma once

#include "display/surface.h"

namespace intro {

// Fills the frame with the background: colour 1 on even columns, 0 on odd.
void ClearFrame(FrameBuffer frame);

}  // namespace intro
