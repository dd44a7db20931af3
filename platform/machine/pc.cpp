// The emulated PC: memory, BIOS data area, ROM, the BIOS video services, the
// display status port and the processor, as a machine profile sets them up.
#include "platform/machine/pc.h"

#include <cstring>
#include <vector>

#include "platform/heap/heap.h"

uint8_t PcMemory[PcMemorySize];

namespace {

// Tables that the BIOS services hand out, in the ROM segment.
constexpr uint16_t DisplayTableOffset = 0xE000;   // service 15h, model F9h
constexpr uint16_t Table3270Offset = 0xE100;      // service 30h

constexpr uint16_t ColourStatusPort = 0x3DA;
constexpr uint16_t MonoStatusPort = 0x3BA;

MachineProfile Machine;
PcDisplay Display{};  // the screen the machine is mirrored on, when one is installed
uint16_t Flags = 0;  // the processor's flags register
uint32_t StatusPhase = 0;
std::vector<uint8_t> StatusScript;
size_t StatusScriptPos = 0;
PcEventHook EventHook = nullptr;
PcTrace Trace{};  // what the tests watch the machine with, when installed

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

void Notify(PcEvent event, uint16_t port, uint8_t value) {
    if (EventHook) EventHook(event, port, value);
}

bool IsEgaClass(AdapterKind a) {
    return a == AdapterKind::EgaColor || a == AdapterKind::EgaMono || a == AdapterKind::VgaColor ||
           a == AdapterKind::VgaMono;
}

bool IsMonoAdapter(AdapterKind a) {
    return a == AdapterKind::Mda || a == AdapterKind::EgaMono || a == AdapterKind::VgaMono;
}

uint8_t StatusCycleValue() {
    constexpr uint32_t line = StatusActiveReads + StatusHorizontalReads;
    constexpr uint32_t frame = StatusLinesPerFrame * line + StatusVerticalReads;
    uint32_t p = StatusPhase;
    StatusPhase = (StatusPhase + 1) % frame;
    if (p >= StatusLinesPerFrame * line) return StatusDisplayDisabled | StatusVerticalRetrace;
    return (p % line) < StatusActiveReads ? 0 : StatusDisplayDisabled;
}

uint8_t StatusPortValue() {
    if (StatusScriptPos < StatusScript.size()) return StatusScript[StatusScriptPos++];
    return StatusCycleValue();
}

// Bytes per page as the BIOS keeps it: the page rounded up to 256 bytes,
// which gives 4096 for 80x25 and 2048 for 40x25.
uint16_t PageSizeFor(uint8_t rows, uint8_t cols) {
    uint32_t bytes = uint32_t(rows) * cols * 2;
    return uint16_t(((bytes + 0xFF) & ~0xFFu) & 0xFFFF);
}

// Video memory that the adapter shows text from at its segment.
uint32_t VideoWindowBytes() {
    switch (Machine.Adapter) {
    case AdapterKind::Mda: return 0x1000;
    case AdapterKind::Cga: return 0x4000;
    case AdapterKind::EgaColor:
    case AdapterKind::EgaMono: return Machine.EgaMemoryKB <= 64 ? 0x4000 : 0x8000;
    case AdapterKind::VgaColor:
    case AdapterKind::VgaMono: return 0x8000;
    }
    return 0x4000;
}

uint16_t PageBytes() { return PeekWord(BiosDataSegment, BdaPageSize); }

uint8_t* PageBase(uint8_t page) {
    return PcMemory + (uint32_t(VideoSegment()) << 4) + uint32_t(page) * PageBytes();
}

void Log(const Registers& r) {
    if (Trace.BiosCalled) Trace.BiosCalled(HighByte(r.AX), LowByte(r.AX), LowByte(r.BX));
}

void PcRingBell() {
    if (Display.Bell) Display.Bell();
}

void SetCursor(uint8_t page, uint8_t row, uint8_t col) {
    if (page > 7) return;
    PokeWord(BiosDataSegment, uint16_t(BdaCursorPos + 2 * page), uint16_t((row << 8) | col));
}

void Teletype(uint8_t page, uint8_t ch) {
    if (page >= VideoPageCount()) return;
    DisplayedPage shown = BiosDisplayedPage();
    uint8_t rows = shown.Rows;
    uint8_t cols = shown.Cols;
    uint16_t pos = PeekWord(BiosDataSegment, uint16_t(BdaCursorPos + 2 * page));
    uint8_t row = HighByte(pos);
    uint8_t col = LowByte(pos);
    if (row >= rows) row = uint8_t(rows - 1);
    if (col >= cols) col = uint8_t(cols - 1);
    switch (ch) {
    case '\r': col = 0; break;
    case '\n': row++; break;
    case '\b': if (col > 0) col--; break;
    case '\a': PcRingBell(); break;
    default:
        PageBase(page)[(uint32_t(row) * cols + col) * 2] = ch;
        if (++col >= cols) { col = 0; row++; }
        break;
    }
    if (row >= rows) {
        PcScrollWindow(page, true, 1, 0x07, 0, 0, uint8_t(rows - 1), uint8_t(cols - 1));
        PcVideoWritten();
        row = uint8_t(rows - 1);
    }
    SetCursor(page, row, col);
    PcVideoWritten();
}

void PowerUp(const MachineProfile& profile) {
    Machine = profile;
    std::memset(PcMemory, 0, sizeof PcMemory);
    if (Trace.PoweredUp) Trace.PoweredUp();
    StatusPhase = 0;
    StatusScript.clear();
    StatusScriptPos = 0;
    Flags = FlagsAsRead(profile.Cpu, CpuInterruptFlag);

    bool mono = profile.VideoMode == 7;
    bool egaClass = IsEgaClass(profile.Adapter);
    uint8_t rows = egaClass ? profile.Rows : 25;
    uint16_t pageBytes = PageSizeFor(rows, profile.Columns);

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
    PokeWord(BiosDataSegment, BdaPageStart, uint16_t(page * pageBytes));

    PokeByte(RomSegment, RomModelByte, profile.ModelByte);
    if (profile.Signature) std::memcpy(PcMemory + (uint32_t(RomSegment) << 4) + RomSignature, "ZDS CORP", 8);
    PokeWord(RomSegment, DisplayTableOffset, profile.Convertible5140 ? 0x5140 : 0x5153);
    if (profile.Has3270Table) {
        PokeByte(RomSegment, uint16_t(Table3270Offset + 2), profile.Table3270Byte2);
        PokeByte(RomSegment, uint16_t(Table3270Offset + 6), profile.Table3270Byte6);
    }

    uint8_t* video = PageBase(0);
    uint32_t bytes = uint32_t(VideoPageCount()) * pageBytes;
    for (uint32_t i = 0; i < bytes; i += 2) { video[i] = ' '; video[i + 1] = 0x07; }

    HeapSetSize(HeapDefaultSize);
}

}  // namespace

// Scrolls a window of a page up (or down) by `lines`, 0 blanking it.
void PcScrollWindow(uint8_t page, bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                    uint8_t bottom, uint8_t right) {
    DisplayedPage shown = BiosDisplayedPage();
    uint8_t rows = shown.Rows;
    uint8_t cols = shown.Cols;
    if (bottom >= rows) bottom = uint8_t(rows - 1);
    if (right >= cols) right = uint8_t(cols - 1);
    if (top > bottom || left > right) return;
    uint32_t height = uint32_t(bottom - top) + 1;
    uint32_t width = uint32_t(right - left) + 1;
    if (lines == 0 || lines >= height) lines = uint8_t(height);
    uint8_t* base = PageBase(page);
    auto rowPtr = [&](uint32_t row) { return base + (row * cols + left) * 2; };
    auto blank = [&](uint32_t row) {
        uint8_t* p = rowPtr(row);
        for (uint32_t c = 0; c < width; c++) { p[2 * c] = ' '; p[2 * c + 1] = attr; }
    };
    uint32_t keep = height - lines;
    if (up) {
        for (uint32_t i = 0; i < keep; i++) std::memmove(rowPtr(top + i), rowPtr(top + i + lines), width * 2);
        for (uint32_t i = keep; i < height; i++) blank(top + i);
    } else {
        for (uint32_t i = height; i-- > lines;) std::memmove(rowPtr(top + i), rowPtr(top + i - lines), width * 2);
        for (uint32_t i = 0; i < lines; i++) blank(top + i);
    }
}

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

namespace {

constexpr MachineProfile HostMachine() {
    return {.Name = "host", .Adapter = AdapterKind::VgaColor, .VideoMode = 3, .Columns = 80, .Rows = 25,
            .EgaMemoryKB = 256, .ModelByte = 0xFC, .Convertible5140 = false, .Has3270Table = false,
            .Table3270Byte2 = 0, .Table3270Byte6 = 0, .InactiveEga = false, .HasVgaBios = true,
            .DisplayCode = 8, .Signature = false, .Cpu = CpuModel::I80386, .CursorShape = 0x0607, .ActivePage = 0};
}

}  // namespace

constinit const MachineProfile HostProfile = HostMachine();

// The machine is powered up before main, so that nothing finds it blank.
[[maybe_unused]] const bool PoweredUp = (PowerUp(HostProfile), true);

void PcReset(const MachineProfile& profile) { PowerUp(profile); }

const MachineProfile& CurrentMachine() { return Machine; }

uint16_t VideoSegment() { return PeekByte(BiosDataSegment, BdaVideoMode) == 7 ? 0xB000 : 0xB800; }

uint8_t VideoPageCount() {
    uint16_t pageBytes = PageBytes();
    if (pageBytes == 0) return 1;
    uint32_t pages = VideoWindowBytes() / pageBytes;
    if (pages > 8) pages = 8;
    return uint8_t(pages ? pages : 1);
}

DisplayedPage BiosDisplayedPage() {
    DisplayedPage p{};
    uint32_t rows = IsEgaClass(Machine.Adapter) ? uint32_t(PeekByte(BiosDataSegment, BdaRowsMinusOne)) + 1 : 25;
    p.Rows = uint8_t(rows > 60 ? 60 : rows);
    uint16_t cols = LowByte(PeekWord(BiosDataSegment, BdaColumns));
    p.Cols = uint8_t(cols < 1 || cols > 160 ? 80 : cols);
    p.PageBytes = PageBytes();
    p.Page = PeekByte(BiosDataSegment, BdaActivePage) & 7;
    uint32_t base = (uint32_t(VideoSegment()) << 4) + PeekWord(BiosDataSegment, BdaPageStart);
    uint32_t bytes = uint32_t(p.Rows) * p.Cols * 2;
    if (base + bytes > PcMemorySize) base = PcMemorySize - bytes;
    p.Address = base;
    p.Mono = PeekByte(BiosDataSegment, BdaVideoMode) == 7;
    BiosCursorPos cursor = BiosPageCursor(p.Page);
    p.CursorRow = cursor.Row;
    p.CursorCol = cursor.Col;
    p.CursorShape = BiosCursorShape();
    return p;
}

uint16_t BiosCursorShape() { return PeekWord(BiosDataSegment, BdaCursorShape); }

BiosCursorPos BiosPageCursor(uint8_t page) {
    uint16_t pos = PeekWord(BiosDataSegment, uint16_t(BdaCursorPos + 2 * (page & 7)));
    return {HighByte(pos), LowByte(pos)};
}

uint8_t BiosCharHeight() { return PeekByte(BiosDataSegment, BdaCharHeight); }
bool BiosEgaInactive() { return (PeekByte(BiosDataSegment, BdaEgaInfo) & 0x08) != 0; }

void BiosSetCursorEmulationBit(bool emulate) {
    uint8_t info = PeekByte(BiosDataSegment, BdaEgaInfo);
    PokeByte(BiosDataSegment, BdaEgaInfo, uint8_t(emulate ? info & ~0x01 : info | 0x01));
}

uint8_t RomModelByteValue() { return PeekByte(RomSegment, RomModelByte); }

bool RomSignatureIs(const char* text8) {
    bool match = true;
    for (uint16_t i = 0; i < 8; i++)
        if (PeekByte(RomSegment, uint16_t(RomSignature + i)) != uint8_t(text8[i])) match = false;
    return match;
}

bool BiosCursorEmulation() { return (PeekByte(BiosDataSegment, BdaEgaInfo) & 0x01) == 0; }

void BiosVideo(Registers& r) {
    Log(r);
    bool egaClass = IsEgaClass(Machine.Adapter);
    switch (HighByte(r.AX)) {
    case 0x01:  // cursor shape
        PokeWord(BiosDataSegment, BdaCursorShape, r.CX);
        PcVideoWritten();
        break;
    case 0x02:  // cursor position
        SetCursor(HighByte(r.BX), HighByte(r.DX), LowByte(r.DX));
        PcVideoWritten();
        break;
    case 0x03: {  // read cursor position and shape
        uint8_t page = HighByte(r.BX);
        r.DX = page <= 7 ? PeekWord(BiosDataSegment, uint16_t(BdaCursorPos + 2 * page)) : 0;
        r.CX = PeekWord(BiosDataSegment, BdaCursorShape);
        break;
    }
    case 0x05: {  // displayed page
        uint8_t page = LowByte(r.AX);
        if (page >= VideoPageCount()) break;
        PokeByte(BiosDataSegment, BdaActivePage, page);
        PokeWord(BiosDataSegment, BdaPageStart, uint16_t(page * PageBytes()));
        PcVideoWritten();
        break;
    }
    case 0x06:  // scroll the displayed page up
    case 0x07:  // ... or down
        PcScrollWindow(BiosDisplayedPage().Page, HighByte(r.AX) == 0x06, LowByte(r.AX), HighByte(r.BX),
                       HighByte(r.CX), LowByte(r.CX), HighByte(r.DX), LowByte(r.DX));
        PcVideoWritten();
        break;
    case 0x08: {  // character and attribute at the cursor
        uint8_t page = HighByte(r.BX);
        if (page >= VideoPageCount()) break;
        uint16_t pos = PeekWord(BiosDataSegment, uint16_t(BdaCursorPos + 2 * page));
        uint8_t cols = BiosDisplayedPage().Cols;
        uint32_t cell = (uint32_t(HighByte(pos)) * cols + LowByte(pos)) * 2;
        if (cell + 1 >= PageBytes()) break;
        const uint8_t* p = PageBase(page) + cell;
        r.AX = uint16_t(p[0] | (p[1] << 8));
        break;
    }
    case 0x0E:  // teletype
        Teletype(HighByte(r.BX), LowByte(r.AX));
        break;
    case 0x0F: {  // current mode; EGA and later add bit 7 of 0040:0087 (memory kept at the last mode set)
        uint8_t mode = PeekByte(BiosDataSegment, BdaVideoMode);
        if (egaClass) mode = uint8_t(mode | (PeekByte(BiosDataSegment, BdaEgaInfo) & 0x80));
        r.AX = uint16_t((LowByte(PeekWord(BiosDataSegment, BdaColumns)) << 8) | mode);
        SetHighByte(r.BX, PeekByte(BiosDataSegment, BdaActivePage));
        break;
    }
    case 0x12:  // EGA and VGA alternate functions
        if (LowByte(r.BX) == 0x10 && (egaClass || Machine.InactiveEga)) {
            bool mono = Machine.Adapter == AdapterKind::EgaMono || Machine.Adapter == AdapterKind::VgaMono;
            uint16_t kb = Machine.EgaMemoryKB ? Machine.EgaMemoryKB : 256;
            r.BX = uint16_t(((mono ? 1 : 0) << 8) | ((kb / 64 - 1) & 3));
            r.CX = 0x0009;  // feature bits 0, switches as for an enhanced colour display
        } else if (LowByte(r.BX) == 0x34 && Machine.HasVgaBios) {
            uint8_t info = PeekByte(BiosDataSegment, BdaEgaInfo);
            info = uint8_t((info & ~0x01) | (LowByte(r.AX) & 0x01));
            PokeByte(BiosDataSegment, BdaEgaInfo, info);
            SetLowByte(r.AX, 0x12);
        }
        break;
    case 0x15:  // physical display parameters (model F9h only)
        if (Machine.ModelByte == 0xF9) {
            r.ES = RomSegment;
            r.DI = DisplayTableOffset;
            SetHighByte(r.AX, 0);
        }
        break;
    case 0x1A:  // display combination
        if (LowByte(r.AX) == 0x00 && Machine.HasVgaBios) {
            SetLowByte(r.AX, 0x1A);
            r.BX = Machine.DisplayCode;  // BH: no second display
        }
        break;
    case 0x30:  // 3270 PC configuration table
        if (Machine.Has3270Table) {
            r.CX = RomSegment;
            r.DX = Table3270Offset;
        }
        break;
    default:
        break;
    }
}

void BiosTeletype(uint8_t ch) {
    if (Trace.Teletype) Trace.Teletype();
    Teletype(BiosDisplayedPage().Page, ch);
}

void BiosSetCursorShape(uint16_t shape) { BiosVideoCall(0x0100, 0, shape); }

void BiosSetCursor(uint8_t page, uint8_t row, uint8_t col) {
    BiosVideoCall(0x0200, uint16_t(page << 8), 0, uint16_t((row << 8) | col));
}

void BiosShowPage(uint8_t page) { BiosVideoCall(uint16_t(0x0500 | page)); }

void BiosScrollUp(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    BiosVideoCall(uint16_t(0x0600 | lines), uint16_t(attr << 8), uint16_t((top << 8) | left),
                  uint16_t((bottom << 8) | right));
}

BiosVideoState BiosReadVideoState() {
    Registers r = BiosVideoCall(0x0F00);
    return {LowByte(r.AX), HighByte(r.AX), HighByte(r.BX)};
}

bool BiosDisplayCombination(uint8_t& code) {
    Registers r = BiosVideoCall(0x1A00);
    if (LowByte(r.AX) != 0x1A) return false;
    code = LowByte(r.BX);
    return true;
}

bool BiosEgaInformation(uint8_t& display, uint8_t& memory) {
    Registers r = BiosVideoCall(0x1200, 0x0010);
    if (LowByte(r.BX) == 0x10) return false;
    display = HighByte(r.BX);
    memory = LowByte(r.BX);
    return true;
}

void BiosEnableCursorEmulation() { BiosVideoCall(0x1200, 0x0034); }

uint16_t BiosDisplayParametersId() {
    Registers r = BiosVideoCall(0x1500);
    return PeekWord(r.ES, r.DI);
}

Bios3270Table BiosRead3270Table() {
    Registers r = BiosVideoCall(0x3000);
    if (r.CX == 0 && r.DX == 0) return {false, 0, 0};
    return {true, PeekByte(r.CX, uint16_t(r.DX + 2)), PeekByte(r.CX, uint16_t(r.DX + 6))};
}

uint8_t PortIn(uint16_t port) {
    port &= 0x3FF;
    if (Trace.PortRead) Trace.PortRead(port);
    uint8_t value = 0xFF;  // nothing answers: the bus floats high
    bool monoOnly = IsMonoAdapter(Machine.Adapter) && !Machine.InactiveEga;
    if (port == ColourStatusPort && !monoOnly) value = StatusPortValue();
    else if (port == MonoStatusPort && IsMonoAdapter(Machine.Adapter)) value = StatusCycleValue();
    Notify(PcEvent::PortRead, port, value);
    return value;
}


void PcSetEventHook(PcEventHook hook) { EventHook = hook; }

void PcScriptStatusPort(const uint8_t* values, size_t count) {
    StatusScript.assign(values, values + count);
    StatusScriptPos = 0;
}

uint16_t CpuReadFlags() { return Flags; }

void CpuWriteFlags(uint16_t value) {
    bool wasOn = (Flags & CpuInterruptFlag) != 0;
    Flags = FlagsAsRead(Machine.Cpu, value);
    bool isOn = (Flags & CpuInterruptFlag) != 0;
    if (wasOn != isOn) Notify(isOn ? PcEvent::InterruptsOn : PcEvent::InterruptsOff, 0, 0);
}

uint16_t CpuFlagsRoundTrip(uint16_t value) {
    CpuWriteFlags(value);
    return CpuReadFlags();
}

uint16_t CpuShiftLeft(uint16_t value, uint8_t count) {
    // The 8086 and 8088 shift by the whole count; later kinds by count mod 32.
    uint32_t n = Machine.Cpu == CpuModel::I8086 ? count : count & 31u;
    return n >= 16 ? 0 : uint16_t(value << n);
}

void CpuDisableInterrupts() {
    Flags = uint16_t(Flags & ~CpuInterruptFlag);
    Notify(PcEvent::InterruptsOff, 0, 0);
}

void CpuEnableInterrupts() {
    Flags = uint16_t(Flags | CpuInterruptFlag);
    Notify(PcEvent::InterruptsOn, 0, 0);
}

bool CpuInterruptsEnabled() { return (Flags & CpuInterruptFlag) != 0; }

void PcInstallTrace(const PcTrace& trace) { Trace = trace; }

void PcInstallDisplay(const PcDisplay& display) { Display = display; }

void PcVideoWritten() {
    if (Display.CellsWritten) Display.CellsWritten();
}
