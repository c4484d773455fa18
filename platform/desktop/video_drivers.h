// Which of SDL's video drivers the intro lets SDL try.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace intro {

// Whether a driver draws where nobody sees it (SDL's offscreen and dummy
// drivers and dummy's evdev variant). The intro never plays on one: without
// a display it says so instead of playing unseen.
bool ShowsNothing(std::string_view driver);

// The drivers for SDL to try, in order, separated by commas as SDL's hint
// takes them. requested: SDL_VIDEODRIVER's value (a name or a list of them;
// empty when unset), whose order is kept and whose names SDL does not know
// are left for SDL to report. Without a request: available (SDL's drivers
// in its order of preference), Wayland left out when it cannot be reached,
// since its library then complains on stderr of its own accord. Either way
// the drivers that show nothing are left out; the result is empty when
// nothing else is left.
std::string ChooseVideoDrivers(std::string_view requested, std::span<const std::string_view> available,
                               bool waylandReachable);

}  // namespace intro
