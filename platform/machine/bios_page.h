// The BIOS services of display pages and their cells, named: each loads the
// registers and goes through BiosVideo.
#pragma once

#include <cstdint>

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
