#include "display/display.h"

#include "driver/platform.h"

namespace intro {

void ClearFrame(FrameBuffer frame) {
    for (std::size_t i = 0; i < frame.size(); i += 2) {
        frame[i] = 1;
        frame[i + 1] = 0;
    }
}

void PresentFrame(Platform& platform, FrameBuffer frame) {
    platform.WaitForRefresh();
    platform.CopyToDisplay(frame);
}

}  // namespace intro
