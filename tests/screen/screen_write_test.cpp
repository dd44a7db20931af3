// Text writers, the write position and the cursor operations.
#include <gtest/gtest.h>

#include <string>

#include "common/screen.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "tests/support/pc_log.h"
#include "platform/heap/heap.h"

namespace {

// Checks the text writers and cursor calls by reading the machine's memory directly instead of
// going through the screen functions. Before each test SetUp resets the machine and then calls
// ScreenInit, so the tests do not depend on each other. The helpers take rows and columns from 1
// and treat a cell as two bytes, the character and then its attribute. They use Screen as it
// stands when called, so a test that points it at another target changes what they read.
class ScreenWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        PcReset(HostProfile);
        ScreenInit();
    }
    // With 80 columns, row 3 column 5 is cell 2 * 80 + 4 = 164, so byte 328 of the target. Nothing
    // checks the range: the caller must name a cell that exists.
    static uint8_t* CellAt(int row, int col) {
        return PcPointer(Screen.Target) + ((row - 1) * Screen.Cols + (col - 1)) * 2;
    }
    static std::string Text(int row, int col, int count) {
        std::string s;
        for (int i = 0; i < count; i++) s += char(CellAt(row, col)[2 * i]);
        return s;
    }
    // The same sum as CellAt, but as an offset from the start of the target, which is the form
    // WritePos has.
    static uint16_t Pos(int row, int col) { return uint16_t(((row - 1) * Screen.Cols + (col - 1)) * 2); }
};

TEST_F(ScreenWriteTest, WritesCellsAndMovesTheWritePositionPastThem) {
    ScreenWrite(3, 5, 0x1E, "Hello");
    EXPECT_EQ(Text(3, 4, 7), " Hello ");
    EXPECT_EQ(CellAt(3, 5)[1], 0x1E);
    EXPECT_EQ(CellAt(3, 9)[1], 0x1E);
    EXPECT_EQ(CellAt(3, 10)[1], 0x07);
    // The text takes columns 5 to 9, so the position is that of column 10: (160 + 9) * 2 = 338.
    EXPECT_EQ(Screen.WritePos, Pos(3, 10));
}

TEST_F(ScreenWriteTest, NegativeAttributeWritesCharactersOnly) {
    // The fill uses an attribute other than the 07h of a fresh screen, so a writer that touched
    // the attribute byte would show.
    ScreenFill(1, 1, 1, 10, 0x4F, 'x');
    ScreenWrite(1, 2, -1, "abc");
    EXPECT_EQ(Text(1, 1, 5), "xabcx");
    for (int c = 1; c <= 5; c++) EXPECT_EQ(CellAt(1, c)[1], 0x4F);
    ScreenWriteChars(1, 6, -1, 2, "pq");
    EXPECT_EQ(Text(1, 6, 3), "pqx");
    EXPECT_EQ(CellAt(1, 6)[1], 0x4F);
}

TEST_F(ScreenWriteTest, EmptyTextWritesNothingAndSetsThePosition) {
    ScreenWrite(4, 7, 0x70, "");
    EXPECT_EQ(Screen.WritePos, Pos(4, 7));
    EXPECT_EQ(CellAt(4, 7)[1], 0x07);
    ScreenWriteChars(5, 2, 0x70, 0, "abc");
    EXPECT_EQ(Screen.WritePos, Pos(5, 2));
    EXPECT_EQ(CellAt(5, 2)[0], ' ');
    ScreenWriteCentered(6, 1, 80, 0x70, "");
    // No characters in 80 columns leave 40 blanks on the left, so the position is column 41.
    EXPECT_EQ(Screen.WritePos, Pos(6, 41));
}

TEST_F(ScreenWriteTest, TextRunsOnIntoTheNextRow) {
    ScreenWrite(1, 79, 0x0F, "ABCD");
    EXPECT_EQ(Text(1, 79, 2), "AB");
    // Cells follow each other without a gap between rows: A and B take cells 79 and 80, C and D
    // the first two cells of row 2.
    EXPECT_EQ(Text(2, 1, 3), "CD ");
    EXPECT_EQ(CellAt(2, 2)[1], 0x0F);
    EXPECT_EQ(Screen.WritePos, Pos(2, 3));
}

// The start is Left + (width - length) / 2, rounded down. For "abc" in columns 1 to 10 that is 1 +
// 7 / 2 = 4, which leaves three blanks to the left and four to the right.
TEST_F(ScreenWriteTest, CentredTextLeavesAnOddBlankToTheRight) {
    struct {
        uint8_t Left, Right;
        std::string Text;
        int Start;
    } cases[] = {
        {1, 80, "0123456789", 36},
        {1, 10, "abc", 4},
        {1, 10, "abcd", 4},
        {21, 60, "Program halted.", 33},
        {200, 250, "x", 225},  // the sum of the columns does not overflow 8 bits
        {5, 5, "z", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // All cases write to row 2, so each needs a fresh screen: "z" expects a blank in column 4,
        // where "abcd" began.
        PcReset(HostProfile);
        ScreenInit();
        Screen.Cols = 255;  // wide enough for every case
        ScreenWriteCentered(2, c.Left, c.Right, 0x70, c.Text);
        EXPECT_EQ(Text(2, c.Start, int(c.Text.size())), c.Text);
        EXPECT_EQ(CellAt(2, c.Start - 1)[0], ' ');
        EXPECT_EQ(Screen.WritePos, Pos(2, c.Start + int(c.Text.size())));
    }
}

TEST_F(ScreenWriteTest, WriteAtPosContinuesWhereTheLastWriteEnded) {
    ScreenSetPos(2, 1);
    EXPECT_EQ(Screen.WritePos, 160);
    ScreenWriteAtPos(0x1F, "first");
    ScreenWriteAtPos(-1, "second");
    EXPECT_EQ(Text(2, 1, 12), "firstsecond ");
    EXPECT_EQ(CellAt(2, 5)[1], 0x1F);
    EXPECT_EQ(CellAt(2, 6)[1], 0x07);
    EXPECT_EQ(Screen.WritePos, Pos(2, 12));
}

TEST_F(ScreenWriteTest, ATextIsAShortStringOfAtMost255Characters) {
    ScreenWrite(1, 1, 0x07, std::string(300, 'L'));
    // 255 cells of two bytes give 510; the other 45 characters are dropped.
    EXPECT_EQ(Screen.WritePos, 510);
    EXPECT_EQ(CellAt(4, 15)[0], 'L');  // cell 255
    EXPECT_EQ(CellAt(4, 16)[0], ' ');
}

TEST_F(ScreenWriteTest, AMemoryBufferTargetOfAnotherSize) {
    FarPtr buffer = HeapAlloc(10 * 20 * 2);
    ScreenTarget saved = Screen;
    Screen = {10, 20, 400, 0, 0, buffer};
    ScreenWrite(2, 19, 0x30, "wxyz");
    uint8_t* p = PcPointer(buffer);
    // In 20 columns, row 2 column 19 is cell 20 + 18 = 38. The w and x end that row, y and z are
    // cells 40 and 41, and the position is left at cell 42.
    EXPECT_EQ(p[(20 + 18) * 2], 'w');
    EXPECT_EQ(p[(20 + 18) * 2 + 1], 0x30);
    EXPECT_EQ(p[(40 + 1) * 2], 'z');
    EXPECT_EQ(Screen.WritePos, (40 + 2) * 2);
    // This must come before the last check, because CellAt reads through Screen and would
    // otherwise look in the buffer.
    Screen = saved;
    EXPECT_EQ(CellAt(2, 19)[0], ' ');  // the real screen is untouched
}

// Offsets wrap within the target's segment, as they do on the processor:
// a write running past FFFFh lands at the segment's start, never beyond.
TEST_F(ScreenWriteTest, WritesPastTheSegmentEndWrapWithinIt) {
    Screen.Target = {0xFFF0, 0xF000};
    Screen.WritePos = 0x0008;
    // The first cell is at FFF0h + 8 = FFF8h. Four cells fill the segment up to FFFFh, so the
    // fifth character, e, lands at offset 0 and the tenth, j, at 000Ah.
    ScreenWriteAtPos(0x21, "abcdefghij");
    EXPECT_EQ(PeekByte(0xF000, 0xFFF8), 'a');
    EXPECT_EQ(PeekByte(0xF000, 0xFFFE), 'd');
    EXPECT_EQ(PeekByte(0xF000, 0xFFFF), 0x21);
    EXPECT_EQ(PeekByte(0xF000, 0x0000), 'e');
    EXPECT_EQ(PeekByte(0xF000, 0x000A), 'j');
    // An offset that did not wrap would put the e here: F0000h + 10000h = 100000h.
    EXPECT_EQ(PcMemory[0x100000], 0);
}

TEST_F(ScreenWriteTest, CursorGoesThroughTheBiosOnTheWritePage) {
    ScreenWrite(1, 1, 7, "x");
    uint16_t pos = Screen.WritePos;
    WritePage = 1;
    ScreenGotoRC(23, 1);
    // The BIOS counts rows and columns from 0, with the row in the high byte: row 23 is 16h and
    // column 1 is 00h. Each page has its own word, so page 1 is two bytes in and page 0 stays at
    // 0.
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPos + 2), 0x1600);
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPos), 0x0000);
    EXPECT_EQ(ScreenCursorRow(), 23);
    EXPECT_EQ(ScreenCursorCol(), 1);
    EXPECT_EQ(BiosCallCount(0x02), 1u);
    EXPECT_EQ(Screen.WritePos, pos);
    // The writers never move the hardware cursor.
    ScreenWrite(10, 10, 7, "text");
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPos + 2), 0x1600);
}

TEST_F(ScreenWriteTest, CursorModeHidesAndShowsKeepingTheScanLines) {
    ScreenCursorShape(0x0507);
    EXPECT_EQ(ScreenGetCursorShape(), 0x0507);
    ScreenCursorMode(CursorHidden);
    // Hiding adds bit 13 to the shape: 0507h becomes 2507h, with start and end lines as they were.
    EXPECT_EQ(ScreenGetCursorShape(), 0x2507);
    ScreenCursorMode(0);
    EXPECT_EQ(ScreenGetCursorShape(), 0x0507);
    ScreenCursorMode(0x9FFF);  // bits other than 13 and 14 have no effect
    EXPECT_EQ(ScreenGetCursorShape(), 0x0507);
    ScreenCursorMode(0x6000);
    EXPECT_EQ(ScreenGetCursorShape(), 0x6507);
    // One call sets the shape and four set the mode; reading the shape back adds none to this
    // count.
    EXPECT_EQ(BiosCallCount(0x01), 5u);
    EXPECT_EQ(Screen.WritePos, 0);
}

}  // namespace
