// A video written by ffmpeg from the frames it is fed.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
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
// standard error is kept for the one line a failure reports. Frames are
// made ready here and sent by a thread of its own, a few frames behind, so
// that the intro and the conversion of its frames go on while ffmpeg reads
// and encodes; a frame the same as the one before is sent again from the
// same bytes.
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
    // The frame's bytes go into a buffer no queued frame uses, then to
    // the queue; a frame alike the last one queues the last buffer again.
    enum class Source { Graphics, Text };
    bool Queue(Source source, std::span<const std::uint8_t> pixels, const Palette& palette);
    void Convert(Source source, std::span<const std::uint8_t> pixels, const Palette& palette,
                 std::vector<std::uint8_t>& bytes);
    void SendQueued();  // the sending thread
    bool Send(const std::vector<std::uint8_t>& bytes);
    // Waits until the queue is sent (or ffmpeg has stopped taking frames,
    // or a stop signal came, when ffmpeg is killed), and ends the thread.
    void EndSending();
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
    std::string messageText_;  // the sending thread's while it runs
    std::vector<std::uint8_t> paletteTail_;
    std::array<std::uint8_t, 256> firstOfColour_{};
    // Each index's colour for the palette last seen and for the text mode:
    // in RGB, or as the video's palette indices, or in yuv420p.
    std::optional<Palette> tablePalette_;
    std::array<std::uint8_t, 768> frameRgb_{};
    std::array<std::uint8_t, 768> textRgb_{};
    std::array<std::uint8_t, 256> textIndices_{};
    YuvColours frameColours_;
    YuvColours textColours_;
    // What the last queued frame was made from.
    std::optional<Source> lastSource_;
    std::vector<std::uint8_t> lastPixels_;
    Palette lastPalette_{};

    // Shared with the sending thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::vector<int> uses_;     // for each buffer, how many of the queued frames are it
    std::deque<std::size_t> queue_;  // buffers to send, the first being sent
    std::size_t last_ = 0;      // the buffer of the last frame queued
    bool ending_ = false;       // no more frames come
    bool sending_ = false;      // the thread runs
    bool taking_ = true;        // ffmpeg takes frames
    std::thread sender_;
};

}  // namespace intro
