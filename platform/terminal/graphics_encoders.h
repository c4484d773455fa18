// The frame as one image for terminals with graphics: sixel, in the
// frame's own palette, and the kitty graphics protocol, as an indexed PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/surface.h"
#include "platform/terminal/picture_fit.h"

namespace intro {

// Scratch space of the sixel encoder, kept between frames so that nothing
// is allocated once it has grown.
struct SixelScratch {
    std::vector<std::uint8_t> bits;  // per colour and column: the band's six pixels
    std::vector<std::uint8_t> used;  // per colour: used in the band
};

// Appends a sixel image of the frame, each pixel scale x scale (1 or 2): the
// palette entries the frame uses become colour registers of the same
// numbers, so no colour is changed; each band of six rows lists its colours
// in run-length form.
void EncodeSixel(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette, int scale,
                 SixelScratch& scratch, std::string& out);

// The frame as an 8-bit indexed PNG in the palette's colours (empty when
// the encoder fails).
std::vector<std::uint8_t> IndexedPng(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette);

// Appends the kitty graphics commands that put `png` over the cells of
// `area` as image 1, replacing what image 1 showed; the cursor stays.
void EncodeKitty(std::span<const std::uint8_t> png, const CellArea& area, std::string& out);

// Appends base64 of `bytes`.
void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace intro
