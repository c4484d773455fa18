#include "platform/desktop/video_drivers.h"

#include <array>
#include <string_view>

#include <gtest/gtest.h>

namespace intro {
namespace {

// SDL 2.26's drivers on Debian, in its order of preference.
constexpr std::array<std::string_view, 6> kAvailable{"x11", "wayland", "KMSDRM", "offscreen", "dummy", "evdev"};

TEST(VideoDrivers, NeverOneThatShowsNothing) {
    struct Case {
        std::string_view requested;
        bool waylandReachable;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", true, "x11,wayland,KMSDRM"},
        {"", false, "x11,KMSDRM"},
        // A request keeps its order, and wayland even when it looks unreachable.
        {"wayland,x11", false, "wayland,x11"},
        // The refused ones whatever their case; what is left may be nothing.
        {"dummy", true, ""},
        {"DUMMY,Offscreen,evdev", true, ""},
        {"offscreen,x11", true, "x11"},
        // Names SDL does not know are left for SDL to report; empty items go.
        {"nosuch", true, "nosuch"},
        {",x11,,", true, "x11"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseVideoDrivers(c.requested, kAvailable, c.waylandReachable), c.expected)
            << "SDL_VIDEODRIVER=" << c.requested;
    }
}

}  // namespace
}  // namespace intro
