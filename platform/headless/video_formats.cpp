#include "platform/headless/video_formats.h"

#include <algorithm>


namespace intro {

const std::vector<VideoFormat>& VideoFormats() {
    static const std::vector<VideoFormat> formats = {
        {".mp4", "mp4", VideoInput::Yuv420,
        // x264's superfast preset at CRF 20 is closer to the frames (PSNR and
        // SSIM) than its default preset at CRF 18, in a quarter of the
        // processor time, for a file about 2.3 times as large.
        {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-tune", "animation", "-preset", "superfast", "-crf", "20",
         "-movflags", "+faststart"}},
        {".webm", "webm", VideoInput::Yuv420,
         {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", "30", "-b:v", "0", "-row-mt", "1", "-deadline",
          "good", "-cpu-used", "4"}},
        {".apng", "apng", VideoInput::Rgb, {"-c:v", "apng", "-plays", "0"}, RetimeApng},
        {".gif", "gif", VideoInput::Paletted, {"-c:v", "gif", "-loop", "0"}, RetimeGif},
    };
    return formats;
}

const VideoFormat* VideoFormatOf(std::string_view path) {
    for (const VideoFormat& f : VideoFormats()) {
        if (path.size() > f.extension.size() &&
            std::equal(f.extension.begin(), f.extension.end(), path.end() - static_cast<std::ptrdiff_t>(f.extension.size()),
                       [](char e, char p) { return e == (p >= 'A' && p <= 'Z' ? p + 32 : p); })) {
            return &f;
        }
    }
    return nullptr;
}

}  // namespace intro
