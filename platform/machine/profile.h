// Machine profiles: what kind of display adapter, video mode, BIOS and
// processor the programs find. The power-up (PcReset, pc.h) sets one up.
#pragma once

#include <cstdint>

// Processor kinds as the processor test tells them apart.
enum class CpuModel : uint8_t { I8086 = 0, I80186 = 1, I80286 = 2, I80386 = 3 };

enum class AdapterKind : uint8_t { Mda, Cga, EgaColor, EgaMono, VgaColor, VgaMono };

// One emulated machine. The fields say what its BIOS and ROM answer.
struct MachineProfile {
    const char* Name;
    AdapterKind Adapter;
    uint8_t VideoMode;          // mode at start (7 monochrome, 3 colour text, ...)
    uint8_t Columns;            // 80 or 40
    uint8_t Rows;               // 25, or 43/50 on EGA and VGA
    uint16_t EgaMemoryKB;       // 64 or 256 (EGA only)
    uint8_t ModelByte;          // F000:FFFE
    bool Convertible5140;       // model F9h: service 15h table starts with 5140h
    bool Has3270Table;          // service 30h answers with a table
    uint8_t Table3270Byte2;     // byte 2 of that table
    uint8_t Table3270Byte6;     // byte 6 of that table
    bool InactiveEga;           // an EGA beside the active adapter (bit 3 of 0040:0087)
    bool HasVgaBios;            // service 1Ah answers
    uint8_t DisplayCode;        // what service 1Ah returns in BL (VGA BIOS only)
    bool Signature;             // F000:800C carries the signature that needs no retrace waiting
    CpuModel Cpu;
    uint16_t CursorShape;       // BIOS cursor word at start
    uint8_t ActivePage;         // page the BIOS shows at start
};

// The profile used when the programs run on a host: VGA colour, mode 3,
// 80x25, 80386 or later.
extern const MachineProfile HostProfile;

// The machine as last powered up; only the power-up sets it.
const MachineProfile& CurrentMachine();
void SetCurrentMachine(const MachineProfile& profile);

bool IsEgaClass(AdapterKind adapter);    // EGA or VGA, colour or monochrome
bool IsMonoAdapter(AdapterKind adapter); // MDA, or an EGA or VGA on a monochrome display
