/*
 * Recognises the toggle key and reads or sets the full-screen state, which SDL's window flags hold
 * rather than a variable here.
 */
#include "platform/desktop/window_mode.h"

#include <SDL.h>

namespace intro {

bool IsFullscreenToggle(const SDL_Event& event) {
    // The type is tested first: SDL_Event is a union, and key is valid only for key events.
    if (event.type != SDL_KEYDOWN || event.key.repeat != 0 || (event.key.keysym.mod & KMOD_ALT) == 0) return false;
    const SDL_Scancode key = event.key.keysym.scancode;
    return key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
}

void SetFullscreen(SDL_Window* window, bool fullscreen) {
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

bool IsFullscreen(SDL_Window* window) {
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

}  // namespace intro
