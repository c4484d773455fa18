#include "platform/desktop/display_server.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) || defined(SDL_VIDEO_DRIVER_WAYLAND)
#include <dlfcn.h>
#endif
#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace intro {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11) || defined(SDL_VIDEO_DRIVER_WAYLAND)
// SDL loads Xlib and the Wayland client library itself; their functions
// are looked up in the copies it loaded, never loading one of them anew.
template <typename Function>
Function* LoadedFunction(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    void* function = dlsym(handle, name);
    dlclose(handle);  // SDL's own reference keeps the library loaded
    return reinterpret_cast<Function*>(function);
}
#endif

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's handler of a broken connection, process-wide: it prints nothing,
// since the intro says what happened in its own words.
extern "C" int IgnoreBrokenConnection(Display*) { return 0; }

// Called after that handler, for one connection: where Xlib's default
// ends the process, this records the loss and lets SDL's call return.
extern "C" void RecordBrokenConnection(Display*, void* connection) {
    static_cast<DisplayConnection*>(connection)->lost = true;
}

void WatchX11Connection(Display* display, DisplayConnection& connection) {
    constexpr const char* kXlib = "libX11.so.6";
    const auto setHandler = LoadedFunction<XIOErrorHandler(XIOErrorHandler)>(kXlib, "XSetIOErrorHandler");
    const auto setExitHandler =
        LoadedFunction<void(Display*, XIOErrorExitHandler, void*)>(kXlib, "XSetIOErrorExitHandler");
    const auto connectionNumber = LoadedFunction<int(Display*)>(kXlib, "XConnectionNumber");
    // Without the exit handler (Xlib before 1.7) Xlib's own way stays.
    if (setHandler == nullptr || setExitHandler == nullptr || connectionNumber == nullptr) return;
    setHandler(IgnoreBrokenConnection);
    setExitHandler(display, RecordBrokenConnection, &connection);
    connection.socket = connectionNumber(display);
}
#endif

#if defined(SDL_VIDEO_DRIVER_WAYLAND)
constexpr const char* kWaylandClient = "libwayland-client.so.0";
#endif

}  // namespace

void WatchDisplayConnection(SDL_Window* window, DisplayConnection& connection) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) WatchX11Connection(info.info.x11.display, connection);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    // SDL itself notices a broken Wayland connection (DisplayConnectionBroken).
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        const auto fd = LoadedFunction<int(wl_display*)>(kWaylandClient, "wl_display_get_fd");
        if (fd != nullptr) connection.socket = fd(info.info.wl.display);
    }
#endif
    (void)connection;
}

bool DisplayConnectionBroken(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
    const auto getError = LoadedFunction<int(wl_display*)>(kWaylandClient, "wl_display_get_error");
    return getError != nullptr && getError(info.info.wl.display) != 0;
#else
    (void)window;
    return false;
#endif
}

void CutDisplayConnection(int socket) {
#ifndef _WIN32
    if (socket >= 0) shutdown(socket, SHUT_RDWR);
#else
    (void)socket;
#endif
}

}  // namespace intro
