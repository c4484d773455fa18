#pragma once

#include "display/surface.h"

namespace intro {

class Platform;

// Fills the frame with the background: colour 1 on even columns, 0 on odd.
void ClearFrame(FrameBuffer frame);

// Waits for the display's next refresh and puts the whole frame on it.
void PresentFrame(Platform& platform, FrameBuffer frame);

}  // namespace intro
