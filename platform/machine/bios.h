// INT 10h, the BIOS video services, in one place: the entry that takes the
// registers as loaded (BiosVideo), the service groups it hands each call to
// by AH (bios_cursor.cpp, bios_page.cpp, bios_adapter.cpp), and the named
// services, each of which loads the registers and goes through BiosVideo.
#pragma once

#include <cstdint>

#include "platform/machine/registers.h"

// The services, by their number in AH, each with the group that acts on it
// (bios_cursor.cpp, bios_page.cpp or bios_adapter.cpp). A new service is a
// line here and its named call below, and its code in the group's file.
#define BIOS_VIDEO_SERVICES(X)          \
    X(0x01, SetCursorShape, Cursor)     \
    X(0x02, SetCursorPosition, Cursor)  \
    X(0x03, ReadCursor, Cursor)         \
    X(0x05, SelectPage, Page)           \
    X(0x06, ScrollUp, Page)             \
    X(0x07, ScrollDown, Page)           \
    X(0x08, ReadCell, Page)             \
    X(0x0E, Teletype, Page)             \
    X(0x0F, ReadVideoState, Adapter)    \
    X(0x12, AlternateFunction, Adapter) \
    X(0x15, DisplayParameters, Adapter) \
    X(0x1A, DisplayCombination, Adapter) \
    X(0x30, Read3270Table, Adapter)

enum BiosVideoService : uint8_t {
#define BIOS_SERVICE_NUMBER(Ah, Name, Group) BiosAh##Name = Ah,
    BIOS_VIDEO_SERVICES(BIOS_SERVICE_NUMBER)
#undef BIOS_SERVICE_NUMBER
};
// AX for a service: its number in AH, `al` in AL.
constexpr uint16_t BiosAx(BiosVideoService ah, uint8_t al = 0) { return uint16_t((ah << 8) | al); }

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

// The service groups at the register level, reached only through
// BiosVideo: each takes the call as loaded and acts on AH.
void BiosCursorService(Registers& r);   // bios_cursor.cpp
void BiosPageService(Registers& r);     // bios_page.cpp
void BiosAdapterService(Registers& r);  // bios_adapter.cpp

// The cursor (bios_cursor.cpp).
void BiosSetCursorShape(uint16_t shape);                      // 01h
void BiosSetCursor(uint8_t page, uint8_t row, uint8_t col);   // 02h, 0-based

// Display pages and their cells (bios_page.cpp).
void BiosShowPage(uint8_t page);                              // 05h
// 06h: scrolls the displayed page up; `lines` 0 clears the window.
void BiosScrollUp(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
inline void BiosClearWindow(uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    BiosScrollUp(0, attr, top, left, bottom, right);
}

// DOS console output of one character at the cursor of the displayed page:
// CR, LF, backspace and bell act, other characters are written with the
// cell's attribute kept, the cursor wraps at the row end and the page
// scrolls up at its bottom.
void BiosTeletype(uint8_t ch);

// The video mode and the display adapter fitted (bios_adapter.cpp).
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
