#include "platform/terminal/picture_fit.h"

#include <algorithm>

namespace intro {
namespace {

// The text mode's cells: 8 by 16 dots on a 640 by 400 screen shown at 4:3,
// so each is 5 wide to 12 tall. Code page 437 terminals draw them so.
constexpr int kBbsColumns = 80;
constexpr int kBbsRows = 25;
constexpr int kBbsCellWidth = 5;
constexpr int kBbsCellHeight = 12;

// A cell's size in pixels; 0 when the terminal did not say.
int CellWidth(const TerminalSize& s) { return s.pixelWidth > 0 ? s.pixelWidth / s.columns : 0; }
int CellHeight(const TerminalSize& s) { return s.pixelHeight > 0 ? s.pixelHeight / s.rows : 0; }

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

CellArea FitPicture(int terminalColumns, int terminalRows, int cellWidth, int cellHeight) {
    if (cellWidth <= 0 || cellHeight <= 0) {
        cellWidth = 1;
        cellHeight = 2;
    }
    terminalColumns = std::max(terminalColumns, 1);
    terminalRows = std::max(terminalRows, 1);
    // Beyond a cell a frame column and two half blocks a frame row, a larger
    // picture would only repeat the frame's pixels, at a cost that grows with
    // the area a caller claims; the picture is fitted within that much.
    const int columns = std::min(terminalColumns, kLargestPictureColumns);
    const int rows = std::min(terminalRows, kLargestPictureRows);
    // columns * cellWidth : rows * cellHeight = 4 : 3, rounded to the nearest cell.
    CellArea area;
    area.rows = rows;
    area.columns = (4 * rows * cellHeight + 3 * cellWidth / 2) / (3 * cellWidth);
    if (area.columns > columns) {
        area.columns = columns;
        area.rows = std::clamp((3 * columns * cellWidth + 2 * cellHeight) / (4 * cellHeight), 1, rows);
    }
    area.columns = std::max(area.columns, 1);
    area.left = (terminalColumns - area.columns) / 2;
    area.top = (terminalRows - area.rows) / 2;
    return area;
}

int CertainCellHeight(const TerminalSize& size, int reportedCellHeight) {
    if (reportedCellHeight > 0) return reportedCellHeight;
    return size.pixelHeight % size.rows == 0 ? CellHeight(size) : 0;
}

PictureFit FitToCells(const TerminalSize& size) {
    return {FitPicture(size.columns, size.rows, CellWidth(size), CellHeight(size)), 1};
}

PictureFit FitToBbsScreen(const TerminalSize& size) {
    const bool shapeKnown = CellWidth(size) > 0 && CellHeight(size) > 0;
    return {FitPicture(std::min(size.columns, kBbsColumns), std::min(size.rows, kBbsRows),
                       shapeKnown ? CellWidth(size) : kBbsCellWidth, shapeKnown ? CellHeight(size) : kBbsCellHeight),
            1};
}

PictureFit FitSixelImage(const TerminalSize& size) {
    const int cellWidth = CellWidth(size), cellHeight = CellHeight(size);
    const int width = size.pixelWidth > 0 ? size.pixelWidth : size.columns * 10;
    const int height = size.pixelHeight > 0 ? size.pixelHeight - cellHeight : (size.rows - 1) * 20;
    const int scale = 2 * kFrameWidth <= width && 2 * kFrameHeight <= height ? 2 : 1;
    const int cw = std::max(cellWidth, 1), ch = std::max(cellHeight, 1);
    const int columns = cellWidth > 0 ? CeilDiv(kFrameWidth * scale, cw) : size.columns;
    const int rows = cellHeight > 0 ? CeilDiv(kFrameHeight * scale, ch) : size.rows - 1;
    return {{std::max((size.columns - columns) / 2, 0), std::max((size.rows - 1 - rows) / 2, 0), columns, rows}, scale};
}

}  // namespace intro
