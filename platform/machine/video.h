// Video memory: the pages of the current text mode, the page the BIOS
// displays, scrolling, and the one door out to the screen the machine is
// mirrored on.
#pragma once

#include <cstdint>

// Segment of the video memory of the current mode (B000h or B800h) and the
// number of pages it holds.
uint16_t VideoSegment();
uint8_t VideoPageCount();

// Bytes per page (0040:004C), and the first cell of a page.
uint16_t VideoPageBytes();
uint8_t* VideoPageBase(uint8_t page);
// Bytes per page as the BIOS keeps it: the page rounded up to 256 bytes,
// which gives 4096 for 80x25 and 2048 for 40x25.
uint16_t VideoPageSize(uint8_t rows, uint8_t cols);

// The page the BIOS displays, as its data area describes it: rows (0040:0084
// + 1 on EGA and later, else 25), columns (0040:004A), bytes per page
// (0040:004C), the page (0040:0062), the linear address of its first cell,
// whether the mode is monochrome, the page's cursor and the cursor shape.
// Rows and columns are kept to 1..60 and 1..160, and the page to memory, so
// that no reader of the cells can run outside it.
struct DisplayedPage {
    uint8_t Rows, Cols;
    uint16_t PageBytes;
    uint8_t Page;
    uint32_t Address;
    bool Mono;
    uint8_t CursorRow, CursorCol;
    uint16_t CursorShape;
};
DisplayedPage BiosDisplayedPage();

// Scrolls a window of a page up (or down) by `lines`, 0 blanking it, with
// the corners clipped to the BIOS's screen so that nothing outside the page
// is touched. Not a BIOS call: the console unit and the BIOS both use it.
void PcScrollWindow(uint8_t page, bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                    uint8_t bottom, uint8_t right);

// The one way from the machine out to the screen it is mirrored on: the
// mirror installs what it does when cells were written (refresh at its own
// pace; cheap) and when the bell rings. A member left null does nothing.
struct PcDisplay {
    void (*CellsWritten)();
    void (*Bell)();
};
void PcInstallDisplay(const PcDisplay& display);

// Called by every writer of video memory.
void PcVideoWritten();
// The bell of DOS console output.
void PcRingBell();
