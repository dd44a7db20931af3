// Frames, shadows and the opening effect, and the clipped drawing that all
// toolkit output goes through.
#include <algorithm>

#include "common/screen.h"
#include "platform/console/console.h"
#include "windows/clip.h"
#include "windows/windows.h"

// Draws window frames, drop shadows and the growing rectangles of the opening effect, and holds
// the clipped fills and writes beneath them. Drawing takes its style, colours and mode bits from
// Toolkit.CurrentWindow, so that record must be filled in before a frame, shadow or effect is
// asked for. Rectangles are computed as plain ints that may lie partly off the target, and are cut
// against Screen.Rows and Screen.Cols just before the screen writers are called. Each clipped
// operation then sets Screen.WritePos from the uncut geometry, so callers see the same end
// position whether or not cells were dropped.
const uint8_t FrameChars[FrameStyleCount][15] = {
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9, 0xC3, 0xC4, 0xB4, 0xC2, 0xB3, 0xC1, 0xC5},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC, 0xCC, 0xCD, 0xB9, 0xCB, 0xBA, 0xCA, 0xCE},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE, 0xC6, 0xCD, 0xB5, 0xD1, 0xB3, 0xCF, 0xD8},
    {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD, 0xC7, 0xC4, 0xB6, 0xD2, 0xBA, 0xD0, 0xD7},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xC4, 0xDB, 0xDB, 0xB3, 0xDB, 0xC5},
    {0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB, 0xDB, 0xC4, 0xDB, 0xDF, 0xB3, 0xDC, 0xC5},
    {0xDE, 0xDF, 0xDD, 0xDE, 0xDD, 0xDE, 0xDC, 0xDD, 0xDE, 0xC4, 0xDD, 0xDF, 0xB3, 0xDC, 0xC5},
    {0xDC, 0xDC, 0xDC, 0xDD, 0xDE, 0xDF, 0xDF, 0xDF, 0xDD, 0xC4, 0xDE, 0xDC, 0xB3, 0xDF, 0xC5},
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xC4, 0xB0, 0xB0, 0xB3, 0xB0, 0xC5},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xC4, 0xB1, 0xB1, 0xB3, 0xB1, 0xC5},
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xC4, 0xB2, 0xB2, 0xB3, 0xB2, 0xC5},
    {0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA},
    {0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9},
};

uint8_t FrameChar(uint8_t style, uint8_t n) {
    // A style past the table is drawn as blanks rather than read from beyond it.
    if (style < 1 || style > FrameStyleCount || n < 1 || n > 15) return 0x20;
    // Both numbers count from 1: style 2, character 1 reads FrameChars[1][0], which is 0xDA.
    return FrameChars[style - 1][n - 1];
}

// ---------------------------------------------------------------------------
// Clipping

int32_t CellIndex(int row, int col) { return int32_t(row - 1) * Screen.Cols + (col - 1); }

// Clips by edges instead of sizes, so cutting the top or left also shortens the result: row 0 with
// height 3 becomes row 1 with height 2. A rectangle wholly outside gives Height 0, which callers
// test before drawing.
ClipRect ClipToTarget(int row, int col, int height, int width) {
    int top = std::max(row, 1);
    int left = std::max(col, 1);
    int bottom = std::min(row + height - 1, int(Screen.Rows));
    int right = std::min(col + width - 1, int(Screen.Cols));
    if (height <= 0 || width <= 0 || top > bottom || left > right) return {1, 1, 0, 0};
    return {uint8_t(top), uint8_t(left), uint8_t(bottom - top + 1), uint8_t(right - left + 1)};
}

void ClipFill(int row, int col, int height, int width, int16_t attr, uint8_t ch) {
    // Negative sizes count as empty; DrawWindowFrame relies on this when a framed window has no
    // interior.
    height = std::max(height, 0);
    width = std::max(width, 0);
    // Where the whole fill would have left the write position.
    int32_t end = (height == 0 || width == 0) ? CellIndex(row, col) : CellIndex(row + height - 1, col + width);
    ClipRect r = ClipToTarget(row, col, height, width);
    if (r.Height != 0) ScreenFill(r.Row, r.Col, r.Height, r.Width, attr, char(ch));
    // WritePos is a byte offset at two bytes per cell. On 80 columns, a fill at row 2, column 3, 1
    // high and 4 wide ends at cell 86, so WritePos becomes 172.
    Screen.WritePos = uint16_t(end * 2);
}

void ClipWriteRow(int row, int col, int16_t attr, std::string_view text) {
    text = ShortString(text);
    int len = int(text.size());
    // Characters left of column 1 are skipped, not shifted: "ABCDE" at column -1 has first 1 and
    // last 3, so "CDE" is written from offset 2. Empty text makes last smaller than first and only
    // WritePos is set.
    int first = std::max(col, 1);
    int last = std::min(col + len - 1, int(Screen.Cols));
    if (row >= 1 && row <= Screen.Rows && first <= last)
        ScreenWriteChars(uint8_t(row), uint8_t(first), attr, uint16_t(last - first + 1), text.data() + (first - col));
    Screen.WritePos = uint16_t((CellIndex(row, col) + len) * 2);
}

void ClipWriteRun(int32_t cell, int16_t attr, std::string_view text) {
    text = ShortString(text);
    int32_t len = int32_t(text.size());
    int32_t total = int32_t(Screen.Rows) * Screen.Cols;
    // The run is cut only at the two ends of the target, not at row ends. Five characters from
    // cell -3 leave cells 0 and 1, taken from offset 3 of the text.
    int32_t first = std::max<int32_t>(cell, 0);
    int32_t last = std::min<int32_t>(cell + len, total);  // exclusive
    if (first < last)
        ScreenWriteChars(uint8_t(first / Screen.Cols + 1), uint8_t(first % Screen.Cols + 1), attr,
                         uint16_t(last - first), text.data() + (first - cell));
    Screen.WritePos = uint16_t((cell + len) * 2);
}

void ClipFillRun(int32_t cell, int32_t count, int16_t attr, uint8_t ch) {
    count = std::max<int32_t>(count, 0);
    int32_t total = int32_t(Screen.Rows) * Screen.Cols;
    int32_t at = std::max<int32_t>(cell, 0);
    int32_t last = std::min<int32_t>(cell + count, total);  // exclusive
    // Row by row, so that no fill is asked to run past a row's end.
    while (at < last) {
        // On 80 columns, 5 cells from cell 78 become 2 at row 1, column 79, then 3 at row 2,
        // column 1.
        int32_t col = at % Screen.Cols;
        int32_t n = std::min<int32_t>(Screen.Cols - col, last - at);
        ScreenFill(uint8_t(at / Screen.Cols + 1), uint8_t(col + 1), 1, uint8_t(n), attr, char(ch));
        at += n;
    }
    Screen.WritePos = uint16_t((cell + count) * 2);
}

// ---------------------------------------------------------------------------
// Frames, shadows, opening effect. The rectangles are worked out in plain
// integers from the record's Top, Left, Height and Width and then clipped, so
// that a window reaching past the screen edge draws only its cells on the
// screen, and exactly the cells its saved area holds.

void DrawWindowFrame(uint8_t row, uint8_t col, uint8_t height, uint8_t width, bool blank) {
    int r = row, c = col, h = height, w = width;
    // Style and colours come from the current window but the rectangle from the arguments, which
    // lets ExplodeWindow draw the same frame at smaller sizes.
    uint8_t frame = Toolkit.CurrentWindow.Frame;
    if (frame != 0) {
        int16_t attr = Toolkit.CurrentWindow.BorderAttr;
        int inner = std::max(w - 2, 0);
        int sides = std::max(h - 2, 0);
        ClipFill(r, c, 1, 1, attr, FrameChar(frame, 1));
        ClipFill(r, c + 1, 1, inner, attr, FrameChar(frame, 2));
        ClipFill(r, c + 1 + inner, 1, 1, attr, FrameChar(frame, 3));
        ClipFill(r + 1, c, sides, 1, attr, FrameChar(frame, 4));
        ClipFill(r + 1, c + w - 1, sides, 1, attr, FrameChar(frame, 5));
        int bottom = r + h - 1;
        ClipFill(bottom, c, 1, 1, attr, FrameChar(frame, 6));
        ClipFill(bottom, c + 1, 1, inner, attr, FrameChar(frame, 7));
        ClipFill(bottom, c + 1 + inner, 1, 1, attr, FrameChar(frame, 8));
        // Shrinks the rectangle to the interior so that blanking spares the frame just drawn;
        // without a frame the whole rectangle is blanked.
        r += 1;
        c += 1;
        h -= 2;
        w -= 2;
    }
    if (blank) ClipFill(r, c, h, w, Toolkit.CurrentWindow.WindowAttr, ' ');
}

void DrawShadow() {
    const WindowRecord& win = Toolkit.CurrentWindow;
    int top = win.Top, left = win.Left, height = win.Height, width = win.Width;
    int bottom = top + height - 1;
    int right = left + width - 1;
    // The left shadow wins if both bits are set. Either one starts a row below the window's top
    // and is shifted two columns: a right shadow for Top 5, Left 10, Height 4, Width 20 covers
    // rows 6 to 8 in columns 30 and 31, then row 9 from column 12 to 31.
    if (win.Modes & ModeShadowLeft) {
        ClipFill(top + 1, left - 2, height - 1, 2, ShadowAttr, ShadowChar);
        ClipFill(bottom + 1, left - 2, 1, width, ShadowAttr, ShadowChar);
    } else if (win.Modes & ModeShadowRight) {
        ClipFill(top + 1, right + 1, height - 1, 2, ShadowAttr, ShadowChar);
        ClipFill(bottom + 1, left + 2, 1, width, ShadowAttr, ShadowChar);
    }
}

uint8_t ExplodeSteps(uint8_t top, uint8_t left, uint8_t height, uint8_t width, WindowRect steps[ExplodeStepMax]) {
    // Nothing to grow; the step would also divide by zero.
    if (height == 0 || width == 0) return 0;
    // Starts from an empty rectangle near the centre; the max and min in the loop stop each edge
    // at the window's final bounds.
    int r = top + height / 2 - 1;
    int c = left + width / 2 - 1;
    int h = 0, w = 0;
    // Wide windows grow faster sideways so that both directions finish at about the same time.
    // Height 10 and width 40 give 5, capped to 4, and the sizes run 2x8, 4x16, 6x24, 8x32, 10x40
    // in five steps.
    int step = std::min(width / height + 1, 4);
    uint8_t count = 0;
    // Height and width grow by at least 2 a step, so 128 steps reach 255.
    do {
        r = std::max<int>(top, r - 1);
        c = std::max<int>(left, c - step);
        h = std::min<int>(height, h + 2);
        w = std::min<int>(width, w + 2 * step);
        steps[count++] = {uint8_t(r), uint8_t(c), uint8_t(h), uint8_t(w)};
    } while (!(w == width && h == height) && count < ExplodeStepMax);
    return count;
}

// The last step is the full window, so the effect itself leaves the finished frame and a blank
// interior. Blanking at each step also wipes out the smaller frame drawn before it.
void ExplodeWindow() {
    const WindowRecord& win = Toolkit.CurrentWindow;
    WindowRect steps[ExplodeStepMax];
    uint8_t count = ExplodeSteps(win.Top, win.Left, win.Height, win.Width, steps);
    for (uint8_t i = 0; i < count; i++) {
        // The pause is added per step, so larger windows take longer to open; a nonzero
        // WaitRetrace drops it.
        if (Screen.WaitRetrace == 0) ConsoleDelay(Toolkit.ExplodeDelay);
        DrawWindowFrame(steps[i].Row, steps[i].Col, steps[i].Height, steps[i].Width, true);
    }
}
