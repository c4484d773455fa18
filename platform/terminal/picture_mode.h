// The ways a frame can reach a terminal, from the richest to the plainest.
// Each mode's name, fit, encoder and end screen are its row in
// picture_modes.h.
#pragma once

#include <optional>
#include <string_view>

namespace intro {

enum class PictureMode {
    Sixel,       // the frame's palette as sixel colour registers, 1x or 2x
    Kitty,       // the kitty graphics protocol: one image, replaced each frame
    TrueColour,  // half blocks in 24-bit colour
    Colours256,  // half blocks in the 256-colour palette
    Colours16,   // half blocks in the sixteen standard colours
    Cp437,       // 80x25 half blocks as code page 437 bytes, for BBS terminals
};

// "sixel", "kitty", "truecolor", "256", "16", "cp437"; nothing for any other name.
std::optional<PictureMode> PictureModeNamed(std::string_view name);
std::string_view PictureModeName(PictureMode mode);

}  // namespace intro
