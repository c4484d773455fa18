// A video written by ffmpeg from the frames it is fed.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "display/surface.h"
#include "platform/host/output_files.h"
#include "platform/headless/png_image.h"
#include "platform/headless/video_formats.h"
#include "platform/headless/yuv_frames.h"

namespace intro {

// ffmpeg encoding the video into the temporary name, fed raw frames on its
// standard input. The input is one end of a socket pair, so that a write
// after ffmpeg has died fails with EPIPE instead of raising SIGPIPE; its
// standard error is kept for the one line a failure reports.
class VideoWriter {
public:
    // `stop` holds the number of a signal that asked the run to stop, else 0.
    VideoWriter(std::string path, const VideoFormat& format, FrameScaling scaling, const std::atomic<int>& stop);
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;
    ~VideoWriter();  // kills ffmpeg if it still runs, reaps it, removes the file

    // Makes the temporary file and starts ffmpeg; false with the reason in
    // error.
    bool Start(std::string& error);

    // Feeds one frame; false once ffmpeg takes no more (or a stop signal
    // came), when Finish gives the reason.
    bool Write(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette);

    // One frame of the text mode's dots, scaled to the video's size; false
    // as Write.
    bool WriteTextMode(std::span<const std::uint8_t, kTextModeDots> dots, const Palette& palette);

    // Ends ffmpeg's input, waits for it and sets the frame delays; false with
    // the reason in error.
    bool Finish(std::string& error);
    // Renames the finished video into place.
    bool Commit(std::string& error);
    // Takes a committed video away again, when a later output failed.
    void Revoke();

private:
    bool Send(const std::vector<std::uint8_t>& bytes);
    void PreparePalette(const Palette& palette);
    void ReadMessages();
    // Closes ffmpeg's input and reaps it; false with ffmpeg's failure in error.
    bool Reap(std::string& error);

    OutputFile file_;
    const VideoFormat& format_;
    FrameScaling scaling_;
    const std::atomic<int>& stop_;
    pid_t pid_ = -1;
    int input_ = -1;
    int messages_ = -1;
    std::string messageText_;
    std::vector<std::uint8_t> paletteTail_;
    std::array<std::uint8_t, 256> firstOfColour_{};
    // Video in yuv420p: each index's colour, for the palette last seen and
    // for the text mode, and the planes of the frame being sent.
    std::optional<Palette> yuvPalette_;
    YuvColours frameColours_;
    YuvColours textColours_;
    bool textColoursReady_ = false;
    std::vector<std::uint8_t> planes_;
    bool taking_ = true;  // ffmpeg takes frames
};

}  // namespace intro
