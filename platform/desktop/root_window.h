// The root window of the X display, which a screensaver started with
// --root draws on when XScreenSaver names no window of its own.
#pragma once

#include <cstdint>
#include <optional>

namespace intro {

// The root window's id on the default screen of $DISPLAY; nothing when the
// display cannot be opened.
std::optional<std::uint64_t> RootWindowId();

}  // namespace intro
