// What a screensaver needs of the X display besides SDL: the root window
// to draw on with --root when XScreenSaver names no window of its own, a
// window id checked before SDL takes it, and calm and a prompt end when the
// window's owner destroys it, which XScreenSaver does as it sends SIGTERM.
#pragma once

#include <cstdint>
#include <optional>

struct SDL_Window;
union SDL_Event;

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

// What window `id` on $DISPLAY is to a screensaver, asked on a connection of
// its own before SDL is given the id: SDL takes a missing window's size from
// an answer that never came, and draws on an input-only one with requests
// that all fail (BadGC on every frame). Call after ToleratePassingWindows.
enum class ForeignWindow { Missing, InputOnlyClass, Drawable };
ForeignWindow ExamineWindow(std::uint64_t id);

// Asks the X server to say when the foreign window SDL took is destroyed,
// and has SDL hand that on as a window-system event (see
// ForeignWindowDestroyed); false when the window is gone already.
bool WatchForeignWindow(SDL_Window* window);

// Whether this event says that window was destroyed.
bool ForeignWindowDestroyed(const SDL_Event& event, SDL_Window* window);

// Waits until the X server has answered every request sent on window's
// connection, so that their errors reach the program's handler now, not
// Xlib's default once SDL has put it back while closing the display.
void HandleOutstandingXErrors(SDL_Window* window);

}  // namespace intro
