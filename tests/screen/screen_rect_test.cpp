// Rectangles, save and restore, and display pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/screen.h"
#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/machine/video.h"
#include "tests/support/machine_profiles.h"
#include "tests/support/pc_log.h"

namespace {

// Runs the rectangle, save, restore and page operations on an emulated 80x25 colour screen and
// checks the video memory byte by byte. SetUp resets the machine, runs ScreenInit and fills the
// screen with a pattern, then keeps a copy in Before. A test calls one operation, checks the cells
// inside its rectangle, and lets ExpectOutsideUnchanged compare the rest with that copy. A test
// that goes on from a changed screen has to renew the copy first. The page tests reset to another
// profile and run ScreenInit again, because the detected values belong to the machine that was
// reset.
class ScreenRectTest : public ::testing::Test {
protected:
    void SetUp() override {
        PcReset(HostProfile);
        ScreenInit();
        // A recognisable screen: every cell differs.
        for (int i = 0; i < 2000; i++) {
            Video()[2 * i] = uint8_t('A' + i % 26);
            Video()[2 * i + 1] = uint8_t(i % 128);
        }
        std::memcpy(Before, Video(), sizeof Before);
    }
    static uint8_t* Video() { return PcMemory + 0xB8000; }
    // Rows and columns count from 1. Cell (3, 5) lies at (2 * 80 + 4) * 2 = 328; byte 0 is the
    // character and byte 1 the attribute.
    static uint8_t* CellAt(int row, int col) { return Video() + ((row - 1) * 80 + (col - 1)) * 2; }
    // The same offset as a number, which is the form Screen.WritePos uses: bytes from the start of
    // the page.
    static uint16_t Pos(int row, int col) { return uint16_t(((row - 1) * 80 + (col - 1)) * 2); }
    // Cells outside rows top..top+h-1, columns left..left+w-1 are as they were.
    void ExpectOutsideUnchanged(int top, int left, int h, int w) {
        for (int r = 1; r <= 25; r++)
            for (int c = 1; c <= 80; c++) {
                // With a height or width of 0 no cell is skipped, so a call with four zeros
                // compares the whole screen.
                if (r >= top && r < top + h && c >= left && c < left + w) continue;
                int i = ((r - 1) * 80 + (c - 1)) * 2;
                ASSERT_EQ(Video()[i], Before[i]) << r << "," << c;
                ASSERT_EQ(Video()[i + 1], Before[i + 1]) << r << "," << c;
            }
    }
    uint8_t Before[4000];
};

TEST_F(ScreenRectTest, FillWritesTheRectangleAndEndsAfterItsLastRow) {
    ScreenFill(3, 5, 4, 10, 0x1E, '#');
    for (int r = 3; r <= 6; r++)
        for (int c = 5; c <= 14; c++) {
            EXPECT_EQ(CellAt(r, c)[0], '#');
            EXPECT_EQ(CellAt(r, c)[1], 0x1E);
        }
    ExpectOutsideUnchanged(3, 5, 4, 10);
    // The position stays on the last row, just past its right edge: (5 * 80 + 14) * 2 = 828.
    EXPECT_EQ(Screen.WritePos, Pos(6, 15));
}

TEST_F(ScreenRectTest, FillWithNegativeAttributeKeepsTheAttributes) {
    ScreenSetPos(10, 70);
    // The rectangle starts at the write position, and 11 columns from column 70 end exactly at
    // column 80.
    ScreenFillAtPos(2, 11, -1, '.');
    for (int r = 10; r <= 11; r++)
        for (int c = 70; c <= 80; c++) {
            EXPECT_EQ(CellAt(r, c)[0], '.');
            EXPECT_EQ(CellAt(r, c)[1], Before[((r - 1) * 80 + c - 1) * 2 + 1]);
        }
    ExpectOutsideUnchanged(10, 70, 2, 11);
    // Past column 80 the offset runs on into the next row, so the end of row 11 is the same
    // position as (12, 1).
    EXPECT_EQ(Screen.WritePos, Pos(12, 1));
}

TEST_F(ScreenRectTest, EmptyRectanglesWriteNothing) {
    struct {
        uint8_t Height, Width;
    } cases[] = {{0, 5}, {5, 0}, {0, 0}};
    for (const auto& c : cases) {
        // A value that none of the calls would produce, to show that the position is set even when
        // nothing is drawn.
        Screen.WritePos = 1234;
        ScreenFill(4, 9, c.Height, c.Width, 0x70, '*');
        EXPECT_EQ(Screen.WritePos, Pos(4, 9));
        Screen.WritePos = 1234;
        ScreenAttr(5, 3, c.Height, c.Width, 0x70);
        EXPECT_EQ(Screen.WritePos, Pos(5, 3));
        // Takes no row or column, so it has to leave the position where ScreenAttr put it.
        ScreenFillAtPos(c.Height, c.Width, 0x70, '*');
        EXPECT_EQ(Screen.WritePos, Pos(5, 3));
        uint8_t buffer[4] = {1, 2, 3, 4};
        // A save that stored anything would replace the 1 in the first byte with a character from
        // the screen.
        ScreenSave(1, 1, c.Height, c.Width, buffer);
        ScreenRestore(1, 1, c.Height, c.Width, buffer);
        EXPECT_EQ(buffer[0], 1);
    }
    ExpectOutsideUnchanged(0, 0, 0, 0);
}

TEST_F(ScreenRectTest, AttrChangesOnlyAttributes) {
    ScreenAttr(1, 1, 1, 80, 0x70);
    for (int c = 1; c <= 80; c++) {
        EXPECT_EQ(CellAt(1, c)[1], 0x70);
        EXPECT_EQ(CellAt(1, c)[0], Before[(c - 1) * 2]);
    }
    ExpectOutsideUnchanged(1, 1, 1, 80);
    EXPECT_EQ(Screen.WritePos, Pos(2, 1));

    // Below zero it does nothing at all, the write position included.
    std::memcpy(Before, Video(), sizeof Before);
    // The offset of another cell than (2, 2), so setting the position before testing the attribute
    // would show up.
    Screen.WritePos = 42;
    ScreenAttr(2, 2, 3, 3, -1);
    EXPECT_EQ(Screen.WritePos, 42);
    ExpectOutsideUnchanged(0, 0, 0, 0);
}

TEST_F(ScreenRectTest, SaveThenRestoreLeavesTheScreenAsItWas) {
    std::vector<uint8_t> buffer(5 * 7 * 2);
    Screen.WritePos = 300;
    ScreenSave(8, 75, 5, 6, buffer.data());
    EXPECT_EQ(buffer[0], CellAt(8, 75)[0]);
    EXPECT_EQ(buffer[1], CellAt(8, 75)[1]);
    EXPECT_EQ(buffer[6 * 2], CellAt(9, 75)[0]);  // rows packed, no gap
    // Overwrites the saved area, so that the final comparison can succeed only if the restore put
    // each cell back.
    ScreenFill(8, 75, 5, 6, 0x4F, ' ');
    ScreenSetPos(1, 1);
    // An offset outside the rectangle, which shows that the restore does not use or move the write
    // position.
    Screen.WritePos = 300;
    ScreenRestore(8, 75, 5, 6, buffer.data());
    ExpectOutsideUnchanged(0, 0, 0, 0);
    EXPECT_EQ(Screen.WritePos, 300);
}

TEST_F(ScreenRectTest, PagesAboveTheLastAreIgnored) {
    PcReset(*FindMachineProfile("cga-mode3"));
    ScreenInit();
    ASSERT_EQ(LastPage, 3);
    Screen.WritePos = 10;
    ScreenSelectPage(3);
    EXPECT_EQ(WritePage, 3);
    // A page here is 4096 bytes, or 100h paragraphs, so page 3 starts at segment BB00h.
    EXPECT_EQ(Screen.Target.Segment, 0xB800 + 3 * 0x100);
    EXPECT_EQ(Screen.WritePos, 10);
    ScreenWrite(1, 1, 0x1F, "p3");
    EXPECT_EQ(PcMemory[0xB8000 + 3 * 0x1000], 'p');
    ScreenSelectPage(4);
    EXPECT_EQ(WritePage, 3);
    EXPECT_EQ(Screen.Target.Segment, 0xB800 + 3 * 0x100);

    ScreenShowPage(2);
    EXPECT_EQ(BiosDisplayedPage().Page, 2);
    ScreenShowPage(4);
    EXPECT_EQ(BiosDisplayedPage().Page, 2);
    // One call for two requests: the page above the last is refused before the BIOS is asked, and
    // ScreenSelectPage does not call service 05h.
    EXPECT_EQ(BiosCallCount(0x05), 1u);

    // The cursor operations follow the write page.
    ScreenGotoRC(5, 6);
    // The BIOS keeps one cursor word per page, so page 3 is 6 bytes in. Row and column are stored
    // from 0, row in the high byte: (5, 6) becomes 0x0405.
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPos + 6), 0x0405);
    ScreenSelectPage(0);
    EXPECT_EQ(Screen.Target.Segment, 0xB800);
    // Page 0 has its own cursor, which the move on page 3 did not touch.
    EXPECT_EQ(ScreenCursorRow(), 1);
}

TEST_F(ScreenRectTest, SelectPageUsesTheBiosPageSize) {
    PcReset(*FindMachineProfile("cga-mode1"));  // 40x25: 2 KB pages
    ScreenInit();
    ASSERT_EQ(LastPage, 7);
    ScreenSelectPage(7);
    // 2048 bytes are 80h paragraphs, so page 7 starts at BB80h. A fixed 4 KB page would give
    // BF00h.
    EXPECT_EQ(Screen.Target.Segment, 0xB800 + 7 * 0x80);
    PcReset(*FindMachineProfile("mda"));
    ScreenInit();
    // The MDA has page 0 alone, so this request is ignored.
    ScreenSelectPage(1);
    EXPECT_EQ(WritePage, 0);
    EXPECT_EQ(Screen.Target.Segment, 0xB000);
}

}  // namespace
