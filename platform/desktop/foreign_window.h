// What a screensaver needs of the X display besides SDL: the root window
// to draw on with --root when XScreenSaver names no window of its own, and
// calm when the window's owner destroys it, which XScreenSaver does as it
// sends SIGTERM.
#pragma once

#include <cstdint>
#include <optional>

namespace intro {

// The root window's id on the default screen of $DISPLAY; nothing when the
// display cannot be opened.
std::optional<std::uint64_t> RootWindowId();

// From now on, X errors of requests on a window or drawable that no longer
// exists are ignored instead of ending the process with a message (Xlib's
// default): the frame being drawn when the owner destroyed the window is
// simply lost. Any other X error gets one line on stderr and is not fatal
// either. Call after SDL has opened the display.
void ToleratePassingWindows();

}  // namespace intro
