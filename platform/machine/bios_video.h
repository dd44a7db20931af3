// INT 10h, the BIOS video services: one entry that takes the registers as
// loaded. The services are grouped by what they act on: bios_cursor.h,
// bios_page.h and bios_adapter.h name them.
#pragma once

#include <cstdint>

#include "platform/machine/registers.h"

// Services 01h, 02h, 05h, 06h, 0Fh, 12h (BL=10h, 34h), 15h, 1Ah and 30h act
// on the emulated state; a service the profile's BIOS lacks leaves the
// registers as they were loaded. Also 03h (read cursor), 07h (scroll down),
// 08h (read cell at the cursor) and 0Eh (teletype, used for DOS console
// output). Scrolling acts on the displayed page and is clipped to the
// BIOS's screen, so a corner beyond it (row 25, column 80) is safe.
void BiosVideo(Registers& regs);
// One INT 10h call with AX, BX, CX and DX loaded (the rest zero); the
// registers as the BIOS leaves them.
inline Registers BiosVideoCall(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r{};
    r.AX = ax;
    r.BX = bx;
    r.CX = cx;
    r.DX = dx;
    BiosVideo(r);
    return r;
}
