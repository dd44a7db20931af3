// INT 10h services 0Fh (video state), 12h (EGA and VGA alternate
// functions), 15h (physical display parameters), 1Ah (display combination)
// and 30h (3270 PC configuration table), as the profile's BIOS answers them.
#include "platform/machine/bios.h"

#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/profile.h"

namespace {

// 0Fh: current mode; EGA and later add bit 7 of 0040:0087 (memory kept at the last mode set).
void ReadVideoState(Registers& r, const MachineProfile& machine) {
    uint8_t mode = PeekByte(BiosDataSegment, BdaVideoMode);
    if (IsEgaClass(machine.Adapter)) mode = uint8_t(mode | (PeekByte(BiosDataSegment, BdaEgaInfo) & 0x80));
    r.AX = uint16_t((LowByte(PeekWord(BiosDataSegment, BdaColumns)) << 8) | mode);
    SetHighByte(r.BX, PeekByte(BiosDataSegment, BdaActivePage));
}

// 12h: EGA and VGA alternate functions.
void AlternateFunction(Registers& r, const MachineProfile& machine) {
    if (LowByte(r.BX) == 0x10 && (IsEgaClass(machine.Adapter) || machine.InactiveEga)) {
        bool mono = machine.Adapter == AdapterKind::EgaMono || machine.Adapter == AdapterKind::VgaMono;
        uint16_t kb = machine.EgaMemoryKB ? machine.EgaMemoryKB : 256;
        r.BX = uint16_t(((mono ? 1 : 0) << 8) | ((kb / 64 - 1) & 3));
        r.CX = 0x0009;  // feature bits 0, switches as for an enhanced colour display
    } else if (LowByte(r.BX) == 0x34 && machine.HasVgaBios) {
        uint8_t info = PeekByte(BiosDataSegment, BdaEgaInfo);
        info = uint8_t((info & ~0x01) | (LowByte(r.AX) & 0x01));
        PokeByte(BiosDataSegment, BdaEgaInfo, info);
        SetLowByte(r.AX, 0x12);
    }
}

}  // namespace

void BiosAdapterService(Registers& r) {
    const MachineProfile& machine = CurrentMachine();
    switch (HighByte(r.AX)) {
    case BiosAhReadVideoState:
        ReadVideoState(r, machine);
        break;
    case BiosAhAlternateFunction:
        AlternateFunction(r, machine);
        break;
    case BiosAhDisplayParameters:  // physical display parameters (model F9h only)
        if (machine.ModelByte == 0xF9) {
            r.ES = RomSegment;
            r.DI = DisplayTableOffset;
            SetHighByte(r.AX, 0);
        }
        break;
    case BiosAhDisplayCombination:  // display combination
        if (LowByte(r.AX) == 0x00 && machine.HasVgaBios) {
            SetLowByte(r.AX, 0x1A);
            r.BX = machine.DisplayCode;  // BH: no second display
        }
        break;
    case BiosAhRead3270Table:  // 3270 PC configuration table
        if (machine.Has3270Table) {
            r.CX = RomSegment;
            r.DX = Table3270Offset;
        }
        break;
    default:
        break;
    }
}

BiosVideoState BiosReadVideoState() {
    Registers r = BiosVideoCall(BiosAx(BiosAhReadVideoState));
    return {LowByte(r.AX), HighByte(r.AX), HighByte(r.BX)};
}

bool BiosDisplayCombination(uint8_t& code) {
    Registers r = BiosVideoCall(BiosAx(BiosAhDisplayCombination));
    if (LowByte(r.AX) != 0x1A) return false;
    code = LowByte(r.BX);
    return true;
}

bool BiosEgaInformation(uint8_t& display, uint8_t& memory) {
    Registers r = BiosVideoCall(BiosAx(BiosAhAlternateFunction), 0x0010);
    if (LowByte(r.BX) == 0x10) return false;
    display = HighByte(r.BX);
    memory = LowByte(r.BX);
    return true;
}

void BiosEnableCursorEmulation() { BiosVideoCall(BiosAx(BiosAhAlternateFunction), 0x0034); }

uint16_t BiosDisplayParametersId() {
    Registers r = BiosVideoCall(BiosAx(BiosAhDisplayParameters));
    return PeekWord(r.ES, r.DI);
}

Bios3270Table BiosRead3270Table() {
    Registers r = BiosVideoCall(BiosAx(BiosAhRead3270Table));
    if (r.CX == 0 && r.DX == 0) return {false, 0, 0};
    return {true, PeekByte(r.CX, uint16_t(r.DX + 2)), PeekByte(r.CX, uint16_t(r.DX + 6))};
}
