#include "platform/terminal/picture_modes.h"

#include "platform/terminal/decimal.h"

namespace intro {

void EncodeHalfBlockPicture(std::span<const std::uint8_t, kFrameBytes> frame, PictureState& state, std::string& out) {
    EncodeHalfBlocks(frame, state.rgb, state.halfBlocks, out);
}

void EncodeSixelPicture(std::span<const std::uint8_t, kFrameBytes> frame, PictureState& state, std::string& out) {
    // On a black background: a terminal that paints the rest of the cells
    // under the image (mlterm) paints them black, not in its default
    // background.
    out += "\x1b[40m\x1b[";
    AppendDecimal(out, static_cast<unsigned>(state.fit.area.top + 1));
    out += ';';
    AppendDecimal(out, static_cast<unsigned>(state.fit.area.left + 1));
    out += 'H';
    EncodeSixel(frame, state.palette, state.fit.scale, state.sixel, out);
}

void EncodeKittyPicture(std::span<const std::uint8_t, kFrameBytes> frame, PictureState& state, std::string& out) {
    EncodeKitty(IndexedPng(frame, state.palette), state.fit.area, out);
}

}  // namespace intro
