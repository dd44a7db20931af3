// Byte and word access to the emulated PC's memory, and the ROM as read
// without a call.
#include "platform/machine/memory.h"

#include "platform/machine/registers.h"

uint8_t PeekByte(uint16_t segment, uint16_t offset) { return PcMemory[LinearAddress({offset, segment})]; }

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    // The high byte of a word at offset FFFFh comes from offset 0 of the segment.
    return uint16_t(PeekByte(segment, offset) | (PeekByte(segment, uint16_t(offset + 1)) << 8));
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) { PcMemory[LinearAddress({offset, segment})] = value; }

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    PokeByte(segment, offset, LowByte(value));
    PokeByte(segment, uint16_t(offset + 1), HighByte(value));
}

uint8_t RomModelByteValue() { return PeekByte(RomSegment, RomModelByte); }

bool RomSignatureIs(const char* text8) {
    bool match = true;
    for (uint16_t i = 0; i < 8; i++)
        if (PeekByte(RomSegment, uint16_t(RomSignature + i)) != uint8_t(text8[i])) match = false;
    return match;
}
