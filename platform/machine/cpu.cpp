// The emulated processor's flags and shifts, as the machine profile's kind
// behaves.
#include "platform/machine/cpu.h"

#include "platform/machine/trace.h"

namespace {

constinit uint16_t Flags = 0;  // the processor's flags register

uint16_t FlagsAsRead(CpuModel cpu, uint16_t value) {
    // Bit 1 reads 1 and bits 3, 5 read 0 on every kind; the kinds differ in 12..15.
    uint16_t v = uint16_t((value & 0x0FD5) | 0x0002);
    switch (cpu) {
    case CpuModel::I8086:
    case CpuModel::I80186: return uint16_t(v | 0xF000);
    case CpuModel::I80286: return v;  // real mode: IOPL and NT stay clear
    case CpuModel::I80386: return uint16_t(v | (value & 0x7000));
    }
    return v;
}

}  // namespace

void CpuPowerUp(CpuModel cpu) { Flags = FlagsAsRead(cpu, CpuInterruptFlag); }

uint16_t CpuReadFlags() { return Flags; }

void CpuWriteFlags(uint16_t value) {
    bool wasOn = (Flags & CpuInterruptFlag) != 0;
    Flags = FlagsAsRead(CurrentMachine().Cpu, value);
    bool isOn = (Flags & CpuInterruptFlag) != 0;
    if (wasOn != isOn) PcNotify(isOn ? PcEvent::InterruptsOn : PcEvent::InterruptsOff, 0, 0);
}

uint16_t CpuFlagsRoundTrip(uint16_t value) {
    CpuWriteFlags(value);
    return CpuReadFlags();
}

uint16_t CpuShiftLeft(uint16_t value, uint8_t count) {
    // The 8086 and 8088 shift by the whole count; later kinds by count mod 32.
    uint32_t n = CurrentMachine().Cpu == CpuModel::I8086 ? count : count & 31u;
    return n >= 16 ? 0 : uint16_t(value << n);
}

void CpuDisableInterrupts() {
    Flags = uint16_t(Flags & ~CpuInterruptFlag);
    PcNotify(PcEvent::InterruptsOff, 0, 0);
}

void CpuEnableInterrupts() {
    Flags = uint16_t(Flags | CpuInterruptFlag);
    PcNotify(PcEvent::InterruptsOn, 0, 0);
}

bool CpuInterruptsEnabled() { return (Flags & CpuInterruptFlag) != 0; }
