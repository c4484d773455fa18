// Whether an SDL renderer that counts as accelerated in fact draws on the
// processor: OpenGL on one of Mesa's software rasterisers, Direct3D on
// Windows' own software device (WARP) or on Wine's Direct3D over such an
// OpenGL. There, scaling the frame straight into the window's pixels costs
// far less than going through the renderer. Systems that certainly have no
// graphics processor are told apart before any renderer is opened, without
// loading a library: host::GraphicsProcessorReachable (host.h).
#pragma once

struct SDL_Renderer;

namespace intro {

bool RendersInSoftware(SDL_Renderer* renderer);

}  // namespace intro
