#pragma once

namespace fb {
class DBGrid;
}
class QWidget;

// What the book windows' grids share beyond the platform grid.

// A new row starts in the first column the user sees that can be written; nothing
// happens when there is none.
void toFirstEditableColumn(fb::DBGrid &grid);

// Columns as wide as their titles and what the rows hold, inside the grid: the
// window first grows towards the screen's width if the columns need it, then the
// widest columns give way to the others, never below their titles.
void fitColumnsToContent(fb::DBGrid &grid, QWidget &window);
