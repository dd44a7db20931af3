// The BIOS cursor services, named: each loads the registers and goes
// through BiosVideo.
#pragma once

#include <cstdint>

void BiosSetCursorShape(uint16_t shape);                      // 01h
void BiosSetCursor(uint8_t page, uint8_t row, uint8_t col);   // 02h, 0-based
