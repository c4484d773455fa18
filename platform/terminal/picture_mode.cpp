#include "platform/terminal/picture_mode.h"

#include <array>

#include "platform/terminal/picture_modes.h"

namespace intro {
namespace {

// The names alone, taken from the rows at compile time: the options of a
// program without the terminal's encoders (the Windows one) read them too,
// and must link without them.
constexpr auto kNames = [] {
    std::array<std::string_view, kPictureModes.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kPictureModes[i].name;
    return names;
}();

}  // namespace

std::optional<PictureMode> PictureModeNamed(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<PictureMode>(i);
    }
    return std::nullopt;
}

std::string_view PictureModeName(PictureMode mode) {
    const auto i = static_cast<std::size_t>(mode);
    return i < kNames.size() ? kNames[i] : std::string_view();
}

}  // namespace intro
