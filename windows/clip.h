// Clipped drawing for the toolkit. The screen writers trust their callers;
// the toolkit is handed window positions by its own callers, so every cell it
// draws goes through these and nothing outside the current target is touched.
// Each leaves WritePos where the unclipped operation would have left it.
#pragma once

#include <cstdint>
#include <string_view>

// A rectangle cut to the current target (Screen). Height or Width 0: empty.
struct ClipRect {
    uint8_t Row, Col, Height, Width;
};
ClipRect ClipToTarget(int row, int col, int height, int width);

// A rectangle of Ch in Attr; the cells beyond the target's rows and columns
// are cut.
void ClipFill(int row, int col, int height, int width, int16_t attr, uint8_t ch);
// Text on one row: cut at the target's first and last column.
void ClipWriteRow(int row, int col, int16_t attr, std::string_view text);
// Text on consecutive cells from cell index `cell` (0 = row 1, column 1),
// running on into the next rows as screen memory does; cut before the first
// and after the last cell of the target.
void ClipWriteRun(int32_t cell, int16_t attr, std::string_view text);
// Count blanks from cell index `cell` on consecutive cells, cut the same way.
void ClipFillRun(int32_t cell, int32_t count, int16_t attr, uint8_t ch);

// Cell index of a screen row and column on the current target.
int32_t CellIndex(int row, int col);
