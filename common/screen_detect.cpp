// Start-up of direct screen output: which display adapter is active, what
// the screen looks like, and which kind of processor runs us.
#include "common/screen.h"

#include "platform/machine/bios.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/cpu.h"
#include "platform/machine/registers.h"
#include "platform/machine/memory.h"
#include "platform/machine/video.h"

namespace {

uint8_t ScreenMode = 0;
uint8_t MachineModel = 0;
bool HasVgaBios = false;

// The model F9h machine: its display table tells whether the display
// stands in for the monochrome adapter.
void ProbeDisplayTable() {
    if (BiosDisplayParametersId() == 0x5140) {
        if (ActiveDisplay == DisplayMda) LastPage = 3;
        DefaultWaitRetrace = 0;
    }
}

// The 3270 PC's configuration table; false when the machine has none.
bool Probe3270() {
    Bios3270Table table = BiosRead3270Table();
    if (!table.Present) return false;
    uint8_t kind = table.Byte2;
    if (kind == 0xFF) return false;
    if (ActiveDisplay == DisplayMda) return true;
    // The pages stay only when byte 2 is not 0 and bit 2 of byte 6 is set.
    if (kind == 0 || !(table.Byte6 & 0x04)) LastPage = 0;
    DefaultWaitRetrace = 0;
    return true;
}

void ProbeEgaVga() {
    uint8_t code = 0;
    if (BiosDisplayCombination(code)) {
        HasVgaBios = true;
        ActiveDisplay = code;
        if (int8_t(ActiveDisplay) >= 7) {
            BiosEnableCursorEmulation();  // the BIOS emulates the cursor shapes of the 25-row modes
            LastPage = 7;
            DefaultWaitRetrace = 0;
            return;
        }
    }
    uint8_t display = 0, memory = 0;
    if (!BiosEgaInformation(display, memory)) return;  // no EGA-class adapter
    if (!HasVgaBios) {
        if (BiosEgaInactive()) return;  // the EGA is not the active adapter
        ActiveDisplay = uint8_t(display + 4);
    }
    LastPage = (memory == 0 && ScreenMode >= 2) ? 3 : 7;
    DefaultWaitRetrace = 0;
}

void Finish() {
    Screen.WaitRetrace = DefaultWaitRetrace;
    Screen.Target = {0x0000, ScreenSegment};
    Screen.WritePos = 0;
    Screen.Rows = int8_t(ActiveDisplay) < 4 ? 25 : BiosDisplayedPage().Rows;
    Screen.PageBytes = uint16_t(Screen.Rows * Screen.Cols * 2);

    StartCursor = BiosCursorShape();
    if (ActiveDisplay == DisplayMda && int8_t(LowByte(StartCursor)) < 12) StartCursor = 0x0B0C;

    uint8_t height = ScreenMode == 7 ? 14 : 8;
    uint8_t lastLine = ScreenMode == 7 ? 12 : 7;
    if (ActiveDisplay == DisplayEgaColor || ActiveDisplay == DisplayEgaMono) {
        if (Screen.Rows == 25) {
            BiosSetCursorEmulationBit(true);
        } else {
            height = BiosCharHeight();
            lastLine = 0;
            BiosSetCursorEmulationBit(false);
        }
    }
    HalfBlockCursor = uint16_t(((height / 2) << 8) + lastLine);
}

}  // namespace

void DetectScreen() {
    BiosVideoState video = BiosReadVideoState();
    ScreenMode = video.Mode & 0x7F;
    Screen.Cols = video.Columns;
    WritePage = video.Page;
    MachineModel = RomModelByteValue();
    HasVgaBios = false;

    if (ScreenMode == 7) {
        ScreenSegment = 0xB000;
        ActiveDisplay = DisplayMda;
        LastPage = 0;
        DefaultWaitRetrace = 0;
    } else if (ScreenMode <= 1) {
        ScreenSegment = 0xB800;
        ActiveDisplay = DisplayCga;
        LastPage = 7;
        DefaultWaitRetrace = 0;
    } else {
        ScreenSegment = 0xB800;
        ActiveDisplay = DisplayCga;
        LastPage = 3;
        DefaultWaitRetrace = MachineModel == 0xFD ? 0 : 1;
    }

    if (MachineModel == 0xF9) ProbeDisplayTable();
    else if (!Probe3270()) ProbeEgaVga();
    Finish();
}

void TestProcessor() {
    uint16_t saved = CpuReadFlags();
    if (CpuFlagsRoundTrip(0x0000) & 0x8000) {
        // Bits 12 to 15 always read 1 before the 80286; the 8086 shifts by
        // the whole count, the 80186 by the count modulo 32.
        CpuKind = CpuShiftLeft(1, 33) == 0 ? 0 : 1;
    } else {
        CpuKind = (CpuFlagsRoundTrip(0x7000) & 0x7000) ? 3 : 2;
    }
    CpuWriteFlags(saved);
}

void ScreenInit() {
    DetectScreen();
    TestProcessor();
}
