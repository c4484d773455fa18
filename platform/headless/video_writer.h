// A video written by ffmpeg from the frames it is fed.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/surface.h"
#include "platform/headless/png_image.h"
#include "platform/headless/video_formats.h"

namespace intro {

// ffmpeg encoding the video into the temporary name, fed raw frames on its
// standard input. The input is one end of a socket pair, so that a write
// after ffmpeg has died fails with EPIPE instead of raising SIGPIPE; its
// standard error is kept for the one line a failure reports.
class VideoWriter {
public:
    VideoWriter(std::string path, const VideoFormat& format, FrameScaling scaling)
        : path_(std::move(path)), partial_(path_ + ".partial"), format_(format), scaling_(scaling) {}
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;
    ~VideoWriter();

    // Starts ffmpeg; false with the reason in error.
    bool Start(std::string& error);

    bool Write(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette);

    // One frame of the text mode's dots, scaled to the video's size.
    bool WriteTextMode(std::span<const std::uint8_t, kTextModeDots> dots, const Palette& palette);

    // Ends ffmpeg's input, waits for it and renames the video into place;
    // false with the reason in error.
    bool Commit(std::string& error);

private:
    bool Send(const std::vector<std::uint8_t>& bytes);
    bool Retime(std::string& error);
    void PreparePalette(const Palette& palette);
    void ReadMessages();
    int Finish();

    std::string path_;
    std::string partial_;
    const VideoFormat& format_;
    FrameScaling scaling_;
    pid_t pid_ = -1;
    int input_ = -1;
    int messages_ = -1;
    std::string messageText_;
    std::vector<std::uint8_t> paletteTail_;
    std::array<std::uint8_t, 256> firstOfColour_{};
    bool ok_ = true;
    bool committed_ = false;
};

}  // namespace intro
