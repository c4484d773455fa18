// Whether an SDL renderer that counts as accelerated in fact draws on the
// processor: OpenGL on one of Mesa's software rasterisers, Direct3D on
// Windows' own software device (WARP) or on Wine's Direct3D over such an
// OpenGL. There, scaling the frame straight into the window's pixels costs
// far less than going through the renderer. Systems that certainly have no
// graphics processor are told apart before any renderer is opened, without
// loading a library: host::GraphicsProcessorReachable (host.h).
#pragma once

struct SDL_Renderer;
struct SDL_Window;

namespace intro {

bool RendersInSoftware(SDL_Renderer* renderer);

// Whether the window's display can hand drawing to a graphics processor at
// all, asked before any renderer is opened, without loading a library: on
// X11 only through the server's DRI3 or DRI2 extension (NV-GLX with
// NVIDIA's driver), which a virtual server (Xvfb, a VNC or remote-desktop
// server) lacks even on a machine with a graphics processor. True where
// there is no such check.
bool DisplayReachesGraphicsProcessor(SDL_Window* window);

}  // namespace intro
