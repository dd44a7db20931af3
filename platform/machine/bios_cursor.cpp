// INT 10h services 01h (cursor shape), 02h (cursor position) and 03h (read
// cursor position and shape).
#include "platform/machine/bios.h"

#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/video.h"

void BiosCursorService(Registers& r) {
    switch (HighByte(r.AX)) {
    case BiosAhSetCursorShape:  // cursor shape
        PokeWord(BiosDataSegment, BdaCursorShape, r.CX);
        PcVideoWritten();
        break;
    case BiosAhSetCursorPosition:  // cursor position
        BiosStoreCursor(HighByte(r.BX), HighByte(r.DX), LowByte(r.DX));
        PcVideoWritten();
        break;
    case BiosAhReadCursor: {  // read cursor position and shape
        uint8_t page = HighByte(r.BX);
        r.DX = page <= 7 ? PeekWord(BiosDataSegment, uint16_t(BdaCursorPos + 2 * page)) : 0;
        r.CX = PeekWord(BiosDataSegment, BdaCursorShape);
        break;
    }
    default:
        break;
    }
}

void BiosSetCursorShape(uint16_t shape) { BiosVideoCall(BiosAx(BiosAhSetCursorShape), 0, shape); }

void BiosSetCursor(uint8_t page, uint8_t row, uint8_t col) {
    BiosVideoCall(BiosAx(BiosAhSetCursorPosition), uint16_t(page << 8), 0, uint16_t((row << 8) | col));
}
