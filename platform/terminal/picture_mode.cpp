/*
 * Translates between picture modes and their names by a linear search of one shared table, so both
 * directions agree; an unknown name gives nullopt, and a mode without a row gives an empty view.
 */
#include "platform/terminal/picture_mode.h"

#include <array>
#include <utility>

namespace intro {
namespace {

constexpr std::array<std::pair<PictureMode, std::string_view>, 6> kNames = {{
    {PictureMode::Sixel, "sixel"},
    {PictureMode::Kitty, "kitty"},
    {PictureMode::TrueColour, "truecolor"},
    {PictureMode::Colours256, "256"},
    {PictureMode::Colours16, "16"},
    {PictureMode::Cp437, "cp437"},
}};

}  // namespace

std::optional<PictureMode> PictureModeNamed(std::string_view name) {
    for (const auto& [mode, modeName] : kNames) {
        if (modeName == name) return mode;
    }
    return std::nullopt;
}

std::string_view PictureModeName(PictureMode mode) {
    for (const auto& [m, name] : kNames) {
        if (m == mode) return name;
    }
    return {};
}

}  // namespace intro
