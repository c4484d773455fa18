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
    // columns * cellWidth : rows * cellHeight = 4 : 3, rounded to the nearest cell.
    CellArea area;
    area.rows = terminalRows;
    area.columns = (4 * terminalRows * cellHeight + 3 * cellWidth / 2) / (3 * cellWidth);
    if (area.columns > terminalColumns) {
        area.columns = terminalColumns;
        area.rows = std::clamp((3 * terminalColumns * cellWidth + 2 * cellHeight) / (4 * cellHeight), 1, terminalRows);
    }
    area.columns = std::max(area.columns, 1);
    area.left = (terminalColumns - area.columns) / 2;
    area.top = (terminalRows - area.rows) / 2;
    return area;
}

}  // namespace intro
