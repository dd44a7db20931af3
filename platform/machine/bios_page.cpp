// INT 10h services 05h (displayed page), 06h and 07h (scroll up and down),
// 08h (cell at the cursor) and 0Eh (teletype).
#include "platform/machine/bios.h"

#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/machine/video.h"

namespace {

// Reads the page's cursor from the BIOS data area, applies one character and stores the cursor
// back, so the next call carries on from there. Rows and columns are the displayed page's, even
// when another page is named.
void Teletype(uint8_t page, uint8_t ch) {
    if (page >= VideoPageCount()) return;
    DisplayedPage shown = BiosDisplayedPage();
    uint8_t rows = shown.Rows;
    uint8_t cols = shown.Cols;
    uint16_t pos = PeekWord(BiosDataSegment, uint16_t(BdaCursorPos + 2 * page));
    uint8_t row = HighByte(pos);
    uint8_t col = LowByte(pos);
    // A stored cursor beyond the screen is pulled back to the last row or column, which keeps the
    // cell offset below within rows * cols.
    if (row >= rows) row = uint8_t(rows - 1);
    if (col >= cols) col = uint8_t(cols - 1);
    switch (ch) {
    case '\r': col = 0; break;
    case '\n': row++; break;
    case '\b': if (col > 0) col--; break;
    case '\a': PcRingBell(); break;
    default:
        // A cell is two bytes, character first: with 80 columns, row 1, column 2 is byte 164, and
        // the attribute at 165 stays.
        VideoPageBase(page)[(uint32_t(row) * cols + col) * 2] = ch;
        if (++col >= cols) { col = 0; row++; }
        break;
    }
    // Line feed and wrap both end here; row was clamped above, so it is at most one too far and
    // one scrolled line is enough.
    if (row >= rows) {
        PcScrollWindow(page, true, 1, 0x07, 0, 0, uint8_t(rows - 1), uint8_t(cols - 1));
        PcVideoWritten();
        row = uint8_t(rows - 1);
    }
    BiosStoreCursor(page, row, col);
    PcVideoWritten();
}

}  // namespace

void BiosPageService(Registers& r) {
    switch (HighByte(r.AX)) {
    case BiosAhSelectPage: {  // displayed page
        uint8_t page = LowByte(r.AX);
        if (page >= VideoPageCount()) break;
        PokeByte(BiosDataSegment, BdaActivePage, page);
        PokeWord(BiosDataSegment, BdaPageStart, uint16_t(page * VideoPageBytes()));
        PcVideoWritten();
        break;
    }
    case BiosAhScrollUp:  // scroll the displayed page up
    case BiosAhScrollDown:  // ... or down
        PcScrollWindow(BiosDisplayedPage().Page, HighByte(r.AX) == 0x06, LowByte(r.AX), HighByte(r.BX),
                       HighByte(r.CX), LowByte(r.CX), HighByte(r.DX), LowByte(r.DX));
        PcVideoWritten();
        break;
    case BiosAhReadCell: {  // character and attribute at the cursor
        uint8_t page = HighByte(r.BX);
        if (page >= VideoPageCount()) break;
        uint16_t pos = PeekWord(BiosDataSegment, uint16_t(BdaCursorPos + 2 * page));
        uint8_t cols = BiosDisplayedPage().Cols;
        uint32_t cell = (uint32_t(HighByte(pos)) * cols + LowByte(pos)) * 2;
        // The cursor is not clamped here as in Teletype: a cell past the page's end leaves AX as
        // loaded.
        if (cell + 1 >= VideoPageBytes()) break;
        const uint8_t* p = VideoPageBase(page) + cell;
        r.AX = uint16_t(p[0] | (p[1] << 8));
        break;
    }
    case BiosAhTeletype:  // teletype
        Teletype(HighByte(r.BX), LowByte(r.AX));
        break;
    default:
        break;
    }
}

// Calls Teletype directly, not through BiosVideo, so the trace hears of it by its own Teletype
// hook and not by BiosCalled.
void BiosTeletype(uint8_t ch) {
    if (PcInstalledTrace().Teletype) PcInstalledTrace().Teletype();
    Teletype(BiosDisplayedPage().Page, ch);
}

void BiosShowPage(uint8_t page) { BiosVideoCall(BiosAx(BiosAhSelectPage, page)); }

void BiosScrollUp(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    // Corners are packed row high, column low: bottom 24, right 79 gives DX 184Fh.
    BiosVideoCall(BiosAx(BiosAhScrollUp, lines), uint16_t(attr << 8), uint16_t((top << 8) | left),
                  uint16_t((bottom << 8) | right));
}
