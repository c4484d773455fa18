#include "platform/desktop/foreign_window.h"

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

}  // namespace

std::optional<std::uint64_t> RootWindowId() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    const std::uint64_t root = DefaultRootWindow(display);
    XCloseDisplay(display);
    return root;
}

void ToleratePassingWindows() { XSetErrorHandler(OnXError); }

}  // namespace intro
