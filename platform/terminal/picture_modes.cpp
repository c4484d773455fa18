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

std::size_t PictureBytes(PictureMode mode, const PictureFit& fit) {
    constexpr std::size_t kFrameCopies = 1;
    const auto scale = static_cast<std::size_t>(fit.scale);
    switch (mode) {
    case PictureMode::Sixel:
        // A sixel frame of this intro's pictures runs to some 1.5 bytes a
        // pixel; 2 are allowed, a pixel `scale` columns wide.
        return 256 * kFrameWidth * scale + 256 + kFrameCopies * 2 * kFrameBytes * scale;
    case PictureMode::Kitty:
        // The PNG (at most the frame and its chunks) and its base64.
        return kFrameBytes + 1024 + kFrameCopies * (kFrameBytes + 1024) * 4 / 3;
    default: {
        const auto cells = static_cast<std::size_t>(fit.area.columns) * static_cast<std::size_t>(fit.area.rows);
        return cells * (ShownCellBytes(mode) + kFrameCopies * PictureModeRowOf(mode).cellBytes);
    }
    }
}

}  // namespace intro
