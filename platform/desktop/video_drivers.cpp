/*
 * Filters driver names into one comma-separated string: the request's items if there is a request,
 * otherwise the available list, both checked by ShowsNothing.
 */
#include "platform/desktop/video_drivers.h"

#include <algorithm>
#include <cctype>

namespace intro {
namespace {

// SDL matches driver names without regard to case.
bool SameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // tolower is undefined for negative values, which a plain char can hold, hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

void Append(std::string& list, std::string_view name) {
    if (!list.empty()) list += ',';
    list += name;
}

}  // namespace

bool ShowsNothing(std::string_view driver) {
    return SameName(driver, "offscreen") || SameName(driver, "dummy") || SameName(driver, "evdev");
}

std::string ChooseVideoDrivers(std::string_view requested, std::span<const std::string_view> available,
                               bool waylandReachable) {
    std::string drivers;
    if (!requested.empty()) {
        // A start equal to the size still runs once, for an empty last item: ",x11,," gives starts
        // 0, 1, 5 and 6, and 7 ends the loop.
        for (std::size_t start = 0; start <= requested.size();) {
            const std::size_t end = std::min(requested.find(',', start), requested.size());
            const std::string_view name = requested.substr(start, end - start);
            if (!name.empty() && !ShowsNothing(name)) Append(drivers, name);
            start = end + 1;
        }
        // Returned even when empty, with no fallback to available.
        return drivers;
    }
    for (const std::string_view name : available) {
        if (ShowsNothing(name) || (SameName(name, "wayland") && !waylandReachable)) continue;
        Append(drivers, name);
    }
    return drivers;
}

}  // namespace intro
