/*
 * Looks up the root window over a brief X connection of its own.
 */
#include "platform/desktop/root_window.h"

#include <X11/Xlib.h>

namespace intro {

std::optional<std::uint64_t> RootWindowId() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    const std::uint64_t root = DefaultRootWindow(display);
    // Closed only after the read: DefaultRootWindow looks inside display, which this frees.
    XCloseDisplay(display);
    return root;
}

}  // namespace intro
