// The window's two modes, a window and the desktop's full screen, and the
// key that switches between them.
#pragma once

union SDL_Event;
struct SDL_Window;

namespace intro {

// Alt+Enter pressed (not repeated): the convention of DOS ports for
// switching between the window and the full screen.
bool IsFullscreenToggle(const SDL_Event& event);

// Switches the window to the desktop's full screen or back; the mouse
// pointer is hidden while the window fills the screen.
void SetFullscreen(SDL_Window* window, bool fullscreen);

bool IsFullscreen(SDL_Window* window);

}  // namespace intro
