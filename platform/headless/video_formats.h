// The video formats intro-record writes through ffmpeg, picked by the file
// name's extension.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/headless/video_retiming.h"

namespace intro {

// What ffmpeg is fed: RGB for the lossless formats; the 4:2:0 planes that
// H.264 and VP9 encode, made here from the few colours of a frame; colour
// indices with the palette for GIF.
enum class VideoInput { Rgb, Yuv420, Paletted };

struct VideoFormat {
    std::string_view extension;
    std::string_view muxer;
    VideoInput input;
    std::vector<std::string_view> encoder;
    RetimeResult (*retime)(int fd) = nullptr;
};

const std::vector<VideoFormat>& VideoFormats();

// By the file name's extension, in any case; null when none matches.
const VideoFormat* VideoFormatOf(std::string_view path);

}  // namespace intro
