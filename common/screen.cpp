// Direct screen output: text, rectangles, pages and the hardware cursor.
// Every access to the target goes through the processor's segment:offset
// arithmetic (offsets wrap within the target's 64 KB segment), so that even a
// write that leaves the target stays inside the emulated address space.
#include "common/screen.h"

#include <cstring>

#include "platform/machine/bios.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/status_port.h"
#include "platform/machine/video.h"

// The host screen until ScreenInit has looked: 80x25 colour, page 0.
ScreenTarget Screen = {25, 80, 4000, 0, 0, {0x0000, 0xB800}};

// Segment of page 0, from which ScreenSelectPage counts the other pages. Writes go through
// Screen.Target, which can differ from it.
uint16_t ScreenSegment = 0xB800;
// The page the cursor functions work on. ScreenSelectPage changes it together with
// Screen.Target.Segment, so that text and cursor stay on one page.
uint8_t WritePage = 0;
uint8_t LastPage = 0;
uint8_t DefaultWaitRetrace = 0;
uint8_t ActiveDisplay = DisplayVgaColor;
uint8_t CpuKind = 3;
uint16_t StartCursor = 0x0607;
uint16_t HalfBlockCursor = 0x0407;

namespace {

constexpr uint16_t StatusPort = 0x3DA;
constexpr uint16_t TextBurstCells = 144;  // cells with attribute written in one vertical retrace
constexpr uint16_t TextBurstChars = 128;  // characters alone written in one vertical retrace

// Rows and columns count from 1: with 80 columns, row 2, column 3 gives (80 + 2) * 2 = 164.
// Nothing is range-checked; a result outside 16 bits wraps, so row 0 lands one row before the
// target's start.
uint16_t CellOffset(uint8_t row, uint8_t col) {
    return uint16_t((uint16_t(row - 1) * Screen.Cols + uint16_t(col - 1)) * 2);
}

// The byte at target offset `pos`.
uint8_t* At(uint16_t pos) {
    // The cast wraps the sum of offsets before the segment base is added, so a large pos comes
    // back to the start of the segment.
    return PcMemory + (uint32_t(Screen.Target.Segment) << 4) + uint16_t(Screen.Target.Offset + pos);
}

// Whether `bytes` bytes from target offset `pos` lie in one piece, before the
// end of the segment, so that they can be reached through one pointer.
bool InOnePiece(uint16_t pos, uint32_t bytes) {
    // The end may touch the boundary: 16 bytes from offset 0xFFF0 make exactly 0x10000 and pass,
    // 17 do not.
    return uint32_t(uint16_t(Screen.Target.Offset + pos)) + bytes <= 0x10000;
}

// One cell at target offset `pos`; its character alone when attr is below zero.
void PutCell(uint16_t pos, uint8_t ch, int16_t attr) {
    *At(pos) = ch;
    if (attr >= 0) *At(uint16_t(pos + 1)) = uint8_t(attr);
}

// The wait before each access while waiting for retraces: interrupts off, a
// retrace already under way passed over, then the next horizontal one awaited.
// True when a vertical retrace was seen instead; interrupts stay off.
bool AwaitRetrace() {
    // An interrupt between seeing the retrace and touching the memory could use up the short
    // retrace. Each caller therefore enables interrupts again only after its access.
    CpuDisableInterrupts();
    for (;;) {
        uint8_t status = PortIn(StatusPort);
        if (status & StatusVerticalRetrace) return true;
        // A blanking already in progress may be nearly over, so the loop goes round until the
        // display is active again. The second loop then catches the next blanking at its
        // beginning.
        if (!(status & StatusDisplayDisabled)) break;
    }
    while (!(PortIn(StatusPort) & StatusDisplayDisabled)) {
    }
    return false;
}

// The text functions all end here. The count is in cells, and WritePos is left just behind the
// last one, so that ScreenWriteAtPos can continue from there.
void WriteText(uint16_t start, int16_t attr, const char* chars, uint16_t count) {
    // An empty text still moves WritePos to its start, but no screen memory changes, so
    // PcVideoWritten is not called.
    if (count == 0) {
        Screen.WritePos = start;
        return;
    }
    const uint8_t* text = reinterpret_cast<const uint8_t*>(chars);
    if (!Screen.WaitRetrace) {
        // Plain indexing from one pointer does not wrap, so it is used only when the whole run
        // lies before the segment's end. Otherwise PutCell wraps each byte by itself.
        if (InOnePiece(start, uint32_t(count) * 2)) {
            uint8_t* p = At(start);
            if (attr >= 0) {
                uint8_t a = uint8_t(attr);
                for (uint16_t i = 0; i < count; i++) {
                    p[2 * i] = text[i];
                    p[2 * i + 1] = a;
                }
            } else {
                for (uint16_t i = 0; i < count; i++) p[2 * i] = text[i];
            }
        } else {
            for (uint16_t i = 0; i < count; i++) PutCell(uint16_t(start + 2 * i), text[i], attr);
        }
    } else {
        uint16_t burst = attr >= 0 ? TextBurstCells : TextBurstChars;
        for (uint16_t i = 0; i < count; i++) {
            bool vertical = AwaitRetrace();
            // The rest goes out in one burst only if it fits. With 200 cells and a burst of 144,
            // cells are written singly until i reaches 56; from then on the next vertical retrace
            // takes all that remain.
            if (vertical && count - i <= burst) {
                for (uint16_t j = i; j < count; j++) PutCell(uint16_t(start + 2 * j), text[j], attr);
                CpuEnableInterrupts();
                break;
            }
            PutCell(uint16_t(start + 2 * i), text[i], attr);
            CpuEnableInterrupts();
        }
    }
    Screen.WritePos = uint16_t(start + 2 * count);
    PcVideoWritten();
}

// The length is cut to 255, so a text of 300 characters counts as 255. Callers pass text.data()
// with this count, and no terminator is needed.
uint16_t ShortLength(std::string_view text) { return uint16_t(ShortString(text).size()); }

// Nothing is clipped: a width reaching past the last column runs on into the next row. An empty
// rectangle still sets WritePos.
void FillRect(uint16_t start, uint8_t height, uint8_t width, int16_t attr, uint8_t ch) {
    Screen.WritePos = start;
    if (height == 0 || width == 0) return;
    uint16_t rowBytes = uint16_t(Screen.Cols * 2);
    uint16_t rowStart = start;
    for (uint8_t r = 0; r < height; r++, rowStart = uint16_t(rowStart + rowBytes)) {
        if (!Screen.WaitRetrace) {
            if (InOnePiece(rowStart, uint32_t(width) * 2)) {
                uint8_t* p = At(rowStart);
                if (attr >= 0) {
                    for (uint8_t c = 0; c < width; c++) {
                        p[2 * c] = ch;
                        p[2 * c + 1] = uint8_t(attr);
                    }
                } else {
                    for (uint8_t c = 0; c < width; c++) p[2 * c] = ch;
                }
            } else {
                for (uint8_t c = 0; c < width; c++) PutCell(uint16_t(rowStart + 2 * c), ch, attr);
            }
            continue;
        }
        for (uint8_t c = 0; c < width; c++) {
            bool vertical = AwaitRetrace();
            // Without an attribute even a vertical retrace carries only one character per wait.
            if (attr >= 0 && vertical) {
                // The rest of this row at once; the next row waits anew.
                for (uint8_t k = c; k < width; k++) PutCell(uint16_t(rowStart + 2 * k), ch, attr);
                CpuEnableInterrupts();
                break;
            }
            PutCell(uint16_t(rowStart + 2 * c), ch, attr);
            CpuEnableInterrupts();
        }
    }
    // WritePos ends behind the last cell of the bottom row: 3 rows of 10 cells from offset 0 on 80
    // columns give 2 * 160 + 20 = 340, which is row 3, column 11.
    Screen.WritePos = uint16_t(start + (height - 1) * rowBytes + width * 2);
    PcVideoWritten();
}

}  // namespace

void ScreenWrite(uint8_t row, uint8_t col, int16_t attr, std::string_view text) {
    WriteText(CellOffset(row, col), attr, text.data(), ShortLength(text));
}

// Five cells between columns 1 and 80 give a span of 77 and start at 38, leaving 37 cells free on
// the left and 38 on the right.
int CenteredStart(int leftCol, int rightCol, int length) {
    int span = leftCol + rightCol + 1 - length;
    // C++ division rounds toward zero, so a negative span is handled apart: -1 gives -1, where
    // plain division would give 0.
    return span >= 0 ? span / 2 : -((1 - span) / 2);
}

void ScreenWriteCentered(uint8_t row, uint8_t leftCol, uint8_t rightCol, int16_t attr, std::string_view text) {
    uint16_t length = ShortLength(text);
    int start = CenteredStart(leftCol, rightCol, length);
    // The offset is worked out in int because the start column can be zero or negative. A text of
    // 100 cells between columns 1 and 80 starts at -9, so its first ten cells fall at the end of
    // the row above.
    uint16_t pos = uint16_t(((int(row) - 1) * Screen.Cols + (start - 1)) * 2);
    WriteText(pos, attr, text.data(), length);
}

// Unlike the string_view writers this one does not cut at 255; chars must hold at least count
// characters.
void ScreenWriteChars(uint8_t row, uint8_t col, int16_t attr, uint16_t count, const char* chars) {
    WriteText(CellOffset(row, col), attr, chars, count);
}

void ScreenWriteAtPos(int16_t attr, std::string_view text) {
    WriteText(Screen.WritePos, attr, text.data(), ShortLength(text));
}

// Sets only where the next write at WritePos goes; the hardware cursor stays where it is.
void ScreenSetPos(uint8_t row, uint8_t col) { Screen.WritePos = CellOffset(row, col); }

// The BIOS counts rows and columns from 0. The cursor moved is that of WritePage, which need not
// be the displayed page.
void ScreenGotoRC(uint8_t row, uint8_t col) {
    BiosSetCursor(WritePage, uint8_t(row - 1), uint8_t(col - 1));
}

uint16_t ScreenGetCursorShape() { return BiosCursorShape(); }

void ScreenCursorShape(uint16_t shape) {
    BiosSetCursorShape(shape);
}

void ScreenCursorMode(uint16_t mode) {
    constexpr uint16_t modeBits = 0x6000;  // bits 13 and 14 of the start line
    // Only the two mode bits change and the cursor lines survive: CursorHidden turns 0x0607 into
    // 0x2607, and mode 0 turns it back.
    ScreenCursorShape(uint16_t((ScreenGetCursorShape() & ~modeBits) | (mode & modeBits)));
}

uint8_t ScreenCursorRow() {
    return uint8_t(1 + BiosPageCursor(WritePage).Row);
}

uint8_t ScreenCursorCol() { return uint8_t(1 + BiosPageCursor(WritePage).Col); }

void ScreenFill(uint8_t row, uint8_t col, uint8_t height, uint8_t width, int16_t attr, char ch) {
    FillRect(CellOffset(row, col), height, width, attr, uint8_t(ch));
}

void ScreenFillAtPos(uint8_t height, uint8_t width, int16_t attr, char ch) {
    FillRect(Screen.WritePos, height, width, attr, uint8_t(ch));
}

void ScreenAttr(uint8_t row, uint8_t col, uint8_t height, uint8_t width, int16_t attr) {
    // A negative attribute means no change at all, so even WritePos keeps its value here.
    if (attr < 0) return;
    uint16_t start = CellOffset(row, col);
    Screen.WritePos = start;
    if (height == 0 || width == 0) return;
    uint16_t rowBytes = uint16_t(Screen.Cols * 2);
    uint8_t a = uint8_t(attr);
    uint16_t rowStart = start;
    for (uint8_t r = 0; r < height; r++, rowStart = uint16_t(rowStart + rowBytes)) {
        for (uint8_t c = 0; c < width; c++) {
            // The odd byte of each pair is the attribute; the characters are not touched.
            uint16_t pos = uint16_t(rowStart + 2 * c + 1);
            if (Screen.WaitRetrace) {
                AwaitRetrace();  // one byte per retrace, vertical or not
                *At(pos) = a;
                CpuEnableInterrupts();
            } else {
                *At(pos) = a;
            }
        }
    }
    Screen.WritePos = uint16_t(start + (height - 1) * rowBytes + width * 2);
    PcVideoWritten();
}

// The buffer must hold height * width * 2 bytes, packed without gaps between rows: 2 rows of 10
// cells take 40. WritePos does not change.
void ScreenSave(uint8_t row, uint8_t col, uint8_t height, uint8_t width, uint8_t* buffer) {
    if (height == 0 || width == 0) return;
    uint16_t rowBytes = uint16_t(Screen.Cols * 2);
    uint16_t rowStart = CellOffset(row, col);
    for (uint8_t r = 0; r < height; r++, rowStart = uint16_t(rowStart + rowBytes)) {
        if (!Screen.WaitRetrace && InOnePiece(rowStart, uint32_t(width) * 2)) {
            std::memmove(buffer, At(rowStart), size_t(width) * 2);
            buffer += size_t(width) * 2;
            continue;
        }
        for (uint8_t c = 0; c < width; c++) {
            uint16_t pos = uint16_t(rowStart + 2 * c);
            if (Screen.WaitRetrace) AwaitRetrace();
            // Both bytes are read within the same retrace, before interrupts return.
            uint8_t ch = *At(pos);
            uint8_t attr = *At(uint16_t(pos + 1));
            if (Screen.WaitRetrace) CpuEnableInterrupts();
            *buffer++ = ch;
            *buffer++ = attr;
        }
    }
}

// Reads the layout ScreenSave writes, so height and width must match the save; row and column may
// differ. WritePos does not change.
void ScreenRestore(uint8_t row, uint8_t col, uint8_t height, uint8_t width, const uint8_t* buffer) {
    if (height == 0 || width == 0) return;
    uint16_t rowBytes = uint16_t(Screen.Cols * 2);
    uint16_t rowStart = CellOffset(row, col);
    for (uint8_t r = 0; r < height; r++, rowStart = uint16_t(rowStart + rowBytes)) {
        if (!Screen.WaitRetrace && InOnePiece(rowStart, uint32_t(width) * 2)) {
            std::memmove(At(rowStart), buffer, size_t(width) * 2);
            buffer += size_t(width) * 2;
            continue;
        }
        for (uint8_t c = 0; c < width; c++) {
            uint16_t pos = uint16_t(rowStart + 2 * c);
            // The pair is fetched before the wait, leaving the retrace for the screen access
            // alone.
            uint8_t ch = *buffer++;
            uint8_t attr = *buffer++;
            if (Screen.WaitRetrace) AwaitRetrace();
            PutCell(pos, ch, attr);
            if (Screen.WaitRetrace) CpuEnableInterrupts();
        }
    }
    PcVideoWritten();
}

// Changes only what is seen: writes and cursor calls stay on WritePage until ScreenSelectPage. A
// page above LastPage is ignored.
void ScreenShowPage(uint8_t page) {
    if (page > LastPage) return;
    BiosShowPage(page);
}

void ScreenSelectPage(uint8_t page) {
    if (page > LastPage) return;
    WritePage = page;
    // A segment step is 16 bytes, so pages of 4096 bytes put page 1 at 0xB800 + 256 = 0xB900. The
    // target's offset and WritePos carry over to the new page.
    Screen.Target.Segment = uint16_t(ScreenSegment + page * (BiosDisplayedPage().PageBytes / 16));
}
