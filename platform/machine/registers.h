// Registers for a software interrupt, as the BIOS sees them, and the two
// bytes of a word as register halves (AH and AL, ...).
#pragma once

#include <cstdint>

struct Registers {
    uint16_t AX, BX, CX, DX, SI, DI, BP, ES, DS;
};
inline uint8_t HighByte(uint16_t w) { return uint8_t(w >> 8); }
inline uint8_t LowByte(uint16_t w) { return uint8_t(w & 0xFF); }
inline void SetHighByte(uint16_t& w, uint8_t b) { w = uint16_t((w & 0x00FF) | (uint16_t(b) << 8)); }
inline void SetLowByte(uint16_t& w, uint8_t b) { w = uint16_t((w & 0xFF00) | b); }
