/*
 * Deals with X11 windows that another program owns and may destroy at any moment. Two queries open
 * a short-lived connection of their own and need no SDL window, while the rest find SDL's
 * connection through one shared lookup. The error handler serves the whole process, so a request
 * on a vanished window comes back as a zero status on either kind of connection.
 */
#include "platform/desktop/foreign_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xlib.h>

#include <cstdio>

namespace intro {
namespace {

extern "C" int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "intro: X error: %s (request %d)\n", text, error->request_code);
    return 0;
}

// SDL's connection and window, when the window is on X11.
bool X11WindowOf(SDL_Window* window, Display*& display, Window& id) {
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of info the caller was built with, so it must be
    // filled in before the query.
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    id = info.info.x11.window;
    return true;
}

}  // namespace

std::optional<std::uint64_t> RootWindowId() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    // The id belongs to the server, so it stays valid after this connection closes.
    const std::uint64_t root = DefaultRootWindow(display);
    XCloseDisplay(display);
    return root;
}

void ToleratePassingWindows() { XSetErrorHandler(OnXError); }

ForeignWindow ExamineWindow(std::uint64_t id) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return ForeignWindow::Missing;
    XWindowAttributes attributes;
    ForeignWindow found = ForeignWindow::Missing;
    if (XGetWindowAttributes(display, static_cast<Window>(id), &attributes) != 0) {
        found = attributes.c_class == InputOnly ? ForeignWindow::InputOnlyClass : ForeignWindow::Drawable;
    }
    XCloseDisplay(display);
    return found;
}

bool WatchForeignWindow(SDL_Window* window) {
    Display* display = nullptr;
    Window id = 0;
    if (!X11WindowOf(window, display, id)) return false;
    XWindowAttributes attributes;
    // XSelectInput replaces this client's mask, so the current one is fetched here to be kept.
    if (XGetWindowAttributes(display, id, &attributes) == 0) return false;
    // Added to what SDL selected on this connection.
    XSelectInput(display, id, attributes.your_event_mask | StructureNotifyMask);
    // SDL leaves these events off by default; without this the DestroyNotify would never reach the
    // event loop.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // Asked once more: a window destroyed before the selection took effect
    // sends no word.
    return XGetWindowAttributes(display, id, &attributes) != 0;
}

bool ForeignWindowDestroyed(const SDL_Event& event, SDL_Window* window) {
    Display* display = nullptr;
    Window id = 0;
    // The type is tested first because event is a union, and syswm.msg is a valid pointer for this
    // type alone.
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    if (!X11WindowOf(window, display, id)) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    return x.type == DestroyNotify && x.xdestroywindow.window == id;
}

void HandleOutstandingXErrors(SDL_Window* window) {
    Display* display = nullptr;
    Window id = 0;
    // False keeps events already queued, so SDL can still read them.
    if (X11WindowOf(window, display, id)) XSync(display, False);
}

}  // namespace intro
