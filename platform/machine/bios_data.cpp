// The BIOS data area as read and set without a call.
#include "platform/machine/bios_data.h"

#include "platform/machine/memory.h"
#include "platform/machine/registers.h"

// Reads and sets BIOS data area fields straight in emulated memory, so none of these calls passes
// through BiosVideo or its trace.
uint16_t BiosCursorShape() { return PeekWord(BiosDataSegment, BdaCursorShape); }

BiosCursorPos BiosPageCursor(uint8_t page) {
    // The mask folds larger pages onto the eight slots, so page 9 reads page 1's cursor.
    uint16_t pos = PeekWord(BiosDataSegment, uint16_t(BdaCursorPos + 2 * (page & 7)));
    return {HighByte(pos), LowByte(pos)};
}

void BiosStoreCursor(uint8_t page, uint8_t row, uint8_t col) {
    if (page > 7) return;
    PokeWord(BiosDataSegment, uint16_t(BdaCursorPos + 2 * page), uint16_t((row << 8) | col));
}

uint8_t BiosCharHeight() { return PeekByte(BiosDataSegment, BdaCharHeight); }
bool BiosEgaInactive() { return (PeekByte(BiosDataSegment, BdaEgaInfo) & 0x08) != 0; }

void BiosSetCursorEmulationBit(bool emulate) {
    // Only bit 0 changes; the byte's other bits hold adapter facts.
    uint8_t info = PeekByte(BiosDataSegment, BdaEgaInfo);
    PokeByte(BiosDataSegment, BdaEgaInfo, uint8_t(emulate ? info & ~0x01 : info | 0x01));
}

bool BiosCursorEmulation() { return (PeekByte(BiosDataSegment, BdaEgaInfo) & 0x01) == 0; }
