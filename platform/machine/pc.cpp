// The emulated PC's power-up: memory, BIOS data area, ROM, video memory, the
// status port and the processor, as a machine profile sets them up.
#include "platform/machine/pc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine/bios_data.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/status_port.h"
#include "platform/machine/trace.h"
#include "platform/machine/video.h"

// Sets the emulated PC to a known start state from a machine profile, once during static
// initialisation with the host profile and again at each PcReset. PowerUp makes the profile
// current and clears memory, then resets the ports and flags and writes the BIOS data area and ROM
// bytes. Only then does it blank the video pages, whose size is read back from that data area.
// Registered listeners run last, so they see a finished machine.
uint8_t PcMemory[PcMemorySize];

namespace {

constexpr size_t PowerUpListenerLimit = 8;
using PowerUpListener = void (*)();
// Constant-initialised, so a listener registered from another unit's static initialiser isn't
// wiped by a later initialisation here.
constinit PowerUpListener PowerUpListeners[PowerUpListenerLimit] = {};
constinit size_t PowerUpListenerCount = 0;

void PowerUpBiosData(const MachineProfile& profile) {
    bool mono = profile.VideoMode == 7;
    bool egaClass = IsEgaClass(profile.Adapter);
    uint8_t rows = egaClass ? profile.Rows : 25;
    // Rounded up to 256 bytes: 80x25 needs 4000 bytes and gets 4096.
    uint16_t pageBytes = VideoPageSize(rows, profile.Columns);

    // Bits 4 and 5 of the equipment word give the initial video mode: 30h monochrome, 20h
    // 80-column colour, 10h 40-column colour.
    uint16_t equipment = mono ? 0x0030 : profile.Columns >= 80 ? 0x0020 : 0x0010;
    PokeWord(BiosDataSegment, 0x10, equipment);
    PokeByte(BiosDataSegment, BdaVideoMode, profile.VideoMode);
    PokeWord(BiosDataSegment, BdaColumns, profile.Columns);
    PokeWord(BiosDataSegment, BdaPageSize, pageBytes);
    PokeWord(BiosDataSegment, BdaCursorShape, profile.CursorShape);
    PokeWord(BiosDataSegment, 0x63, mono ? 0x3B4 : 0x3D4);
    if (egaClass || profile.InactiveEga) {
        uint8_t charHeight = rows > 25 ? 8 : (profile.Adapter == AdapterKind::VgaColor ||
                                              profile.Adapter == AdapterKind::VgaMono) ? 16 : 14;
        // Bits 5 and 6 of the info byte hold the memory size in 64 KB steps less one: 64 gives 0,
        // 256 gives 3 (60h once shifted). A profile with 0 counts as 256.
        uint8_t memory = uint8_t(((profile.EgaMemoryKB ? profile.EgaMemoryKB : 256) / 64 - 1) & 3);
        uint8_t info = uint8_t(memory << 5);
        if (profile.Adapter == AdapterKind::EgaMono || profile.Adapter == AdapterKind::VgaMono) info |= 0x02;
        if (profile.InactiveEga) info |= 0x08;
        PokeByte(BiosDataSegment, BdaRowsMinusOne, uint8_t(rows - 1));
        PokeWord(BiosDataSegment, BdaCharHeight, charHeight);
        PokeByte(BiosDataSegment, BdaEgaInfo, info);
    }
    uint8_t page = profile.ActivePage < VideoPageCount() ? profile.ActivePage : 0;
    PokeByte(BiosDataSegment, BdaActivePage, page);
    // Page 2 of an 80x25 mode starts at 2 * 4096 = 8192.
    PokeWord(BiosDataSegment, BdaPageStart, uint16_t(page * pageBytes));
}

void PowerUpRom(const MachineProfile& profile) {
    PokeByte(RomSegment, RomModelByte, profile.ModelByte);
    if (profile.Signature) std::memcpy(PcMemory + (uint32_t(RomSegment) << 4) + RomSignature, "ZDS CORP", 8);
    PokeWord(RomSegment, DisplayTableOffset, profile.Convertible5140 ? 0x5140 : 0x5153);
    if (profile.Has3270Table) {
        PokeByte(RomSegment, uint16_t(Table3270Offset + 2), profile.Table3270Byte2);
        PokeByte(RomSegment, uint16_t(Table3270Offset + 6), profile.Table3270Byte6);
    }
}

void PowerUp(const MachineProfile& profile) {
    SetCurrentMachine(profile);
    // Must come before anything is poked, as it wipes the data area and ROM bytes too.
    std::memset(PcMemory, 0, sizeof PcMemory);
    if (PcInstalledTrace().PoweredUp) PcInstalledTrace().PoweredUp();
    StatusPortPowerUp();
    CpuPowerUp(profile.Cpu);
    PowerUpBiosData(profile);
    PowerUpRom(profile);

    uint8_t* video = VideoPageBase(0);
    uint32_t bytes = uint32_t(VideoPageCount()) * VideoPageBytes();
    // Each cell is a character byte followed by its attribute, hence the step of two.
    for (uint32_t i = 0; i < bytes; i += 2) { video[i] = ' '; video[i + 1] = 0x07; }

    for (size_t i = 0; i < PowerUpListenerCount; i++) PowerUpListeners[i]();
}

}  // namespace

// The machine is powered up before main, so that nothing finds it blank.
[[maybe_unused]] const bool PoweredUp = (PowerUp(HostProfile), true);

void PcReset(const MachineProfile& profile) { PowerUp(profile); }

// The listener isn't called on registration, only from the next power-up on; registering it twice
// makes it run twice.
void PcOnPowerUp(void (*poweredUp)()) {
    if (PowerUpListenerCount == PowerUpListenerLimit) {
        std::fprintf(stderr, "pc: more than %u units to tell of a power-up\n", unsigned(PowerUpListenerLimit));
        std::abort();
    }
    PowerUpListeners[PowerUpListenerCount++] = poweredUp;
}
