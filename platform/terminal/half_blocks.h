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

#include "display/display.h"
#include "display/surface.h"
#include "endscreen/terminal_text.h"
#include "platform/terminal/picture_fit.h"
#include "platform/terminal/picture_mode.h"

namespace intro {

// One pixel of the fitted picture: 0xRRGGBB in TrueColour, else the colour
// number of the mode (0-255, or 0-15 in the PC's order for Colours16 and Cp437).
using CellColour = std::uint32_t;

// Colours already matched to a mode, by averaged colour: a frame averages
// to few distinct colours, and matching is the dear part.
struct MatchedColour {
    std::uint32_t rgb = 0xFFFFFFFF;  // none yet: no average has bits 24-31 set
    CellColour colour = 0;
};

// The picture at the cells' resolution: two pixel rows a cell row.
struct FittedPicture {
    int width = 0;
    int height = 0;
    std::vector<CellColour> pixels;  // row after row
};

// The palette's colours widened to 8 bits, 0xRRGGBB; entries past the palette black.
std::array<std::uint32_t, 256> PaletteRgb(const Palette& palette);

// The frame fitted to width x height pixels and matched to the mode's
// colours, each pixel as the encoder fits the cells it looks at.
void FitFrame(std::span<const std::uint8_t, kFrameBytes> frame, const std::array<std::uint32_t, 256>& rgb,
              PictureMode mode, int width, int height, FittedPicture& out);

// What the terminal shows of the picture, for sending only what changed.
// The encoder fits only the cells over the parts of the frame marked as
// changed since it last ran (MarkFrameChanged): the cells over the rest are
// shown already, and fitting is the dear part of a frame.
struct HalfBlockScreen {
    PictureMode mode = PictureMode::Colours16;
    // UTF-8 or code page 437 half blocks; in ASCII each cell a space in the
    // colour of its upper half.
    TerminalCharacters characters = TerminalCharacters::Utf8;
    CellArea area;
    // Per cell, its upper and lower colours as shown, in ShownCellBytes of
    // the mode; empty: nothing known.
    std::vector<std::uint8_t> shown;
    // Per row of cells, the columns [first, end) to fit anew.
    struct Columns {
        int first = 0;
        int end = 0;
    };
    std::vector<Columns> stale;
    std::vector<std::pair<std::int16_t, std::int16_t>> sourceColumns;  // each column's of the frame, [first, end)
    // On a slow link: a frame ends once it is this many bytes long, and the
    // next goes on from the cell after its last, so that every cell comes
    // round in turn (each frame looks at every cell then). 0: no limit, the
    // frame sent whole.
    std::size_t byteLimit = 0;
    std::size_t resumeAt = 0;  // the cell the next frame starts from
    std::vector<MatchedColour> matched;  // to the screen's mode
};

// What a cell takes in HalfBlockScreen::shown: two 24-bit colours, or two
// of the mode's 256 at most.
constexpr std::size_t ShownCellBytes(PictureMode mode) { return mode == PictureMode::TrueColour ? 6 : 2; }

// A screen of the area that knows nothing shown yet, so the next frame is
// sent whole (with a byte limit: the cells that differ from the cleared
// black screen, as far as the limit goes). The limit stays as it was.
void ResetHalfBlocks(HalfBlockScreen& screen, PictureMode mode, TerminalCharacters characters, CellArea area);

// The frame's pixels in `area` (and perhaps some around it) may have
// changed: the cells over them are fitted at the next encoding.
void MarkFrameChanged(HalfBlockScreen& screen, const FrameArea& area);
// Every pixel, or the palette, may have changed.
void MarkWholeFrameChanged(HalfBlockScreen& screen);

// Appends to `out` what turns the terminal's picture into this frame:
// cursor positions, SGR colours and half blocks in the screen's characters.
// Assumes line wrapping is off and leaves the colours set.
void EncodeHalfBlocks(std::span<const std::uint8_t, kFrameBytes> frame, const std::array<std::uint32_t, 256>& rgb,
                      HalfBlockScreen& screen, std::string& out);

}  // namespace intro
