// Titles, dividers and writing at window-relative positions in the current
// window. Window row r, column c is screen cell (InnerTop + r - 1,
// InnerLeft + c - 1) on 8 bits; text is not kept to the interior and runs on
// across the frame and into the next screen row as screen memory does, but
// never past the first or last cell of the target.
#include <algorithm>

#include "common/screen.h"
#include "windows/clip.h"
#include "windows/windows.h"

namespace {

uint8_t WindowRow(uint8_t row) { return uint8_t(Toolkit.CurrentWindow.InnerTop + row - 1); }
uint8_t WindowCol(uint8_t col) { return uint8_t(Toolkit.CurrentWindow.InnerLeft + col - 1); }

}  // namespace

void TitleWindow(uint8_t position, uint8_t justify, int16_t attr, std::string_view text) {
    WindowRecord& w = Toolkit.CurrentWindow;
    w.TargetCopy.WritePos = Screen.WritePos;
    // An interior too narrow for the margins takes no title.
    int room = std::max(int(w.InnerWidth) - 2 * TitleMargin, 0);
    text = text.substr(0, size_t(room));
    int len = int(text.size());

    // The virtual screen side of a framed window keeps its frame lines in the
    // two buffer rows below its last row.
    bool virtualSide = (w.Modes & ModeVirtual) && (w.Modes & ClassMask) == ClassVirtualWindow &&
                       Toolkit.VirtualPartner.Frame != 0;
    uint8_t row;
    if (position == TitleBottom)
        row = virtualSide ? uint8_t(w.Bottom + 2) : w.Bottom;
    else
        row = virtualSide ? uint8_t(w.Bottom + 1) : w.Top;

    int col;
    if (justify == TitleLeft)
        col = w.InnerLeft + TitleMargin;
    else if (justify == TitleRight)
        col = w.InnerRight - TitleMargin - len + 1;
    else
        col = CenteredStart(w.InnerLeft, w.InnerRight, len);
    // A title belongs to its frame row: it is cut at the screen's side.
    ClipWriteRow(row, col, attr, text);
    Screen.WritePos = w.TargetCopy.WritePos;
}

void WindowDivider(uint8_t row) {
    const WindowRecord& w = Toolkit.CurrentWindow;
    if (w.Frame == 0) return;
    uint16_t saved = Screen.WritePos;
    int r = uint8_t(w.Top + row);
    int line = std::max(int(w.Width) - 2, 0);
    ClipFill(r, w.Left, 1, 1, w.BorderAttr, FrameChar(w.Frame, 9));
    ClipFill(r, w.Left + 1, 1, line, w.BorderAttr, FrameChar(w.Frame, 10));
    ClipFill(r, w.Left + 1 + line, 1, 1, w.BorderAttr, FrameChar(w.Frame, 11));
    Screen.WritePos = saved;
}

void WindowWrite(uint8_t row, uint8_t col, std::string_view text) {
    ClipWriteRun(CellIndex(WindowRow(row), WindowCol(col)), Toolkit.CurrentWindow.WindowAttr, text);
}

void WindowWriteCentered(uint8_t row, std::string_view text) {
    const WindowRecord& w = Toolkit.CurrentWindow;
    text = ShortString(text);
    int start = CenteredStart(w.InnerLeft, w.InnerRight, int(text.size()));
    ClipWriteRun(CellIndex(WindowRow(row), start), w.WindowAttr, text);
}

void WindowSetPos(uint8_t row, uint8_t col) { ScreenSetPos(WindowRow(row), WindowCol(col)); }

void WindowClearField(uint8_t row, uint8_t col, uint8_t count, int16_t attr) {
    WindowSetPos(row, col);
    uint16_t start = Screen.WritePos;
    ClipFillRun(CellIndex(WindowRow(row), WindowCol(col)), count, attr, ' ');
    Screen.WritePos = start;
}

void WindowClearRow(uint8_t row) {
    WindowSetPos(row, 1);
    uint16_t start = Screen.WritePos;
    const WindowRecord& w = Toolkit.CurrentWindow;
    ClipFillRun(CellIndex(WindowRow(row), WindowCol(1)), w.InnerWidth, w.WindowAttr, ' ');
    Screen.WritePos = start;
}
