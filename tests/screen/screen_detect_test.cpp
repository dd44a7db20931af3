// Start-up detection against every machine profile, and the processor test.
#include <gtest/gtest.h>

#include <string>

#include "common/screen.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/bios.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/machine/registers.h"
#include "tests/support/machine_profiles.h"
#include "tests/support/pc_log.h"

namespace {

// Which of the BIOS probes ran: 15h, 30h, 1Ah, and the BL of service 12h (0: not called).
struct Probes {
    // Compared exactly with the number of calls logged, so a 0 says that the detection must not
    // have made that call at all.
    uint32_t Service15, Service30, Service1A;
    // In the table this is 0x34 for displays 7 and 8, 0x10 in the other rows that call 1Ah, and 0
    // where 1Ah is not called.
    uint8_t Service12BL;
};

// A row names a machine profile and gives the state expected after ScreenInit. The rows are filled
// in by position, so the order of the fields must stay that of the table's columns.
struct DetectCase {
    const char* Name;
    uint16_t Segment;
    uint8_t Display;
    // The highest page number, not a count. A 40-column page takes half the bytes of an 80-column
    // one (2000 against 4000), and the CGA rows give 7 and 3 accordingly.
    uint8_t LastPage;
    // Checked twice, against the default and against the value in Screen. It is 1 only in rows
    // with display 2 and 80 columns.
    uint8_t WaitRetrace;
    uint8_t Rows;
    uint8_t Cols;
    // The page being shown. Row cga-page2 has 2 here, yet its output target must still be page 0.
    uint8_t Page;
    // Follows the segment: 0x0B0C in the rows at 0xB000, 0x0607 in those at 0xB800.
    uint16_t StartCursor;
    uint16_t HalfBlock;
    // 0 to 3 for 8086, 80186, 80286 and 80386, as the cpu- rows at the end of the table show.
    uint8_t Cpu;
    Probes Ran;
};

// clang-format off
const DetectCase Cases[] = {
    //  name                 seg     disp  last  wait rows cols pg  start   half    cpu  15 30 1A 12
    {"host",               0xB800, 8,    7,    0,   25,  80,  0, 0x0607, 0x0407, 3, {0, 1, 1, 0x34}},
    {"mda",                0xB000, 1,    0,    0,   25,  80,  0, 0x0B0C, 0x070C, 0, {0, 1, 1, 0x10}},
    {"mda-0607",           0xB000, 1,    0,    0,   25,  80,  0, 0x0B0C, 0x070C, 0, {0, 1, 1, 0x10}},
    {"cga-mode3",          0xB800, 2,    3,    1,   25,  80,  0, 0x0607, 0x0407, 0, {0, 1, 1, 0x10}},
    {"cga-mode1",          0xB800, 2,    7,    0,   25,  40,  0, 0x0607, 0x0407, 0, {0, 1, 1, 0x10}},
    {"cga-fd",             0xB800, 2,    3,    0,   25,  80,  0, 0x0607, 0x0407, 0, {0, 1, 1, 0x10}},
    {"cga-page2",          0xB800, 2,    3,    1,   25,  80,  2, 0x0607, 0x0407, 0, {0, 1, 1, 0x10}},
    {"ega-color-256-43",   0xB800, 4,    7,    0,   43,  80,  0, 0x0607, 0x0400, 2, {0, 1, 1, 0x10}},
    {"ega-color-256-25",   0xB800, 4,    7,    0,   25,  80,  0, 0x0607, 0x0407, 2, {0, 1, 1, 0x10}},
    {"ega-color-64-25",    0xB800, 4,    3,    0,   25,  80,  0, 0x0607, 0x0407, 2, {0, 1, 1, 0x10}},
    {"ega-mono",           0xB000, 5,    7,    0,   25,  80,  0, 0x0B0C, 0x070C, 2, {0, 1, 1, 0x10}},
    {"vga-color",          0xB800, 8,    7,    0,   25,  80,  0, 0x0607, 0x0407, 3, {0, 1, 1, 0x34}},
    {"vga-color-50",       0xB800, 8,    7,    0,   50,  80,  0, 0x0607, 0x0407, 3, {0, 1, 1, 0x34}},
    {"vga-mono",           0xB000, 7,    7,    0,   25,  80,  0, 0x0B0C, 0x070C, 3, {0, 1, 1, 0x34}},
    {"vga-ffh",            0xB800, 0xFF, 7,    0,   25,  80,  0, 0x0607, 0x0407, 3, {0, 1, 1, 0x10}},
    {"f9-5140",            0xB000, 1,    3,    0,   25,  80,  0, 0x0B0C, 0x070C, 0, {1, 0, 0, 0}},
    {"f9-cga",             0xB800, 2,    3,    1,   25,  80,  0, 0x0607, 0x0407, 0, {1, 0, 0, 0}},
    {"3270-byte2-0",       0xB800, 2,    0,    0,   25,  80,  0, 0x0607, 0x0407, 0, {0, 1, 0, 0}},
    {"3270-byte6-bit2",    0xB800, 2,    3,    0,   25,  80,  0, 0x0607, 0x0407, 0, {0, 1, 0, 0}},
    {"3270-byte6-clear",   0xB800, 2,    0,    0,   25,  80,  0, 0x0607, 0x0407, 0, {0, 1, 0, 0}},
    {"3270-byte2-ffh",     0xB800, 2,    3,    1,   25,  80,  0, 0x0607, 0x0407, 0, {0, 1, 1, 0x10}},
    {"3270-mda",           0xB000, 1,    0,    0,   25,  80,  0, 0x0B0C, 0x070C, 0, {0, 1, 0, 0}},
    {"ega-inactive-mda",   0xB000, 1,    0,    0,   25,  80,  0, 0x0B0C, 0x070C, 2, {0, 1, 1, 0x10}},
    {"signature",          0xB800, 2,    3,    1,   25,  80,  0, 0x0607, 0x0407, 0, {0, 1, 1, 0x10}},
    {"cpu-8086",           0xB800, 8,    7,    0,   25,  80,  0, 0x0607, 0x0407, 0, {0, 1, 1, 0x34}},
    {"cpu-80186",          0xB800, 8,    7,    0,   25,  80,  0, 0x0607, 0x0407, 1, {0, 1, 1, 0x34}},
    {"cpu-80286",          0xB800, 8,    7,    0,   25,  80,  0, 0x0607, 0x0407, 2, {0, 1, 1, 0x34}},
    {"cpu-80386",          0xB800, 8,    7,    0,   25,  80,  0, 0x0607, 0x0407, 3, {0, 1, 1, 0x34}},
};
// clang-format on

uint8_t Service12BL() {
    // Takes the first 12h call in the log. The main test also checks that there is at most one, so
    // the first is the whole answer.
    for (size_t i = 0; i < BiosCallLogSize(); i++)
        if (BiosCallLogEntry(i).AH == 0x12) return BiosCallLogEntry(i).BL;
    return 0;
}

// Runs the detection once per row on a freshly reset machine, then compares the screen variables,
// the processor kind and the log of BIOS calls with the row. The call counts are exact, so a probe
// added to or dropped from the detection fails here even when the result stays right.
TEST(ScreenDetect, EveryMachineProfile) {
    for (const DetectCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const MachineProfile* profile = FindMachineProfile(c.Name);
        // An assertion rather than an expectation, because the profile is dereferenced next. A
        // misspelt name ends the whole test, not just this round.
        ASSERT_NE(profile, nullptr);
        PcReset(*profile);
        // Read after the reset and before the detection, so that the comparison at the end covers
        // just what ScreenInit did.
        uint16_t flags = CpuReadFlags();
        ScreenInit();
        EXPECT_EQ(ScreenSegment, c.Segment);
        EXPECT_EQ(ActiveDisplay, c.Display);
        EXPECT_EQ(LastPage, c.LastPage);
        EXPECT_EQ(DefaultWaitRetrace, c.WaitRetrace);
        EXPECT_EQ(Screen.WaitRetrace, c.WaitRetrace);
        EXPECT_EQ(Screen.Rows, c.Rows);
        EXPECT_EQ(Screen.Cols, c.Cols);
        // Two bytes a character cell: 43 rows of 80 columns make 6880. The product is computed as
        // int, so the 8-bit fields do not overflow.
        EXPECT_EQ(Screen.PageBytes, c.Rows * c.Cols * 2);
        EXPECT_EQ(Screen.WritePos, 0);
        EXPECT_EQ(Screen.Target.Segment, c.Segment);  // page 0, whichever page is shown
        EXPECT_EQ(Screen.Target.Offset, 0);
        EXPECT_EQ(WritePage, c.Page);
        EXPECT_EQ(StartCursor, c.StartCursor);
        EXPECT_EQ(HalfBlockCursor, c.HalfBlock);
        EXPECT_EQ(CpuKind, c.Cpu);
        EXPECT_EQ(BiosCallCount(0x0F), 1u);
        EXPECT_EQ(BiosCallCount(0x15), c.Ran.Service15);
        EXPECT_EQ(BiosCallCount(0x30), c.Ran.Service30);
        EXPECT_EQ(BiosCallCount(0x1A), c.Ran.Service1A);
        EXPECT_EQ(Service12BL(), c.Ran.Service12BL);
        EXPECT_LE(BiosCallCount(0x12), 1u);
        // The processor test leaves the flags as it found them.
        EXPECT_EQ(CpuReadFlags(), flags);
        EXPECT_TRUE(CpuInterruptsEnabled());
    }
}

// The other direction of the check above: a profile added without a row in Cases would otherwise
// go untested without notice.
TEST(ScreenDetect, EveryProfileHasARowInTheTable) {
    // The list has no count; a null Name ends it.
    for (const MachineProfile* p = MachineProfiles; p->Name; p++) {
        bool found = false;
        // Compared as strings, since the two names are separate pointers and == on them would
        // compare addresses.
        for (const DetectCase& c : Cases) found = found || std::string(c.Name) == p->Name;
        EXPECT_TRUE(found) << p->Name;
    }
}

// The only changes to the machine: the VGA BIOS's cursor emulation, and bit 0
// of 0040:0087 on an EGA (set with other than 25 rows, else cleared).
TEST(ScreenDetect, ChangesToTheMachine) {
    struct {
        const char* Name;
        // Bit 0 as set before ScreenInit. Where a change is expected it is the opposite of
        // BitAfter, so code that does nothing fails.
        uint8_t BitBefore;
        uint8_t BitAfter;
    } cases[] = {
        {"ega-color-256-43", 0, 1},
        {"ega-color-256-25", 1, 0},
        {"ega-mono", 1, 0},
        {"vga-color", 1, 0},           // cursor emulation turned on
        {"ega-inactive-mda", 1, 1},    // not the active adapter: left alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        PcReset(*FindMachineProfile(c.Name));
        uint8_t info = PeekByte(BiosDataSegment, BdaEgaInfo);
        // Changes bit 0 and leaves the profile's other bits: 0x61 with BitBefore 0 becomes 0x60.
        PokeByte(BiosDataSegment, BdaEgaInfo, uint8_t((info & ~1) | c.BitBefore));
        ScreenInit();
        // Compares the whole byte, so a change to one of the other seven bits fails too.
        EXPECT_EQ(PeekByte(BiosDataSegment, BdaEgaInfo), uint8_t((info & ~1) | c.BitAfter));
    }
}

// With bit 7 set in the BIOS data byte, service 0Fh reports mode 7 as 0x87. The detection has to
// mask that bit off, or it would not recognise the monochrome mode.
TEST(ScreenDetect, ModeBitSevenIsIgnored) {
    PcReset(*FindMachineProfile("ega-mono"));
    PokeByte(BiosDataSegment, BdaEgaInfo, uint8_t(PeekByte(BiosDataSegment, BdaEgaInfo) | 0x80));
    // Makes sure that the simulated BIOS really passes the bit on; without it the test would pass
    // and prove nothing.
    ASSERT_EQ(LowByte(BiosVideoCall(0x0F00).AX), 0x87);
    ScreenInit();
    EXPECT_EQ(ScreenSegment, 0xB000);
    EXPECT_EQ(HalfBlockCursor, 0x070C);
}

TEST(ScreenDetect, EgaAt43RowsUsesTheBiosCharacterHeight) {
    PcReset(*FindMachineProfile("ega-color-256-43"));
    PokeWord(BiosDataSegment, BdaCharHeight, 14);
    ScreenInit();
    // Half of the height of 14 is 7, which goes in the high byte; the low byte is 0. The table's
    // row for this profile expects 0x0400, so a fixed value would fail here.
    EXPECT_EQ(HalfBlockCursor, 0x0700);
}

}  // namespace
