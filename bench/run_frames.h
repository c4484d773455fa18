// The frames the terminal benchmarks encode: 140 consecutive frames of a
// run in full swing (logo, text and melt), the same for every encoder.
#pragma once

#include <array>
#include <cstdlib>
#include <vector>

#include "driver/intro.h"
#include "platform/headless/headless_platform.h"

namespace intro {

using BenchFrame = std::array<std::uint8_t, kFrameBytes>;

inline const std::vector<BenchFrame>& RunFrames() {
    static const std::vector<BenchFrame> frames = [] {
        HeadlessPlatform platform;
        Intro intro;
        if (StartUp(intro, platform, 7) != StartUpResult::Ready) std::abort();
        std::vector<BenchFrame> out;
        for (int i = 0; i < 640; ++i) {
            RunFrame(intro, platform);
            if (i >= 500) out.push_back(platform.shown);
        }
        return out;
    }();
    return frames;
}

}  // namespace intro
