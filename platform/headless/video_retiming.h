// Exact frame delays for the video formats whose muxers round them.
#pragma once

#include <cstdint>
#include <vector>

namespace intro {

// ffmpeg's APNG and GIF muxers round every frame's delay in their own time
// base, so the delays drift around 1/70 s. These set them exactly: 1/70 s in
// every APNG frame control chunk; in GIF, whose delays count hundredths,
// 1, 2, 1, 2, 1, 2, 1 hundredths in every seven frames, 70 frames a second
// on average. Each returns false when the file is not laid out as expected.
bool RetimeApng(std::vector<std::uint8_t>& png);
bool RetimeGif(std::vector<std::uint8_t>& gif);

}  // namespace intro
