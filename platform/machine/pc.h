// The emulated PC: the real-mode address space (text video memory, BIOS data
// area, ROM), the BIOS video services, the display status port and the
// processor's flags and shift behaviour. A machine profile decides what kind
// of display adapter, video mode and processor the programs find.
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
extern uint8_t PcMemory[PcMemorySize];

inline uint32_t LinearAddress(FarPtr p) { return (uint32_t(p.Segment) << 4) + p.Offset; }
inline uint8_t* PcPointer(FarPtr p) { return PcMemory + LinearAddress(p); }
inline bool IsNullPtr(FarPtr p) { return p.Segment == 0 && p.Offset == 0; }

uint8_t PeekByte(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// BIOS data area offsets (segment 0040h) that the programs read.
constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t BdaVideoMode = 0x49;     // byte
constexpr uint16_t BdaColumns = 0x4A;       // word
constexpr uint16_t BdaPageSize = 0x4C;      // word, bytes per display page
constexpr uint16_t BdaPageStart = 0x4E;     // word, offset of the displayed page
constexpr uint16_t BdaCursorPos = 0x50;     // 8 words: column byte, row byte per page
constexpr uint16_t BdaCursorShape = 0x60;   // word: start line high byte, end line low byte
constexpr uint16_t BdaActivePage = 0x62;    // byte, the displayed page
constexpr uint16_t BdaRowsMinusOne = 0x84;  // byte (EGA and later)
constexpr uint16_t BdaCharHeight = 0x85;    // word (EGA and later)
constexpr uint16_t BdaEgaInfo = 0x87;       // byte (EGA and later)

constexpr uint16_t RomSegment = 0xF000;
constexpr uint16_t RomModelByte = 0xFFFE;
constexpr uint16_t RomSignature = 0x800C;   // 8 bytes

// Registers for a software interrupt, as the BIOS sees them.
struct Registers {
    uint16_t AX, BX, CX, DX, SI, DI, BP, ES, DS;
};
inline uint8_t HighByte(uint16_t w) { return uint8_t(w >> 8); }
inline uint8_t LowByte(uint16_t w) { return uint8_t(w & 0xFF); }
inline void SetHighByte(uint16_t& w, uint8_t b) { w = uint16_t((w & 0x00FF) | (uint16_t(b) << 8)); }
inline void SetLowByte(uint16_t& w, uint8_t b) { w = uint16_t((w & 0xFF00) | b); }

// INT 10h: services 01h, 02h, 05h, 06h, 0Fh, 12h (BL=10h, 34h), 15h, 1Ah and
// 30h act on the emulated state; a service the profile's BIOS lacks leaves
// the registers as they were loaded. Also 03h (read cursor), 07h (scroll
// down), 08h (read cell at the cursor) and 0Eh (teletype, used for DOS
// console output). Scrolling acts on the displayed page and is clipped to
// the BIOS's screen, so a corner beyond it (row 25, column 80) is safe.
void BiosVideo(Registers& regs);
// One INT 10h call with AX, BX, CX and DX loaded (the rest zero); the
// registers as the BIOS leaves them.
inline Registers BiosVideoCall(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r{};
    r.AX = ax;
    r.BX = bx;
    r.CX = cx;
    r.DX = dx;
    BiosVideo(r);
    return r;
}

// DOS console output of one character at the cursor of the displayed page:
// CR, LF, backspace and bell act, other characters are written with the
// cell's attribute kept, the cursor wraps at the row end and the page
// scrolls up at its bottom.
void BiosTeletype(uint8_t ch);

// Port input; 3DAh is the colour adapter's status register, whose bits 0
// (display disabled) and 3 (vertical retrace) cycle as a display would.
uint8_t PortIn(uint16_t port);

// Processor kinds as the processor test tells them apart.
enum class CpuModel : uint8_t { I8086 = 0, I80186 = 1, I80286 = 2, I80386 = 3 };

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

// Powers the emulated PC up as the profile says: memory cleared, BIOS data
// area, ROM bytes, video memory blank (attribute 07h), ports, flags
// (interrupts enabled), and the heap emptied to HeapDefaultSize. Until the
// first call the machine is the host profile, freshly powered up.
void PcReset(const MachineProfile& profile);
const MachineProfile& CurrentMachine();

// What the tests watch the machine with: every INT 10h call as loaded,
// every character of DOS console output, every port read, and each power-up.
// A member left null is not told.
struct PcTrace {
    void (*BiosCalled)(uint8_t ah, uint8_t al, uint8_t bl);
    void (*Teletype)();
    void (*PortRead)(uint16_t port);
    void (*PoweredUp)();
};
void PcInstallTrace(const PcTrace& trace);

// Whether the VGA BIOS emulates the cursor shapes of the 25-row modes (12h,
// BL=34h; the BIOS keeps it as bit 0 of 0040:0087, clear = on).
bool BiosCursorEmulation();

// Test hooks. The event hook sees every port read (with the value read) and
// every change of the interrupt flag, in order; the script gives the values
// of the next reads of port 3DAh, after which the port cycles on.
enum class PcEvent : uint8_t { PortRead, InterruptsOff, InterruptsOn };
using PcEventHook = void (*)(PcEvent event, uint16_t port, uint8_t value);
void PcSetEventHook(PcEventHook hook);  // nullptr: none
void PcScriptStatusPort(const uint8_t* values, size_t count);

// The status port's own cycle, in reads: each scan line shows the display
// for StatusActiveReads reads and a horizontal retrace (bit 0) for
// StatusHorizontalReads; after StatusLinesPerFrame lines comes a vertical
// retrace (bits 0 and 3) of StatusVerticalReads reads.
constexpr uint32_t StatusActiveReads = 5;
constexpr uint32_t StatusHorizontalReads = 2;
constexpr uint32_t StatusLinesPerFrame = 20;
constexpr uint32_t StatusVerticalReads = 30;
constexpr uint8_t StatusDisplayDisabled = 0x01;
constexpr uint8_t StatusVerticalRetrace = 0x08;

// Segment of the video memory of the current mode (B000h or B800h) and the
// number of pages it holds.
uint16_t VideoSegment();
uint8_t VideoPageCount();

// The page the BIOS displays, as its data area describes it: rows (0040:0084
// + 1 on EGA and later, else 25), columns (0040:004A), bytes per page
// (0040:004C), the page (0040:0062), the linear address of its first cell,
// whether the mode is monochrome, the page's cursor and the cursor shape.
// Rows and columns are kept to 1..60 and 1..160, and the page to memory, so
// that no reader of the cells can run outside it.
struct DisplayedPage {
    uint8_t Rows, Cols;
    uint16_t PageBytes;
    uint8_t Page;
    uint32_t Address;
    bool Mono;
    uint8_t CursorRow, CursorCol;
    uint16_t CursorShape;
};
DisplayedPage BiosDisplayedPage();

// Scrolls a window of a page up (or down) by `lines`, 0 blanking it, with
// the corners clipped to the BIOS's screen so that nothing outside the page
// is touched. Not a BIOS call: the console unit and the BIOS both use it.
void PcScrollWindow(uint8_t page, bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                    uint8_t bottom, uint8_t right);

// Named BIOS services: each loads the registers and goes through BiosVideo.
void BiosSetCursorShape(uint16_t shape);                      // 01h
void BiosSetCursor(uint8_t page, uint8_t row, uint8_t col);   // 02h, 0-based
void BiosShowPage(uint8_t page);                              // 05h
// 06h: scrolls the displayed page up; `lines` 0 clears the window.
void BiosScrollUp(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
inline void BiosClearWindow(uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    BiosScrollUp(0, attr, top, left, bottom, right);
}
// 0Fh: the video mode (bit 7: memory kept at the last mode set), the columns
// and the displayed page.
struct BiosVideoState {
    uint8_t Mode, Columns, Page;
};
BiosVideoState BiosReadVideoState();
// 1Ah: the display combination code; false when the BIOS lacks the service.
bool BiosDisplayCombination(uint8_t& code);
// 12h, BL=10h: the EGA's display (0 colour, 1 monochrome) and memory (0 =
// 64 KB ...); false without an EGA-class BIOS.
bool BiosEgaInformation(uint8_t& display, uint8_t& memory);
// 12h, BL=34h, AL=0: the BIOS emulates the cursor shapes of the 25-row modes.
void BiosEnableCursorEmulation();
// 15h (model F9h): the first word of the physical display parameters.
uint16_t BiosDisplayParametersId();
// 30h: the 3270 PC configuration table, its bytes 2 and 6.
struct Bios3270Table {
    bool Present;
    uint8_t Byte2, Byte6;
};
Bios3270Table BiosRead3270Table();

// The BIOS data area and the ROM as read without a call.
uint16_t BiosCursorShape();                 // 0040:0060
struct BiosCursorPos {
    uint8_t Row, Col;                       // 0-based
};
BiosCursorPos BiosPageCursor(uint8_t page); // 0040:0050
uint8_t BiosCharHeight();                   // 0040:0085
bool BiosEgaInactive();                     // bit 3 of 0040:0087: an EGA beside the active adapter
// Bit 0 of 0040:0087 as the programs set it (clear: cursor emulation on).
void BiosSetCursorEmulationBit(bool emulate);
uint8_t RomModelByteValue();                // F000:FFFE
bool RomSignatureIs(const char* text8);     // the 8 bytes at F000:800C

// The one way from the machine out to the screen it is mirrored on: the
// mirror installs what it does when cells were written (refresh at its own
// pace; cheap) and when the bell rings. A member left null does nothing.
struct PcDisplay {
    void (*CellsWritten)();
    void (*Bell)();
};
void PcInstallDisplay(const PcDisplay& display);

// Called by every writer of video memory.
void PcVideoWritten();
