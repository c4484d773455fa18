// The window's pixels in memory shared with its X server, put on the screen
// without the round trip SDL's window surface waits for after every frame.
// After the areas of a frame, a request whose answer shows that the server
// has copied them out is sent along; the next frame is drawn once that
// answer is in, which a refresh later it almost always is already.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/desktop/frame_scaler.h"

struct SDL_Window;

namespace intro {

struct SharedImage;
struct SharedImageCloser {
    void operator()(SharedImage* image) const;
};
using SharedImageHandle = std::unique_ptr<SharedImage, SharedImageCloser>;

// Opens the shared image for an X11 window whose pixels are 32 bits
// 0x00RRGGBB in this processor's byte order and whose server shares this
// process's memory, at the window's size; null for any other window
// (another video driver, a server on another machine or without the
// extension, other pixels), which then keeps SDL's window surface.
SharedImageHandle OpenSharedImage(SDL_Window* window);

// Where the next frame is to be drawn.
struct SharedPixels {
    std::uint8_t* pixels = nullptr;
    int pitch = 0;  // bytes from one row to the next
    int width = 0;
    int height = 0;
};

// The pixels at the window's size now (a new size makes new pixels, to be
// drawn whole), once the server has copied out what was put last. Empty
// (pixels null) when new pixels cannot be made or the connection is broken.
SharedPixels SharedImagePixels(SharedImage& image, int width, int height);

// Puts these areas of the pixels on the screen, without waiting. The areas
// are in bands as ScaleFrame reports them (a server finds any other order
// a bad request).
void PutSharedImage(SharedImage& image, std::span<const WindowArea> areas);

// Waits until the server has copied out what was put last; false when the
// connection to the server is broken (the server went away, or the
// connection was cut because it stopped answering).
bool SharedImageCopied(SharedImage& image);

}  // namespace intro
