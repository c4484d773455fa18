// Exact frame delays for the video formats whose muxers round them.
#pragma once

namespace intro {

enum class RetimeResult {
    Done,
    NotLaidOut,  // the file is not laid out as expected
    IoFailed,    // reading or writing the file failed; errno holds why
};

// ffmpeg's APNG and GIF muxers round every frame's delay in their own time
// base, so the delays drift around 1/70 s. These set them exactly, in place
// in the open file (read and written through a small window, so a long video
// costs no more memory than a short one): 1/70 s in every APNG frame control
// chunk (a one-frame APNG is a plain PNG, without any); in GIF, whose delays
// count hundredths, 1, 2, 1, 2, 1, 2, 1 hundredths in every seven frames,
// 70 frames a second on average.
RetimeResult RetimeApng(int fd);
RetimeResult RetimeGif(int fd);

}  // namespace intro
