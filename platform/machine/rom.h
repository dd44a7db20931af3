// The ROM bytes the programs read, and where the BIOS keeps the tables its
// services hand out.
#pragma once

#include <cstdint>

constexpr uint16_t RomSegment = 0xF000;
constexpr uint16_t RomModelByte = 0xFFFE;
constexpr uint16_t RomSignature = 0x800C;   // 8 bytes

// Tables that the BIOS services hand out, in the ROM segment.
constexpr uint16_t DisplayTableOffset = 0xE000;   // service 15h, model F9h
constexpr uint16_t Table3270Offset = 0xE100;      // service 30h

uint8_t RomModelByteValue();                // F000:FFFE
bool RomSignatureIs(const char* text8);     // the 8 bytes at F000:800C
