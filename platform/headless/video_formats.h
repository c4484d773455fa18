// The video formats intro-record writes through ffmpeg, picked by the file
// name's extension.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/headless/video_retiming.h"

namespace intro {

struct VideoFormat {
    std::string_view extension;
    std::string_view muxer;
    bool paletted;  // fed as colour indices with the palette, not as RGB
    std::vector<std::string_view> encoder;
    RetimeResult (*retime)(int fd) = nullptr;
};

const std::vector<VideoFormat>& VideoFormats();

// By the file name's extension, in any case; null when none matches.
const VideoFormat* VideoFormatOf(std::string_view path);

}  // namespace intro
