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

// What the sixel encoder keeps between frames: the frame the terminal
// shows, so that only the rows of cells that changed are sent again, and
// scratch space that is allocated once.
struct SixelScreen {
    std::vector<std::uint8_t> shown;  // the frame last sent; empty: nothing known
    // Screen pixels a row of cells, where that is certain (CertainCellHeight);
    // 0: every change is sent as the whole image, which needs no cell height.
    int cellHeight = 0;
    std::vector<std::uint8_t> bits;  // per colour and frame column: a band's six pixels, 0 between bands
    std::vector<std::uint8_t> changedRows;  // per row of cells
};

// A screen that knows nothing shown, so that the next frame is sent whole:
// the picture was cleared or moved, its palette changed, or a frame may
// have been cut short.
void ResetSixel(SixelScreen& screen, int cellHeight);

// Appends a sixel image of the frame's screen rows [top, top + height),
// each frame pixel scale x scale (1 or 2): the palette entries those rows
// use become colour registers of the same numbers, so no colour is
// changed; each band of six rows lists its colours in run-length form.
void EncodeSixelRows(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette, int scale, int top,
                     int height, SixelScreen& screen, std::string& out);

// Appends what turns the picture the terminal shows over `fit` into this
// frame: nothing when it shows it already; else, on a black background,
// the whole image where nothing (or no cell height) is known, or an image
// of each run of rows of cells that changed, placed at its first row. Each
// covers whole rows of cells (the last may end with the picture), so that
// a terminal that replaces the cells an image reaches (mlterm) keeps the
// rest of the picture, as one that paints over them does.
void EncodeSixel(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette, const PictureFit& fit,
                 SixelScreen& screen, std::string& out);

// The frame as an 8-bit indexed PNG in the palette's colours (empty when
// the encoder fails).
std::vector<std::uint8_t> IndexedPng(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette);

// Appends the kitty graphics commands that put `png` over the cells of
// `area` as image 1, replacing what image 1 showed; the cursor stays.
void EncodeKitty(std::span<const std::uint8_t> png, const CellArea& area, std::string& out);

// Appends base64 of `bytes`.
void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace intro
