// The frame as half blocks: each character cell shows two pixels, the upper
// in the foreground colour of an upper half block, the lower in its
// background. The frame is box-averaged down to the cells (nearest pixels
// when the area is larger than the frame), the colours matched to what the
// mode offers, and only cells that differ from what the terminal already
// shows are sent.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "display/surface.h"
#include "endscreen/terminal_text.h"
#include "platform/terminal/picture_fit.h"
#include "platform/terminal/picture_mode.h"

namespace intro {

// One pixel of the fitted picture: 0xRRGGBB in TrueColour, else the colour
// number of the mode (0-255, or 0-15 in the PC's order for Colours16 and Cp437).
using CellColour = std::uint32_t;

// The picture at the cells' resolution, before it is written: two pixel
// rows a cell row.
struct FittedPicture {
    int width = 0;
    int height = 0;
    std::vector<CellColour> pixels;  // row after row
    std::vector<std::pair<int, int>> sourceColumns;  // each column's of the frame, [first, end)
    // Colours already matched to the mode, by averaged colour: a frame
    // averages to few distinct colours, and matching is the dear part.
    struct Matched {
        std::uint32_t rgb = 0xFFFFFFFF;  // none yet: no average has bits 24-31 set
        CellColour colour = 0;
    };
    std::vector<Matched> matched;
    PictureMode matchedMode = PictureMode::TrueColour;
};

// The palette's colours widened to 8 bits, 0xRRGGBB; entries past the palette black.
std::array<std::uint32_t, 256> PaletteRgb(const Palette& palette);

// The frame fitted to width x height pixels and matched to the mode's colours.
void FitFrame(std::span<const std::uint8_t, kFrameBytes> frame, const std::array<std::uint32_t, 256>& rgb,
              PictureMode mode, int width, int height, FittedPicture& out);

// What the terminal shows of the picture, for sending only what changed.
struct HalfBlockScreen {
    PictureMode mode = PictureMode::Colours16;
    // UTF-8 or code page 437 half blocks; in ASCII each cell a space in the
    // colour of its upper half.
    TerminalCharacters characters = TerminalCharacters::Utf8;
    CellArea area;
    std::vector<std::uint64_t> shown;  // per cell: upper and lower colours; empty: nothing known
    // On a slow link: a frame ends once it is this many bytes long, and the
    // next goes on from the cell after its last, so that every cell comes
    // round in turn. 0: no limit, the frame sent whole.
    std::size_t byteLimit = 0;
    std::size_t resumeAt = 0;  // the cell the next frame starts from
    FittedPicture picture;             // scratch, kept to avoid allocating each frame
};

// A screen of the area that knows nothing shown yet, so the next frame is
// sent whole (with a byte limit: the cells that differ from the cleared
// black screen, as far as the limit goes). The limit stays as it was.
void ResetHalfBlocks(HalfBlockScreen& screen, PictureMode mode, TerminalCharacters characters, CellArea area);

// Appends to `out` what turns the terminal's picture into this frame:
// cursor positions, SGR colours and half blocks in the screen's characters.
// Assumes line wrapping is off and leaves the colours set.
void EncodeHalfBlocks(std::span<const std::uint8_t, kFrameBytes> frame, const std::array<std::uint32_t, 256>& rgb,
                      HalfBlockScreen& screen, std::string& out);

}  // namespace intro
