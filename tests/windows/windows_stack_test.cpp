// The window stack: start-up, modes, opening and closing, limits and errors,
// saved areas, cursors and write positions.
#include "windows_fixture.h"

namespace {

using WindowStackTest = WindowsTest;

// SetUp has already started the toolkit on a patterned screen, so this test powers up again by
// hand to have its own bytes in video memory before InitWindows runs. That is what makes the
// prepared pages distinguishable from the untouched one.
TEST_F(WindowStackTest, InitWindowsClearsBothPagesAndStartsTheScreenWindow) {
    PcReset(HostProfile);
    ScreenInit();
    ConsoleInit();
    Toolkit.ErrorHook = RecordError;
    RecordedErrors.clear();
    std::memset(Video(), 'x', 0x2100);  // pages 0 and 1, and the start of page 2
    InitWindows(0x1E, true);

    // A page is 0x1000 bytes apart from the next but holds 25 x 80 = 2000 cells, or 4000 bytes;
    // the 96 bytes left over are not checked here.
    for (uint32_t page = 0; page < 2; page++)
        for (uint32_t i = 0; i < 2000; i++) {
            ASSERT_EQ(Video()[page * 0x1000 + 2 * i], ' ') << page << ":" << i;
            ASSERT_EQ(Video()[page * 0x1000 + 2 * i + 1], 0x1E) << page << ":" << i;
        }
    EXPECT_EQ(Video()[0x2000], 'x') << "page 2 is not prepared";
    EXPECT_TRUE(RecordedErrors.empty());
    EXPECT_EQ(Toolkit.CurrentWindow.Modes, ClassScreen | ModePermanent);
    EXPECT_EQ(Toolkit.CurrentWindow.Height, 25);
    EXPECT_EQ(Toolkit.CurrentWindow.Width, 80);
    EXPECT_EQ(Toolkit.CurrentWindow.InnerBottom, 25);
    EXPECT_EQ(Toolkit.CurrentWindow.InnerRight, 80);
    EXPECT_EQ(WritePage, 0);
    EXPECT_EQ(Screen.WritePos, 0);
    EXPECT_EQ(ScreenCursorRow(), 1);
    EXPECT_EQ(ScreenCursorCol(), 1);
    EXPECT_EQ(Console.TextAttr, 0x1E);

    WindowStackState page1;
    ASSERT_TRUE(ReadPageState(1, page1));
    EXPECT_FALSE(ReadPageState(2, page1)) << "two pages prepared";
    // Segments count 16-byte paragraphs, so 0x100 of them make the 0x1000 bytes from page 0 to
    // page 1.
    EXPECT_EQ(page1.Slots[0].TargetCopy.Target.Segment, ScreenSegment + 0x100);
    EXPECT_EQ(Toolkit.WindowSlots[0].TargetCopy.Target.Segment, ScreenSegment);

    // Nothing is stacked yet, and the next window takes no modes.
    MakeWindow(5, 5, 5, 10, 0x17, 0x1F, 2, 3);
    EXPECT_EQ(Toolkit.CurrentWindow.Modes, ClassScreen);
    RemoveWindow();
    EXPECT_TRUE(RecordedErrors.empty());
    // The window made above is gone by now. This second call finds the screen window alone, which
    // cannot be removed.
    RemoveWindow();
    EXPECT_EQ(RecordedErrors, std::vector<int>{WindowErrorNoWindow});

    // 27 rows of 80 two-byte cells, 4320 bytes: two rows more than the screen has.
    EXPECT_EQ(Toolkit.VirtualScreenBytes, 27 * 80 * 2);
    for (uint16_t i = 0; i < VirtualSlotCount; i++) EXPECT_EQ(ReadVirtualSlot(i).Name, FreeVirtualName);
}

// The write position and the hardware cursor are separate: without a clear, InitWindows still sets
// the first to 0 but leaves the second at 12,34. Opening and removing a window must then bring the
// cursor back to that place, not to the home position.
TEST_F(WindowStackTest, InitWindowsWithoutClearKeepsTheScreenAndTheCursor) {
    PcReset(HostProfile);
    ScreenInit();
    ConsoleInit();
    FillPattern();
    auto before = Snapshot();
    ScreenGotoRC(12, 34);
    InitWindows(0x1E, false);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Screen.WritePos, 0);
    EXPECT_EQ(ScreenCursorRow(), 12);
    EXPECT_EQ(ScreenCursorCol(), 34);
    MainWindow();
    RemoveWindow();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ScreenCursorRow(), 12);
    EXPECT_EQ(ScreenCursorCol(), 34);
}

TEST_F(WindowStackTest, InitWindowsFollowsTheMachine) {
    struct Case {
        const char* Profile;
        uint8_t WaitRetrace;  // after InitWindows
        uint8_t Delay;        // ms a step of the opening effect, which retrace waiting skips
        uint8_t Pages;
    };
    const Case cases[] = {
        {"signature", 0, 12, 2},  // needs waiting elsewhere, but the ROM says no
        {"cga-mode3", 1, 12, 2},
        {"cpu-8086", 0, 12, 2},
        {"cpu-80286", 0, 18, 2},
        {"mda", 0, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Profile);
        const MachineProfile* p = FindMachineProfile(c.Profile);
        ASSERT_NE(p, nullptr);
        Start(*p);
        EXPECT_EQ(Screen.WaitRetrace, c.WaitRetrace);
        EXPECT_EQ(DefaultWaitRetrace, c.WaitRetrace);
        EXPECT_EQ(Console.CheckSnow, c.WaitRetrace != 0);
        WindowStackState state;
        // Pages count from 0, so the last prepared one is Pages - 1 and the number Pages itself
        // must be refused. With "mda", page 0 can be read and page 1 cannot.
        EXPECT_TRUE(ReadPageState(uint8_t(c.Pages - 1), state));
        EXPECT_FALSE(ReadPageState(c.Pages, state));
        // The defaults window opens in eight steps.
        uint32_t delays = ConsoleDelayTotal();
        SetWindowModes(ModeExplode);
        MakeWindow(3, 22, 16, 39, 0x17, 0x1F, 3, 2);
        // The delay total keeps running, so the difference belongs to this opening: 8 x 12 = 96
        // ms, or 8 x 18 = 144 ms for "cpu-80286", and 0 where retrace waiting is on.
        EXPECT_EQ(ConsoleDelayTotal() - delays, c.WaitRetrace != 0 ? 0u : 8u * c.Delay);
    }
}

TEST_F(WindowStackTest, SetWindowModesDropsConflictingBits) {
    const uint16_t cases[][2] = {
        {0x000C, 0x0008}, {0x0061, 0x0001}, {0x0060, 0x0060}, {0x8E00, 0x8E00}, {0x7000, 0x7000},
    };
    for (auto& c : cases) {
        // Of 0x000C the bit 0x0004 gives way to 0x0008, and in 0x0061 both 0x0020 and 0x0040 give
        // way to 0x0001. The pair 0x0060 stays whole when 0x0001 is not there, as do the last two
        // values, which hold no conflict.
        SetWindowModes(c[0]);
        EXPECT_EQ(Toolkit.NextModes, c[1]) << std::hex << c[0];
    }
    // Class bits never come from Toolkit.NextModes.
    SetWindowModes(0x7000 | ModeShadowRight | 0x0800);
    MakeWindow(5, 5, 5, 10, 0x17, 0x1F, 2, 3);
    EXPECT_EQ(Toolkit.CurrentWindow.Modes, ClassScreen | ModeShadowRight | 0x0800);
    EXPECT_EQ(Toolkit.NextModes, 0x7000 | ModeShadowRight | 0x0800) << "MakeWindow keeps Toolkit.NextModes";
}

TEST_F(WindowStackTest, SevenWindowsFitAndTheEighthIsRefused) {
    // Each window is named after its number, so the name 7 further down proves that the refused
    // eighth did not become the current window.
    for (uint8_t i = 1; i <= 7; i++) MakeWindow(i, i, 5, 10, 0x17, 0x1F, 2, i);
    EXPECT_TRUE(RecordedErrors.empty());
    auto before = Snapshot();
    MakeWindow(10, 10, 5, 10, 0x17, 0x1F, 2, 8);
    EXPECT_EQ(RecordedErrors, std::vector<int>{2});
    EXPECT_EQ(Toolkit.CurrentWindow.Name, 7);
    EXPECT_EQ(Snapshot(), before);
    // An inside window takes no slot, and is refused all the same.
    SetWindowModes(ModeInside);
    MakeWindow(1, 1, 3, 5, 0x17, 0x1F, 2, 9);
    EXPECT_EQ(RecordedErrors, (std::vector<int>{2, 2}));
    EXPECT_EQ(Snapshot(), before);
    for (int i = 0; i < 7; i++) RemoveWindow();
    EXPECT_EQ(RecordedErrors.size(), 2u);
    RemoveWindow();
    EXPECT_EQ(RecordedErrors, (std::vector<int>{2, 2, 5})) << "seven were stacked, no more";
}

// SetUp leaves the stack with the screen window alone, and a refused removal must leave both that
// window and the cells as they were.
TEST_F(WindowStackTest, RemovingWithNoWindowIsErrorFive) {
    auto before = Snapshot();
    RemoveWindow();
    EXPECT_EQ(RecordedErrors, std::vector<int>{5});
    EXPECT_EQ(Toolkit.CurrentWindow.Modes, ClassScreen | ModePermanent);
    EXPECT_EQ(Snapshot(), before);
}

// The count follows permanent windows opened below any ordinary one. Four windows are stacked
// here, of which the first two count; the removals then take the count from 2 to 1, leave it for
// the ordinary window, take it to 0, and hold it there.
TEST_F(WindowStackTest, PermanentWindowsAreCountedAndRestoreNothing) {
    uint32_t heap = HeapMemAvail();
    SetWindowModes(ModePermanent);
    MakeWindow(1, 1, 5, 20, 0x17, 0x1F, 2, 1);
    MakeWindow(1, 30, 5, 20, 0x17, 0x1F, 2, 2);
    EXPECT_EQ(Toolkit.PermanentCount, 2);
    EXPECT_EQ(HeapMemAvail(), heap) << "permanent windows need no heap";
    SetWindowModes(0);
    MakeWindow(10, 10, 5, 20, 0x17, 0x1F, 2, 3);
    SetWindowModes(ModePermanent);
    MakeWindow(12, 12, 5, 20, 0x17, 0x1F, 3, 4);
    EXPECT_EQ(RecordedErrors, std::vector<int>{4});
    EXPECT_EQ(Toolkit.TopSlot, 4) << "the window is made all the same";
    EXPECT_EQ(Toolkit.PermanentCount, 2);
    // 0xC9 is the double-line corner that border 3 draws, which tells this window from the ones
    // with border 2 and its single-line corner 0xDA.
    EXPECT_EQ(Ch(12, 12), 0xC9);

    RemoveWindow();  // the out-of-order one: not counted, but uncounted all the same
    EXPECT_EQ(Toolkit.PermanentCount, 1);
    EXPECT_EQ(Ch(12, 12), 0xC9) << "nothing restored";
    RemoveWindow();
    // Cell 10,10 is number 9 x 80 + 9 = 729 of the pattern, and 729 % 26 = 1, so a 'b' must come
    // back.
    EXPECT_EQ(Ch(10, 10), 'a' + (9 * 80 + 9) % 26) << "the ordinary window restores";
    RemoveWindow();
    EXPECT_EQ(Toolkit.PermanentCount, 0);
    EXPECT_EQ(Ch(1, 30), 0xDA) << "a permanent window's cells stay";
    // This removes the first permanent window while the count is already 0, because the
    // out-of-order window took one off without having added one. An unchecked decrement would
    // wrap.
    RemoveWindow();
    EXPECT_EQ(Toolkit.PermanentCount, 0) << "no wrap below zero";
    EXPECT_EQ(RecordedErrors.size(), 1u);

    // With the count at zero, permanent windows opened first are counted again.
    SetWindowModes(ModePermanent);
    MakeWindow(1, 1, 5, 20, 0x17, 0x1F, 2, 5);
    EXPECT_EQ(Toolkit.PermanentCount, 1);
    EXPECT_EQ(RecordedErrors.size(), 1u);
    RemoveWindow();
    EXPECT_EQ(Toolkit.PermanentCount, 0);
}

TEST_F(WindowStackTest, ShadowedWindowSavesAndRestoresExactlyItsCells) {
    struct Case {
        uint16_t Mode;
        int SaveLeft;
        int ShadowCol;       // first of the two shadow columns
        int BottomFrom;      // first column of the bottom strip
    };
    const Case cases[] = {{ModeShadowRight, 10, 30, 12}, {ModeShadowLeft, 8, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        Start(HostProfile);
        auto before = Snapshot();
        uint32_t heap = HeapMemAvail();
        SetWindowModes(c.Mode);
        MakeWindow(5, 10, 10, 20, 0x17, 0x1F, 2, 1);
        // The window is 20 x 10, and the shadow adds two columns and one row: 22 x 11 x 2 = 484
        // bytes, rounded up to 31 paragraphs of 16, which is 496.
        EXPECT_EQ(heap - HeapMemAvail(), 496u) << "22 x 11 cells saved, in whole paragraphs";
        for (int r = 6; r <= 14; r++)
            for (int k = 0; k < 2; k++) {
                EXPECT_EQ(Ch(r, c.ShadowCol + k), ' ');
                EXPECT_EQ(At(r, c.ShadowCol + k), 0);
            }
        for (int col = c.BottomFrom; col < c.BottomFrom + 20; col++) EXPECT_EQ(At(15, col), 0) << col;
        // The pattern's attributes run from 0x40 to 0x7F, so an attribute of 0 can come from a
        // shadow but not from the background.
        EXPECT_NE(At(5, c.ShadowCol), 0) << "the shadow starts one row down";
        EXPECT_NE(At(15, c.BottomFrom + 20), 0);
        EXPECT_NE(At(15, c.BottomFrom - 1), 0);
        // Marks on every cell of rows 4 to 16, columns SaveLeft - 1 to
        // SaveLeft + 22: the removal gives back the 22 x 11 cells from row 5
        // and column SaveLeft, and no other.
        for (int r = 4; r <= 16; r++)
            for (int col = c.SaveLeft - 1; col <= c.SaveLeft + 22; col++) Video()[Pos(r, col)] = '#';
        RemoveWindow();
        for (int r = 4; r <= 16; r++)
            for (int col = c.SaveLeft - 1; col <= c.SaveLeft + 22; col++) {
                bool saved = r >= 5 && r <= 15 && col >= c.SaveLeft && col < c.SaveLeft + 22;
                EXPECT_EQ(Ch(r, col), saved ? before[Pos(r, col)] : '#') << r << "," << col;
                if (saved) {
                    EXPECT_EQ(At(r, col), before[Pos(r, col) + 1]) << r << "," << col;
                }
                // Puts the pattern's character back over the mark, so that the snapshot compared
                // after the loop differs from the first one if anything else on the page changed.
                // Attributes were not marked and need no such repair.
                Video()[Pos(r, col)] = before[Pos(r, col)];
            }
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(HeapMemAvail(), heap) << "the saved area goes back to the heap";
    }
}

TEST_F(WindowStackTest, WindowsPastTheScreenEdgeAreClippedAndRestored) {
    // Sentinels in the gap after page 0 and at the start of page 1.
    std::memset(Video() + 4000, 0x5A, 96 + 200);
    auto before = Snapshot();
    auto page1 = std::vector<uint8_t>(Video() + 0x1000, Video() + 0x1100);
    SetWindowModes(ModeShadowRight);
    // Unclipped, this window would reach row 29 and column 89, with its shadow beyond that. Rows
    // past 25 would land in the gap and in page 1, where the sentinels lie.
    MakeWindow(20, 70, 10, 20, 0x17, 0x1F, 2, 1);
    EXPECT_EQ(Ch(20, 70), 0xDA);
    EXPECT_EQ(Ch(21, 70), 0xB3);
    EXPECT_EQ(Ch(20, 80), 0xC4) << "the top line runs to the screen's edge";
    EXPECT_EQ(Ch(21, 1), before[20 * 160]) << "nothing wraps into the next row";
    TitleWindow(TitleTop, TitleRight, 0x17, " A long title that reaches past ");
    WindowWrite(5, 1, "text");
    SetWindowModes(ModeShadowLeft);
    // A left shadow takes the two columns before the window, here columns -1 and 0, so the side
    // strip falls off the screen and the bottom strip loses its first two cells.
    MakeWindow(1, 1, 5, 10, 0x17, 0x1F, 2, 2);
    EXPECT_EQ(Ch(1, 1), 0xDA);
    EXPECT_EQ(At(6, 1), 0) << "the bottom strip starts at the screen's edge";
    RemoveWindow();
    RemoveWindow();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(std::vector<uint8_t>(Video() + 0x1000, Video() + 0x1100), page1);
}

TEST_F(WindowStackTest, OpeningPutsTheCursorAtTheInteriorStartInTheInitialShape) {
    const uint16_t initial = Toolkit.InitialShape;
    MainWindow();
    EXPECT_EQ(ScreenCursorRow(), 3);
    EXPECT_EQ(ScreenCursorCol(), 2);
    EXPECT_EQ(ScreenGetCursorShape(), initial);
    EXPECT_EQ(Screen.WritePos, Pos(3, 2));
    EXPECT_EQ(Console.TextWindow.Left, 2);
    EXPECT_EQ(Console.TextWindow.Top, 3);
    EXPECT_EQ(Console.TextWindow.Right, 79);
    EXPECT_EQ(Console.TextWindow.Bottom, 24);
    EXPECT_EQ(Console.TextAttr, 0x17);
    // The cursor is hidden by a flag added to the shape, not by another shape, and it is still
    // moved to the new interior's first cell.
    SetWindowModes(ModeNoCursor);
    MakeWindow(3, 22, 16, 39, 0x70, 0x7F, 3, 2);
    EXPECT_EQ(ScreenGetCursorShape(), initial | CursorHidden);
    EXPECT_EQ(ScreenCursorRow(), 4);
    EXPECT_EQ(ScreenCursorCol(), 23);
}

TEST_F(WindowStackTest, RemovingAWindowGivesBackCursorShapeWritePosAndConsoleWindow) {
    MainWindow();
    // The program moves the cursor and changes its shape by other means.
    ScreenGotoRC(10, 30);
    ScreenCursorShape(0x0007);
    ScreenSetPos(7, 9);
    SetWindowModes(ModeNoCursor | ModeExplode);
    MakeWindow(3, 22, 16, 39, 0x70, 0x7F, 3, 2);
    // Moves the cursor and the write position inside the upper window, so the values checked after
    // the removal must come from what was saved when it opened.
    WindowGotoRC(5, 5);
    WindowWrite(1, 1, "moves the write position");
    RemoveWindow();
    EXPECT_EQ(Toolkit.CurrentWindow.Name, 1);
    EXPECT_EQ(ScreenCursorRow(), 10);
    EXPECT_EQ(ScreenCursorCol(), 30);
    // Window positions count from 1 at the interior's first cell, here 3,2: row 10 - 3 + 1 = 8 and
    // column 30 - 2 + 1 = 29. The move was made with ScreenGotoRC, so the toolkit had to pick it
    // up from the screen.
    EXPECT_EQ(Toolkit.CurrentWindow.CursorRow, 8);
    EXPECT_EQ(Toolkit.CurrentWindow.CursorCol, 29);
    EXPECT_EQ(ScreenGetCursorShape(), 0x0007);
    EXPECT_EQ(Screen.WritePos, Pos(7, 9));
    EXPECT_EQ(Console.TextWindow.Left, 2);
    EXPECT_EQ(Console.TextWindow.Bottom, 24);
    EXPECT_EQ(Console.TextAttr, 0x17);
}

TEST_F(WindowStackTest, WindowGotoRCPlacesTheCursorInTheInterior) {
    MainWindow();
    WindowGotoRC(5, 10);
    // The interior starts at 3,2, so 5,10 becomes row 3 + 5 - 1 = 7 and column 2 + 10 - 1 = 11.
    EXPECT_EQ(ScreenCursorRow(), 7);
    EXPECT_EQ(ScreenCursorCol(), 11);
    EXPECT_EQ(WindowCursorRow(), 5);
    EXPECT_EQ(WindowCursorCol(), 10);
    // Clearing also homes the cursor and the write position to the interior's first cell.
    ClearWindow();
    EXPECT_EQ(ScreenCursorRow(), 3);
    EXPECT_EQ(Screen.WritePos, Pos(3, 2));
    EXPECT_EQ(Ch(3, 2), ' ');
    EXPECT_EQ(At(3, 2), 0x17);
    EXPECT_EQ(Ch(2, 1), 0xDA) << "the frame stays";
}

TEST_F(WindowStackTest, HeapShortageMakesNoWindow) {
    // Leave less than the main window's 3840 bytes in the largest block.
    HeapAlloc(HeapMaxAvail() - 3000);
    auto before = Snapshot();
    MainWindow();
    EXPECT_EQ(RecordedErrors, std::vector<int>{1});
    EXPECT_EQ(Toolkit.CurrentWindow.Modes, ClassScreen | ModePermanent);
    EXPECT_EQ(Snapshot(), before);
    RemoveWindow();
    EXPECT_EQ(RecordedErrors, (std::vector<int>{1, 5})) << "nothing was stacked";
    // Permanent and inside windows need none.
    SetWindowModes(ModeInside);
    // The same size that was just refused for want of heap, and the error list must stay at two
    // entries.
    MakeWindow(2, 1, 24, 80, 0x17, 0x1F, 2, 1);
    EXPECT_EQ(RecordedErrors.size(), 2u);
}

TEST_F(WindowStackTest, InsideWindowSitsInTheInteriorAndLeavesItsCells) {
    MainWindow();
    ScreenSetPos(10, 10);
    uint32_t heap = HeapMemAvail();
    SetWindowModes(ModeInside);
    MakeWindow(2, 3, 4, 10, 0x70, 0x70, 2, 9);
    EXPECT_EQ(Toolkit.CurrentWindow.Name, 1) << "keeps the name of its window";
    // Its position is relative to the interior at 3,2: row 3 + 2 - 1 = 4 and column 2 + 3 - 1 = 4.
    EXPECT_EQ(Toolkit.CurrentWindow.Top, 4);
    EXPECT_EQ(Toolkit.CurrentWindow.Left, 4);
    EXPECT_EQ(Ch(4, 4), 0xDA);
    EXPECT_EQ(HeapMemAvail(), heap);
    RemoveWindow();
    EXPECT_TRUE(RecordedErrors.empty());
    EXPECT_EQ(Toolkit.CurrentWindow.Top, 2);
    EXPECT_EQ(Ch(4, 4), 0xDA) << "its cells stay";
    // The write position set before the inside window opened comes back, although that window has
    // no slot of its own.
    EXPECT_EQ(Screen.WritePos, Pos(10, 10));
    // It took no slot: the main window is the only one stacked.
    RemoveWindow();
    RemoveWindow();
    EXPECT_EQ(RecordedErrors, std::vector<int>{WindowErrorNoWindow});
}

}  // namespace
