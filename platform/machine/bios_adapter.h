// The BIOS services that tell the video mode and what display adapter is
// fitted, named: each loads the registers and goes through BiosVideo.
#pragma once

#include <cstdint>

// 0Fh: the video mode (bit 7: memory kept at the last mode set), the columns
// and the displayed page.
struct BiosVideoState {
    uint8_t Mode, Columns, Page;
};
BiosVideoState BiosReadVideoState();
// 1Ah: the display combination code; false when the BIOS lacks the service.
bool BiosDisplayCombination(uint8_t& code);
// 12h, BL=10h: the EGA's display (0 colour, 1 monochrome) and memory (0 =
// 64 KB ...); false without an EGA-class BIOS.
bool BiosEgaInformation(uint8_t& display, uint8_t& memory);
// 12h, BL=34h, AL=0: the BIOS emulates the cursor shapes of the 25-row modes.
void BiosEnableCursorEmulation();
// 15h (model F9h): the first word of the physical display parameters.
uint16_t BiosDisplayParametersId();
// 30h: the 3270 PC configuration table, its bytes 2 and 6.
struct Bios3270Table {
    bool Present;
    uint8_t Byte2, Byte6;
};
Bios3270Table BiosRead3270Table();
