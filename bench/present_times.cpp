// Loaded into the desktop intro with LD_PRELOAD by desktop-measure.py: writes
// the monotonic time of the first two presentations of a frame (the black
// screen of the mode change, then the intro's first frame) to the file named
// by INTRO_PRESENT_TIMES, one number of seconds a line, and at exit how many
// frames were presented in all. The calls themselves go on unchanged: SDL's
// presentations, and on X11 without a graphics processor the request the
// intro sends after the areas of each frame it puts into the window itself.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Rect;
struct xcb_connection_t;
struct xcb_get_input_focus_cookie_t {
    unsigned int sequence;
};

namespace {

std::atomic<long> presented{0};

void Note() {
    const long n = presented.fetch_add(1) + 1;
    if (n > 2) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (const char* path = std::getenv("INTRO_PRESENT_TIMES")) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%ld.%09ld\n", static_cast<long>(now.tv_sec), now.tv_nsec);
            std::fclose(f);
        }
    }
}

struct AtExit {
    ~AtExit() {
        if (const char* path = std::getenv("INTRO_PRESENT_TIMES")) {
            if (std::FILE* f = std::fopen(path, "a")) {
                std::fprintf(f, "presented %ld\n", presented.load());
                std::fclose(f);
            }
        }
    }
} atExit;

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int SDL_UpdateWindowSurface(SDL_Window* window) {
    static const auto next = Next<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    Note();
    return next(window);
}

extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    static const auto next = Next<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    Note();
    return next(window, rects, count);
}

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
    static const auto next = Next<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    Note();
    next(renderer);
}

extern "C" xcb_get_input_focus_cookie_t xcb_get_input_focus(xcb_connection_t* connection) {
    static const auto next = Next<xcb_get_input_focus_cookie_t (*)(xcb_connection_t*)>("xcb_get_input_focus");
    Note();
    return next(connection);
}
