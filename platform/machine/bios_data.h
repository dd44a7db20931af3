// The BIOS data area (segment 0040h): the offsets the programs read, and
// the fields as read and set without a BIOS call.
#pragma once

#include <cstdint>

constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t BdaVideoMode = 0x49;     // byte
constexpr uint16_t BdaColumns = 0x4A;       // word
constexpr uint16_t BdaPageSize = 0x4C;      // word, bytes per display page
constexpr uint16_t BdaPageStart = 0x4E;     // word, offset of the displayed page
constexpr uint16_t BdaCursorPos = 0x50;     // 8 words: column byte, row byte per page
constexpr uint16_t BdaCursorShape = 0x60;   // word: start line high byte, end line low byte
constexpr uint16_t BdaActivePage = 0x62;    // byte, the displayed page
constexpr uint16_t BdaRowsMinusOne = 0x84;  // byte (EGA and later)
constexpr uint16_t BdaCharHeight = 0x85;    // word (EGA and later)
constexpr uint16_t BdaEgaInfo = 0x87;       // byte (EGA and later)

uint16_t BiosCursorShape();                 // 0040:0060
struct BiosCursorPos {
    uint8_t Row, Col;                       // 0-based
};
BiosCursorPos BiosPageCursor(uint8_t page); // 0040:0050
// Keeps a page's cursor, 0-based, as service 02h does; a page past 7 has none.
void BiosStoreCursor(uint8_t page, uint8_t row, uint8_t col);
uint8_t BiosCharHeight();                   // 0040:0085
bool BiosEgaInactive();                     // bit 3 of 0040:0087: an EGA beside the active adapter
// Bit 0 of 0040:0087 as the programs set it (clear: cursor emulation on).
void BiosSetCursorEmulationBit(bool emulate);
// Whether the VGA BIOS emulates the cursor shapes of the 25-row modes (12h,
// BL=34h; the BIOS keeps it as bit 0 of 0040:0087, clear = on).
bool BiosCursorEmulation();
