#include "platform/terminal/picture_modes.h"

namespace intro {

void EncodeHalfBlockPicture(std::span<const std::uint8_t, kFrameBytes> frame, PictureState& state, std::string& out) {
    EncodeHalfBlocks(frame, state.rgb, state.halfBlocks, out);
}

void EncodeSixelPicture(std::span<const std::uint8_t, kFrameBytes> frame, PictureState& state, std::string& out) {
    EncodeSixel(frame, state.palette, state.fit, state.sixel, out);
}

void EncodeKittyPicture(std::span<const std::uint8_t, kFrameBytes> frame, PictureState& state, std::string& out) {
    EncodeKitty(IndexedPng(frame, state.palette), state.fit.area, out);
}

std::size_t PictureBytes(PictureMode mode, const PictureFit& fit) {
    constexpr std::size_t kFrameCopies = 1;
    const auto scale = static_cast<std::size_t>(fit.scale);
    switch (mode) {
    case PictureMode::Sixel:
        // Kept: a band's bits per colour and frame column, the frame shown
        // and a flag a row of cells (one a screen row at most). The whole
        // image, the longest frame, runs to some 1.5 bytes a pixel of this
        // intro's pictures; 2 are allowed, a pixel `scale` columns wide.
        return 256 * kFrameWidth + kFrameBytes + kFrameHeight * scale + kFrameCopies * 2 * kFrameBytes * scale;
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
