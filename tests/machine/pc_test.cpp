// The emulated PC: power-up state per profile, the BIOS video services, the
// status port and the processor kinds.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/machine/bios.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/machine/registers.h"
#include "platform/machine/status_port.h"
#include "platform/machine/trace.h"
#include "platform/machine/video.h"
#include "tests/support/machine_profiles.h"
#include "tests/support/pc_log.h"

namespace {

// An unknown name fails the test without ending it: EXPECT_NE carries on, and HostProfile stands
// in so that the returned reference is valid.
const MachineProfile& Profile(const char* name) {
    const MachineProfile* p = FindMachineProfile(name);
    EXPECT_NE(p, nullptr) << name;
    return p ? *p : HostProfile;
}

// Page size comes from the BIOS data area and the column count from BiosDisplayedPage(), so call
// PcReset first and fetch the pointer again after a mode change. With 80 columns and 0x1000-byte
// pages, segment 0xB800, page 1, row 2, column 10 gives 0xB8000 + 0x1000 + 170 * 2 = 0xB9154. Byte
// [0] of the result is the character, byte [1] its attribute.
uint8_t* Cell(uint16_t segment, uint32_t page, uint32_t row, uint32_t col) {
    return PcMemory + (uint32_t(segment) << 4) + page * PeekWord(0x40, BdaPageSize) + (row * BiosDisplayedPage().Cols + col) * 2;
}

// Characters only: a wrong attribute does not show here and has to be checked through
// Cell(...)[1].
std::string RowText(uint32_t page, uint32_t row, uint32_t cols) {
    std::string s;
    for (uint32_t c = 0; c < cols; c++) s += char(Cell(VideoSegment(), page, row, c)[0]);
    return s;
}


struct PowerUpCase {
    const char* Name;
    uint8_t Mode;
    uint8_t Columns;
    uint16_t PageSize;
    uint16_t CursorShape;
    uint8_t ActivePage;
    uint8_t RowsMinusOne;  // 0: not kept by this BIOS
    uint8_t CharHeight;
    uint8_t EgaInfoBit3;
    uint8_t Pages;
};

TEST(PcPowerUp, BiosDataAreaAndVideoMemoryFollowTheProfile) {
    const PowerUpCase cases[] = {
        {"host", 3, 80, 0x1000, 0x0607, 0, 24, 16, 0, 8},
        {"mda", 7, 80, 0x1000, 0x0B0C, 0, 0, 0, 0, 1},
        {"cga-mode1", 1, 40, 0x0800, 0x0607, 0, 0, 0, 0, 8},
        {"cga-page2", 3, 80, 0x1000, 0x0607, 2, 0, 0, 0, 4},
        {"ega-color-256-43", 3, 80, 0x1B00, 0x0607, 0, 42, 8, 0, 4},
        {"ega-color-64-25", 3, 80, 0x1000, 0x0607, 0, 24, 14, 0, 4},
        {"ega-mono", 7, 80, 0x1000, 0x0B0C, 0, 24, 14, 0, 8},
        {"ega-inactive-mda", 7, 80, 0x1000, 0x0B0C, 0, 24, 14, 1, 1},
    };
    for (const PowerUpCase& c : cases) {
        SCOPED_TRACE(c.Name);
        PcReset(Profile(c.Name));
        EXPECT_EQ(PeekByte(0x40, BdaVideoMode), c.Mode);
        EXPECT_EQ(PeekWord(0x40, BdaColumns), c.Columns);
        EXPECT_EQ(PeekWord(0x40, BdaPageSize), c.PageSize);
        EXPECT_EQ(PeekWord(0x40, BdaCursorShape), c.CursorShape);
        EXPECT_EQ(PeekByte(0x40, BdaActivePage), c.ActivePage);
        // The start offset has to agree with the active page: cga-page2 gives 2 * 0x1000 = 0x2000,
        // the page 0 cases give 0.
        EXPECT_EQ(PeekWord(0x40, BdaPageStart), c.ActivePage * c.PageSize);
        EXPECT_EQ(PeekByte(0x40, BdaRowsMinusOne), c.RowsMinusOne);
        EXPECT_EQ(PeekWord(0x40, BdaCharHeight), c.CharHeight);
        EXPECT_EQ((PeekByte(0x40, BdaEgaInfo) >> 3) & 1, c.EgaInfoBit3);
        EXPECT_EQ(VideoPageCount(), c.Pages);
        EXPECT_EQ(VideoSegment(), c.Mode == 7 ? 0xB000 : 0xB800);
        // Every page of the mode is blank in 07h, and nothing past them is touched.
        uint8_t* video = PcMemory + (uint32_t(VideoSegment()) << 4);
        uint32_t bytes = uint32_t(c.Pages) * c.PageSize;
        // The cells are folded into one flag, so a bad fill gives one failure per profile rather
        // than thousands. The byte checked after the loop is the first one past the last page,
        // such as offset 4 * 0x1B00 = 0x6C00 for ega-color-256-43; it would hold a blank if the
        // fill ran too far.
        bool blank = true;
        for (uint32_t i = 0; i < bytes; i += 2) blank = blank && video[i] == ' ' && video[i + 1] == 0x07;
        EXPECT_TRUE(blank);
        EXPECT_EQ(video[bytes], 0);
        EXPECT_TRUE(CpuInterruptsEnabled());
    }
}

// The resets follow one another on the same PcMemory, so each must put its own profile's model
// byte over the one before: FF, then FD, then FC.
TEST(PcPowerUp, RomBytes) {
    PcReset(Profile("signature"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(PcMemory + 0xF800C), 8), "ZDS CORP");
    EXPECT_EQ(PeekByte(RomSegment, RomModelByte), 0xFF);
    PcReset(Profile("cga-fd"));
    EXPECT_EQ(PeekByte(RomSegment, RomSignature), 0);
    EXPECT_EQ(PeekByte(RomSegment, RomModelByte), 0xFD);
    PcReset(HostProfile);
    EXPECT_EQ(PeekByte(RomSegment, RomModelByte), 0xFC);
}

TEST(PcPowerUp, EveryProfileHasAUniqueNameAndIsFound) {
    std::vector<std::string> names;
    // The table ends at the entry whose Name is null, so a new profile has to go before that
    // entry.
    for (const MachineProfile* p = MachineProfiles; p->Name; p++) {
        for (const std::string& n : names) EXPECT_NE(n, p->Name);
        names.push_back(p->Name);
        // Compared by address: the lookup must hand back this very table entry, not merely one
        // with equal contents.
        EXPECT_EQ(FindMachineProfile(p->Name), p);
    }
    EXPECT_EQ(FindMachineProfile("no-such-machine"), nullptr);
    EXPECT_STREQ(FindMachineProfile("host")->Name, HostProfile.Name);
}

// BiosVideoCall takes AX, BX, CX and DX in that order. AH picks the service, BH the page, and DX
// holds the row in its high byte and the column in its low byte.
TEST(PcBios, CursorPositionShapeAndModeServices) {
    PcReset(HostProfile);
    BiosVideoCall(0x0200, 0x0300, 0, 0x1734);  // page 3, row 23, column 52
    // Each page has its own cursor word, so page 3 is at 3 * 2 = 6 bytes in, and page 0's word
    // must stay 0.
    EXPECT_EQ(PeekWord(0x40, BdaCursorPos + 6), 0x1734);
    EXPECT_EQ(PeekWord(0x40, BdaCursorPos), 0);
    BiosVideoCall(0x0100, 0, 0x2607);
    EXPECT_EQ(PeekWord(0x40, BdaCursorShape), 0x2607);
    Registers r = BiosVideoCall(0x0300, 0x0300);
    EXPECT_EQ(r.DX, 0x1734);
    EXPECT_EQ(r.CX, 0x2607);
    r = BiosVideoCall(0x0F00);
    // AH holds the columns, 0x50 = 80, and AL the video mode, 3.
    EXPECT_EQ(r.AX, 0x5003);
    EXPECT_EQ(HighByte(r.BX), 0);
    EXPECT_EQ(BiosCallCount(0x02), 1u);
    EXPECT_EQ(BiosCallCount(0x0F), 1u);
}

TEST(PcBios, DisplayedPageOnlyChangesToAPageTheModeHas) {
    PcReset(Profile("cga-mode3"));  // four pages
    BiosVideoCall(0x0502);
    EXPECT_EQ(BiosDisplayedPage().Page, 2);
    EXPECT_EQ(PeekWord(0x40, BdaPageStart), 0x2000);
    EXPECT_EQ(BiosDisplayedPage().Address, 0xBA000u);
    // The pages are 0 to 3, so a request for page 4 is ignored rather than clipped, and page 2
    // stays on display.
    BiosVideoCall(0x0504);
    EXPECT_EQ(BiosDisplayedPage().Page, 2);
    EXPECT_EQ(HighByte(BiosVideoCall(0x0F00).BX), 2);
}

TEST(PcBios, ScrollClipsToTheScreenAndActsOnTheDisplayedPage) {
    PcReset(HostProfile);
    // vexlor clears with the lower-right corner one beyond the 25x80 screen.
    uint8_t* page1 = Cell(0xB800, 1, 0, 0);
    // A marker at the first cell of page 1. Without clipping, the clear below would reach it:
    // column 48 of row 25 is cell 25 * 80 + 48 = 2048, which is byte 4096, the start of the next
    // page.
    page1[0] = 'X';
    BiosVideoCall(0x0600, 0x1E00, 0x0000, 0x1950);
    EXPECT_EQ(Cell(0xB800, 0, 0, 0)[1], 0x1E);
    EXPECT_EQ(Cell(0xB800, 0, 24, 79)[1], 0x1E);
    EXPECT_EQ(page1[0], 'X');
    EXPECT_EQ(page1[1], 0x07);

    // Scroll rows 2..4, columns 10..19 of the displayed page 1 up by one.
    BiosVideoCall(0x0501);
    for (uint32_t r = 0; r < 5; r++)
        for (uint32_t c = 0; c < 80; c++) Cell(0xB800, 1, r, c)[0] = char('a' + r);
    // AL = 1 line, BH = 70h for the blank line, CX = row 2, column 10, DX = row 4, column 19.
    // Within those columns row 2 takes the d of row 3, row 3 the e of row 4, and row 4 goes blank;
    // the columns on either side keep their letters.
    BiosVideoCall(0x0601, 0x7000, 0x020A, 0x0413);
    EXPECT_EQ(RowText(1, 1, 80), std::string(80, 'b'));
    EXPECT_EQ(RowText(1, 2, 80), std::string(10, 'c') + std::string(10, 'd') + std::string(60, 'c'));
    EXPECT_EQ(RowText(1, 3, 80), std::string(10, 'd') + std::string(10, 'e') + std::string(60, 'd'));
    EXPECT_EQ(RowText(1, 4, 80), std::string(10, 'e') + std::string(10, ' ') + std::string(60, 'e'));
    EXPECT_EQ(Cell(0xB800, 1, 4, 10)[1], 0x70);
    EXPECT_EQ(Cell(0xB800, 1, 4, 9)[1], 0x07);
    EXPECT_EQ(Cell(0xB800, 0, 2, 10)[1], 0x1E);  // page 0 untouched

    // A window wholly outside the screen changes nothing.
    BiosVideoCall(0x0600, 0x4F00, 0x1A00, 0x1C4F);
    // Row 24 is the row to look at: if the window's rows 26 to 28 were pulled back to the last row
    // instead of dropped, this is where attribute 4Fh would show.
    EXPECT_EQ(Cell(0xB800, 1, 24, 0)[1], 0x07);
}

TEST(PcBios, TeletypeActsOnControlsWrapsAndScrolls) {
    PcReset(HostProfile);
    Cell(0xB800, 0, 0, 0)[1] = 0x1F;
    // B lands in column 1, the backspace steps back onto it and C overwrites it, while the bell
    // writes no cell. CR and LF lead to row 1, column 0, and after x and y the cursor is at row 1,
    // column 2, or 0x0102.
    for (char ch : std::string("AB\bC\a\r\nxy")) BiosTeletype(uint8_t(ch));
    EXPECT_EQ(RowText(0, 0, 3), "AC ");
    EXPECT_EQ(Cell(0xB800, 0, 0, 0)[1], 0x1F);  // the cell keeps its attribute
    EXPECT_EQ(RowText(0, 1, 3), "xy ");
    EXPECT_EQ(PeekWord(0x40, BdaCursorPos), 0x0102);

    // At the last cell of the screen the cursor wraps and the page scrolls,
    // with a blank line in 07h at the bottom.
    BiosVideoCall(0x0200, 0, 0, 0x184F);
    // An odd attribute on the bottom row, to show that scrolling carries attributes along with
    // characters: it must turn up on row 23, while the new row 24 is in 07h.
    Cell(0xB800, 0, 24, 0)[1] = 0x4E;
    BiosTeletype('Z');
    EXPECT_EQ(Cell(0xB800, 0, 23, 79)[0], 'Z');
    EXPECT_EQ(Cell(0xB800, 0, 23, 0)[1], 0x4E);
    EXPECT_EQ(RowText(0, 24, 80), std::string(80, ' '));
    EXPECT_EQ(Cell(0xB800, 0, 24, 0)[1], 0x07);
    EXPECT_EQ(PeekWord(0x40, BdaCursorPos), 0x1800);
    EXPECT_EQ(RowText(0, 0, 3), "xy ");
}

// A caller tells that a service is absent by its registers coming back unchanged, so a stray
// answer here would make a CGA look like a newer adapter. The calls are still counted and logged,
// in call order from entry 0.
TEST(PcBios, ServicesAMachineLacksLeaveTheRegistersAsLoaded) {
    PcReset(Profile("cga-mode3"));
    Registers r = BiosVideoCall(0x1A00, 0x1234, 0x5678, 0x9ABC);
    EXPECT_EQ(r.AX, 0x1A00);
    EXPECT_EQ(r.BX, 0x1234);
    r = BiosVideoCall(0x1200, 0x0010);
    EXPECT_EQ(r.BX, 0x0010);
    r = BiosVideoCall(0x3000);
    EXPECT_EQ(r.CX, 0);
    EXPECT_EQ(r.DX, 0);
    r = BiosVideoCall(0x1500);
    EXPECT_EQ(r.ES, 0);
    EXPECT_EQ(r.DI, 0);
    EXPECT_EQ(BiosCallCount(0x1A), 1u);
    ASSERT_EQ(BiosCallLogSize(), 4u);
    EXPECT_EQ(BiosCallLogEntry(1).AH, 0x12);
    EXPECT_EQ(BiosCallLogEntry(1).BL, 0x10);
}

// The named services are the BIOS calls they stand for: each goes through
// the dispatcher once, with the registers the log shows.
TEST(PcBios, NamedServicesAreLoggedAsTheirCalls) {
    PcReset(HostProfile);
    BiosSetCursorShape(0x2607);
    BiosSetCursor(1, 3, 4);
    BiosShowPage(1);
    BiosScrollUp(2, 0x1E, 0, 0, 24, 79);
    BiosClearWindow(0x07, 0, 0, 25, 80);
    BiosReadVideoState();
    uint8_t code = 0, display = 0, memory = 0;
    BiosDisplayCombination(code);
    BiosEgaInformation(display, memory);
    BiosEnableCursorEmulation();
    BiosDisplayParametersId();
    BiosRead3270Table();
    // The columns are AH, AL and BL. BL matters for service 12h, where 10h and 34h choose the
    // function; clearing a window is the scroll service 06h with AL = 0.
    const BiosCall want[] = {{0x01, 0x00, 0x00}, {0x02, 0x00, 0x00}, {0x05, 0x01, 0x00}, {0x06, 0x02, 0x00},
                             {0x06, 0x00, 0x00}, {0x0F, 0x00, 0x00}, {0x1A, 0x00, 0x00}, {0x12, 0x00, 0x10},
                             {0x12, 0x00, 0x34}, {0x15, 0x00, 0x00}, {0x30, 0x00, 0x00}};
    ASSERT_EQ(BiosCallLogSize(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(BiosCallLogEntry(i).AH, want[i].AH);
        EXPECT_EQ(BiosCallLogEntry(i).AL, want[i].AL);
        EXPECT_EQ(BiosCallLogEntry(i).BL, want[i].BL);
    }
    EXPECT_EQ(PeekWord(0x40, BdaCursorShape), 0x2607);
    EXPECT_EQ(PeekWord(0x40, BdaCursorPos + 2), 0x0304);
    EXPECT_EQ(BiosPageCursor(1).Row, 3);
    EXPECT_EQ(BiosPageCursor(1).Col, 4);
    EXPECT_EQ(BiosDisplayedPage().Page, 1);
    EXPECT_EQ(code, 8);
    EXPECT_EQ(BiosDisplayedPage().CursorRow, 3);
    EXPECT_EQ(BiosDisplayedPage().CursorShape, 0x2607);
}

// A page can be larger than its visible cells: 43 rows of 80 take 6880 bytes of a 6912-byte page,
// and 50 rows take 8000 of 8192. Address includes the displayed page, so cga-page2 is at 0xB8000 +
// 2 * 4096 = 0xBA000.
TEST(PcBios, DisplayedPageGeometryPerProfile) {
    const struct {
        const char* Profile;
        uint8_t Rows, Cols;
        uint16_t PageBytes;
        uint8_t Page;
        uint32_t Address;
        bool Mono;
    } cases[] = {
        {"host", 25, 80, 4096, 0, 0xB8000, false},
        {"mda", 25, 80, 4096, 0, 0xB0000, true},
        {"cga-mode1", 25, 40, 2048, 0, 0xB8000, false},
        {"cga-page2", 25, 80, 4096, 2, 0xBA000, false},
        {"ega-color-256-43", 43, 80, 6912, 0, 0xB8000, false},
        {"vga-color-50", 50, 80, 8192, 0, 0xB8000, false},
        {"ega-inactive-mda", 25, 80, 4096, 0, 0xB0000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Profile);
        PcReset(Profile(c.Profile));
        DisplayedPage p = BiosDisplayedPage();
        EXPECT_EQ(p.Rows, c.Rows);
        EXPECT_EQ(p.Cols, c.Cols);
        EXPECT_EQ(p.PageBytes, c.PageBytes);
        EXPECT_EQ(p.Page, c.Page);
        EXPECT_EQ(p.Address, c.Address);
        EXPECT_EQ(p.Mono, c.Mono);
    }
}

namespace {
// The counters are outside the test because the display's lambdas capture nothing; the test sets
// them to zero itself.
int CellsWrittenCalls = 0;
int BellCalls = 0;
}  // namespace

// The machine tells the installed display of written cells and of the bell,
// and nothing when none is installed.
TEST(PcDisplay, WrittenCellsAndTheBellReachTheInstalledDisplay) {
    PcReset(HostProfile);
    CellsWrittenCalls = BellCalls = 0;
    PcInstallDisplay({[] { CellsWrittenCalls++; }, [] { BellCalls++; }});
    BiosTeletype('a');
    // At least one notice, not exactly one: how often the display is told for one character is
    // left open.
    EXPECT_GE(CellsWrittenCalls, 1);
    EXPECT_EQ(BellCalls, 0);
    BiosTeletype('\a');
    EXPECT_EQ(BellCalls, 1);
    int before = CellsWrittenCalls;
    BiosClearWindow(0x07, 0, 0, 24, 79);
    EXPECT_GT(CellsWrittenCalls, before);
    // With both entries null, the bell and PcVideoWritten must return without calling through
    // them.
    PcInstallDisplay({nullptr, nullptr});
    BiosTeletype('\a');
    PcVideoWritten();
    EXPECT_EQ(BellCalls, 1);
}

TEST(PcBios, AnswersOfTheAdapterBioses) {
    PcReset(Profile("vga-color"));
    Registers r = BiosVideoCall(0x1A00);
    EXPECT_EQ(LowByte(r.AX), 0x1A);
    EXPECT_EQ(LowByte(r.BX), 8);
    // Bit 0 of this byte set means cursor emulation is off. It is set by hand so that the 12h/34h
    // call, with AL = 0, has something to switch back on.
    PokeByte(0x40, BdaEgaInfo, uint8_t(PeekByte(0x40, BdaEgaInfo) | 1));
    EXPECT_FALSE(BiosCursorEmulation());
    r = BiosVideoCall(0x1200, 0x0034);
    EXPECT_EQ(LowByte(r.AX), 0x12);
    EXPECT_TRUE(BiosCursorEmulation());

    PcReset(Profile("ega-color-64-25"));
    r = BiosVideoCall(0x1200, 0x0010);
    EXPECT_EQ(r.BX, 0x0000);  // colour, 64 KB
    PcReset(Profile("ega-mono"));
    r = BiosVideoCall(0x1200, 0x0010);
    EXPECT_EQ(r.BX, 0x0103);  // monochrome, 256 KB
    r = BiosVideoCall(0x1200, 0x0034);
    EXPECT_EQ(LowByte(r.AX), 0x00);  // no VGA BIOS

    PcReset(Profile("f9-5140"));
    r = BiosVideoCall(0x1500);
    // The answer is a far pointer: ES:DI leads to the identifier word in emulated memory, not to a
    // value in a register.
    EXPECT_EQ(PeekWord(r.ES, r.DI), 0x5140);
    PcReset(Profile("f9-cga"));
    r = BiosVideoCall(0x1500);
    EXPECT_NE(PeekWord(r.ES, r.DI), 0x5140);

    PcReset(Profile("3270-byte6-bit2"));
    r = BiosVideoCall(0x3000);
    // CX:DX is the table's address. The cast keeps the sum a 16-bit offset, as int arithmetic
    // would widen it.
    EXPECT_EQ(PeekByte(r.CX, uint16_t(r.DX + 2)), 1);
    EXPECT_EQ(PeekByte(r.CX, uint16_t(r.DX + 6)), 4);
}

TEST(PcStatusPort, CyclesThroughDisplayHorizontalAndVerticalRetrace) {
    PcReset(Profile("cga-mode3"));
    constexpr uint32_t line = StatusActiveReads + StatusHorizontalReads;
    constexpr uint32_t frame = StatusLinesPerFrame * line + StatusVerticalReads;
    std::string pattern;
    // Two frames are read, so the join from the vertical retrace back to the first line is checked
    // as well. Each value becomes one digit: 0 for display, 1 for horizontal and 9 for vertical
    // retrace.
    for (uint32_t i = 0; i < 2 * frame; i++) pattern += char('0' + PortIn(0x3DA));
    std::string oneLine = std::string(StatusActiveReads, '0') + std::string(StatusHorizontalReads, '1');
    std::string oneFrame;
    for (uint32_t i = 0; i < StatusLinesPerFrame; i++) oneFrame += oneLine;
    oneFrame += std::string(StatusVerticalReads, '9');
    EXPECT_EQ(pattern, oneFrame + oneFrame);
    EXPECT_EQ(PortReadCount(0x3DA), 2 * frame);
    EXPECT_EQ(PortReadCount(0x3D4), 0u);
    ResetPortReadCount();
    EXPECT_EQ(PortReadCount(0x3DA), 0u);
}

TEST(PcStatusPort, ScriptComesFirstThenTheCycle) {
    PcReset(Profile("cga-mode3"));
    const uint8_t script[] = {9, 1, 1};
    PcScriptStatusPort(script, 3);
    EXPECT_EQ(PortIn(0x3DA), 9);
    EXPECT_EQ(PortIn(0x3DA), 1);
    EXPECT_EQ(PortIn(0x3DA), 1);
    EXPECT_EQ(PortIn(0x3DA), 0);  // the cycle from its start
    PcReset(Profile("cga-mode3"));
    EXPECT_EQ(PortIn(0x3DA), 0);  // a reset drops the script
}

TEST(PcStatusPort, AMonochromeAdapterHasNoColourStatusPort) {
    PcReset(Profile("mda"));
    // A port that no adapter answers reads FFh, yet the read is still counted.
    EXPECT_EQ(PortIn(0x3DA), 0xFF);
    EXPECT_EQ(PortIn(0x3BA), 0);
    EXPECT_EQ(PortReadCount(0x3DA), 1u);
}

std::vector<std::string> Events;

// Port and value are recorded for reads alone. An event that is neither a read nor InterruptsOff
// is written down as sti, so a new PcEvent kind would need its own branch.
void RecordEvent(PcEvent e, uint16_t port, uint8_t value) {
    if (e == PcEvent::PortRead) Events.push_back("in " + std::to_string(port) + "=" + std::to_string(value));
    else Events.push_back(e == PcEvent::InterruptsOff ? "cli" : "sti");
}

TEST(PcStatusPort, EventHookSeesReadsAndInterruptChangesInOrder) {
    PcReset(Profile("cga-mode3"));
    Events.clear();
    PcSetEventHook(RecordEvent);
    CpuDisableInterrupts();
    PortIn(0x3DA);
    CpuEnableInterrupts();
    // The hook comes off before the last read, which must therefore leave no entry. Port 0x3DA
    // appears as decimal 986.
    PcSetEventHook(nullptr);
    PortIn(0x3DA);
    EXPECT_EQ(Events, (std::vector<std::string>{"cli", "in 986=0", "sti"}));
}

TEST(PcCpu, FlagsAndShiftsTellTheKindsApart) {
    struct {
        const char* Name;
        uint16_t Flags0;
        uint16_t Flags7000;
        // From the 80186 on, the count is cut to five bits: 33 & 31 = 1, so 1 becomes 2. The 8086
        // shifts all 33 places and leaves 0. In the flags, bits 12 to 15 read as ones on the first
        // two kinds and as zeros on the 80286, while the 80386 keeps bits 12 to 14.
        uint16_t Shift33;
    } cases[] = {
        {"cpu-8086", 0xF002, 0xF002, 0},
        {"cpu-80186", 0xF002, 0xF002, 2},
        {"cpu-80286", 0x0002, 0x0002, 2},
        {"cpu-80386", 0x0002, 0x7002, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        PcReset(Profile(c.Name));
        EXPECT_EQ(CpuFlagsRoundTrip(0x0000), c.Flags0);
        EXPECT_EQ(CpuFlagsRoundTrip(0x7000), c.Flags7000);
        EXPECT_EQ(CpuShiftLeft(1, 33), c.Shift33);
        EXPECT_EQ(CpuShiftLeft(1, 3), 8);
        // 16 is below 32, so the five-bit cut leaves it alone and every kind shifts all bits out.
        EXPECT_EQ(CpuShiftLeft(0x8001, 16), 0);
        EXPECT_EQ(CpuFlagsRoundTrip(0xFFFF) & 0x0FFF, 0x0FD7);  // bits 3 and 5 always read 0, bit 1 always 1
    }
}

TEST(PcCpu, InterruptFlagFollowsCliStiAndPopf) {
    PcReset(HostProfile);
    EXPECT_TRUE(CpuInterruptsEnabled());
    uint16_t saved = CpuReadFlags();
    CpuDisableInterrupts();
    EXPECT_FALSE(CpuInterruptsEnabled());
    EXPECT_EQ(CpuReadFlags() & CpuInterruptFlag, 0);
    // The saved word was read with interrupts on, so writing it back turns them on again without
    // an explicit enable.
    CpuWriteFlags(saved);
    EXPECT_TRUE(CpuInterruptsEnabled());
    // The round trip really loads the flags: passing 0 clears the interrupt flag and leaves it
    // cleared, so code that probes the processor this way has to restore the flags afterwards.
    CpuFlagsRoundTrip(0);
    EXPECT_FALSE(CpuInterruptsEnabled());
    CpuEnableInterrupts();
    EXPECT_TRUE(CpuInterruptsEnabled());
}

}  // namespace
