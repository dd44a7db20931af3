// The ROM as read without a call.
#include "platform/machine/rom.h"

#include "platform/machine/memory.h"

// Reads identification bytes straight from the ROM segment with PeekByte.
uint8_t RomModelByteValue() { return PeekByte(RomSegment, RomModelByte); }

bool RomSignatureIs(const char* text8) {
    bool match = true;
    // Exactly eight bytes are compared, so text8 needs no terminator.
    for (uint16_t i = 0; i < 8; i++)
        if (PeekByte(RomSegment, uint16_t(RomSignature + i)) != uint8_t(text8[i])) match = false;
    return match;
}
