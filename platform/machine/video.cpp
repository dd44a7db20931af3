// Video memory, the displayed page and scrolling, as the profile's adapter
// and the BIOS data area set them.
#include "platform/machine/video.h"

#include <cstring>

#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/registers.h"
#include "platform/machine/profile.h"

namespace {

// Works out from the machine profile and the BIOS data area where the text pages lie, and scrolls
// them in place. BiosDisplayedPage gathers that state into one snapshot with bounded rows, columns
// and address, and PcScrollWindow clips its window against it. No geometry is cached, so a changed
// mode byte takes effect on the next call. Display holds the callbacks that PcVideoWritten and
// PcRingBell pass on to.
constinit PcDisplay Display{};  // the screen the machine is mirrored on, when one is installed

// Video memory that the adapter shows text from at its segment.
uint32_t VideoWindowBytes() {
    const MachineProfile& machine = CurrentMachine();
    switch (machine.Adapter) {
    case AdapterKind::Mda: return 0x1000;
    case AdapterKind::Cga: return 0x4000;
    case AdapterKind::EgaColor:
    case AdapterKind::EgaMono: return machine.EgaMemoryKB <= 64 ? 0x4000 : 0x8000;
    case AdapterKind::VgaColor:
    case AdapterKind::VgaMono: return 0x8000;
    }
    return 0x4000;
}

}  // namespace

uint16_t VideoPageSize(uint8_t rows, uint8_t cols) {
    uint32_t bytes = uint32_t(rows) * cols * 2;
    // Rounds up to a multiple of 256: 43 rows of 80 take 6880 bytes and get 6912.
    return uint16_t(((bytes + 0xFF) & ~0xFFu) & 0xFFFF);
}

uint16_t VideoPageBytes() { return PeekWord(BiosDataSegment, BdaPageSize); }

uint8_t* VideoPageBase(uint8_t page) {
    return PcMemory + (uint32_t(VideoSegment()) << 4) + uint32_t(page) * VideoPageBytes();
}

uint16_t VideoSegment() { return PeekByte(BiosDataSegment, BdaVideoMode) == 7 ? 0xB000 : 0xB800; }

uint8_t VideoPageCount() {
    uint16_t pageBytes = VideoPageBytes();
    // A zero page size would divide by zero below, so it counts as one page.
    if (pageBytes == 0) return 1;
    uint32_t pages = VideoWindowBytes() / pageBytes;
    // 32 KB of 2 KB pages would give 16; the cap of 8 matches the pages 0 to 7 that
    // BiosDisplayedPage can report.
    if (pages > 8) pages = 8;
    return uint8_t(pages ? pages : 1);
}

DisplayedPage BiosDisplayedPage() {
    DisplayedPage p{};
    uint32_t rows =
        IsEgaClass(CurrentMachine().Adapter) ? uint32_t(PeekByte(BiosDataSegment, BdaRowsMinusOne)) + 1 : 25;
    // Clamped before narrowing: a stored 255 means 256 rows, which would become 0 in a uint8_t.
    p.Rows = uint8_t(rows > 60 ? 60 : rows);
    uint16_t cols = LowByte(PeekWord(BiosDataSegment, BdaColumns));
    p.Cols = uint8_t(cols < 1 || cols > 160 ? 80 : cols);
    p.PageBytes = VideoPageBytes();
    p.Page = PeekByte(BiosDataSegment, BdaActivePage) & 7;
    uint32_t base = (uint32_t(VideoSegment()) << 4) + PeekWord(BiosDataSegment, BdaPageStart);
    uint32_t bytes = uint32_t(p.Rows) * p.Cols * 2;
    // A page start too near the end of memory is slid back until the whole page fits.
    if (base + bytes > PcMemorySize) base = PcMemorySize - bytes;
    p.Address = base;
    p.Mono = PeekByte(BiosDataSegment, BdaVideoMode) == 7;
    BiosCursorPos cursor = BiosPageCursor(p.Page);
    p.CursorRow = cursor.Row;
    p.CursorCol = cursor.Col;
    p.CursorShape = BiosCursorShape();
    return p;
}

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
    // Blanking is a scroll by the full height: keep becomes 0 and no row is copied.
    if (lines == 0 || lines >= height) lines = uint8_t(height);
    uint8_t* base = VideoPageBase(page);
    auto rowPtr = [&](uint32_t row) { return base + (row * cols + left) * 2; };
    auto blank = [&](uint32_t row) {
        uint8_t* p = rowPtr(row);
        for (uint32_t c = 0; c < width; c++) { p[2 * c] = ' '; p[2 * c + 1] = attr; }
    };
    uint32_t keep = height - lines;
    if (up) {
        // Top row first, since each row comes from one further down that must not be overwritten
        // yet.
        for (uint32_t i = 0; i < keep; i++) std::memmove(rowPtr(top + i), rowPtr(top + i + lines), width * 2);
        for (uint32_t i = keep; i < height; i++) blank(top + i);
    } else {
        for (uint32_t i = height; i-- > lines;) std::memmove(rowPtr(top + i), rowPtr(top + i - lines), width * 2);
        for (uint32_t i = 0; i < lines; i++) blank(top + i);
    }
}

void PcInstallDisplay(const PcDisplay& display) { Display = display; }

void PcVideoWritten() {
    if (Display.CellsWritten) Display.CellsWritten();
}

void PcRingBell() {
    if (Display.Bell) Display.Bell();
}
