#include "platform/terminal/picture_fit.h"

#include <algorithm>

namespace intro {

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

}  // namespace intro
