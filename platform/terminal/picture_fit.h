// Where the frame goes in a terminal: the largest area of whole cells that
// shows it at 4:3, as the standard display does, centred; never more cells
// than the frame has columns, nor more half-block rows than it has rows.
#pragma once

#include "display/surface.h"
#include "platform/terminal/detection.h"

namespace intro {

inline constexpr int kLargestPictureColumns = kFrameWidth;
inline constexpr int kLargestPictureRows = kFrameHeight / 2;  // two half blocks a cell

struct CellArea {
    int left = 0;  // in cells, from 0
    int top = 0;
    int columns = 0;
    int rows = 0;
};

// cellWidth and cellHeight: the shape of a cell (in pixels, or any unit);
// terminals that do not say are taken to have cells twice as tall as wide.
CellArea FitPicture(int terminalColumns, int terminalRows, int cellWidth, int cellHeight);

// Where a picture mode puts the frame in a terminal of a usable size (see
// UsableSize), and how large.
struct PictureFit {
    CellArea area;
    int scale = 1;  // screen pixels a frame pixel, each way (sixel's)
};

// A cell's height in pixels where it is certain: as the terminal reported
// it (`reportedCellHeight`, 0 when it did not), else from a text area of a
// whole number of rows (one with a window's border counted in is not); 0
// where neither holds.
int CertainCellHeight(const TerminalSize& size, int reportedCellHeight);

// Over the cells, shaped as the terminal says they are.
PictureFit FitToCells(const TerminalSize& size);
// Within the 80x25 of a BBS terminal, over cells shaped as the terminal
// says they are, else as the text mode's.
PictureFit FitToBbsScreen(const TerminalSize& size);
// The frame's own pixels, twice as large where that fits above the last
// row (a picture reaching the last row would scroll the screen), centred
// over the cells it covers.
PictureFit FitSixelImage(const TerminalSize& size);

}  // namespace intro
