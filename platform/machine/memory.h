// The emulated PC's real-mode address space: one array that every
// segment:offset pair lands in, and byte and word access to it; the ROM
// bytes the programs read, and where the BIOS keeps the tables its services
// hand out.
#pragma once

#include <cstddef>
#include <cstdint>

// A real-mode segment:offset address, in the order the processor keeps it.
struct FarPtr {
    uint16_t Offset;
    uint16_t Segment;
};

// 1 MB plus the 64 KB that FFFF:FFFF can reach, so that no segment:offset
// pair ever lands outside the array.
constexpr uint32_t PcMemorySize = 0x110000;
// Defined beside the power-up (pc.cpp), so that no program that uses the
// memory can find it blank.
extern uint8_t PcMemory[PcMemorySize];

inline uint32_t LinearAddress(FarPtr p) { return (uint32_t(p.Segment) << 4) + p.Offset; }
inline uint8_t* PcPointer(FarPtr p) { return PcMemory + LinearAddress(p); }
inline bool IsNullPtr(FarPtr p) { return p.Segment == 0 && p.Offset == 0; }

uint8_t PeekByte(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// The ROM.
constexpr uint16_t RomSegment = 0xF000;
constexpr uint16_t RomModelByte = 0xFFFE;
constexpr uint16_t RomSignature = 0x800C;   // 8 bytes

// Tables that the BIOS services hand out, in the ROM segment.
constexpr uint16_t DisplayTableOffset = 0xE000;   // service 15h, model F9h
constexpr uint16_t Table3270Offset = 0xE100;      // service 30h

uint8_t RomModelByteValue();                // F000:FFFE
bool RomSignatureIs(const char* text8);     // the 8 bytes at F000:800C
