// The emulated processor: its flags register and the behaviour that tells
// its kinds apart.
#pragma once

#include <cstdint>

#include "platform/machine/profile.h"

// PUSH value; POPF; PUSHF; POP: the flags word as the processor reads it back.
uint16_t CpuFlagsRoundTrip(uint16_t value);
// SHL of a 16-bit register by a count held in CL, as the processor does it.
uint16_t CpuShiftLeft(uint16_t value, uint8_t count);
void CpuDisableInterrupts();
void CpuEnableInterrupts();
bool CpuInterruptsEnabled();
// PUSHF and POPF on their own, for code that saves and restores the flags.
uint16_t CpuReadFlags();
void CpuWriteFlags(uint16_t value);
constexpr uint16_t CpuInterruptFlag = 0x0200;

// The flags as the power-up leaves them on this kind: interrupts enabled.
void CpuPowerUp(CpuModel cpu);
