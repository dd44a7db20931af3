// The standard error routine: its texts, its window, and the program's end.
#include "windows_fixture.h"

namespace {

using WindowErrorTest = WindowsTest;

// The first line of the error window for each code, as it stands in the
// window's 40 cells: the text and the blanks before it.
TEST_F(WindowErrorTest, EveryCodeShowsItsText) {
    struct TextCase {
        // An int, so that the trace prints a number; it is cast to uint8_t for the call.
        int Code;
        const char* Text;
        // Half of the cells left over, rounded down: "Too many Windows!" has 17 characters, and
        // (40 - 17) / 2 gives 11 blanks before it and 12 after.
        int Before;
    };
    // Codes 9, 0 and 200 have no text of their own and get the general one with the number put in.
    const TextCase texts[] = {
        {1, "Not enough Heap space!", 9},     {2, "Too many Windows!", 11},
        {3, "Too many Virtual Windows!", 7},  {4, "Perm window out of order!", 7},
        {5, "No window to remove!", 10},      {6, "Hidden window not found!", 8},
        {7, "Virtual screen not found!", 7},  {8, "Video page not available!", 7},
        {10, "A Submenu could not fit!", 8},  {9, "Window error 9!", 12},
        {0, "Window error 0!", 12},           {200, "Window error 200!", 11},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.Code);
        ShowWindowError(uint8_t(c.Code));
        std::string text = c.Text;
        // All 40 cells are compared, because the cases follow each other without a removal and the
        // rest of a longer text would otherwise go unnoticed.
        EXPECT_EQ(Text(12, 21, 40),
                  std::string(size_t(c.Before), ' ') + text + std::string(40 - size_t(c.Before) - text.size(), ' '));
        // Code 1 puts the heap figures on this row, which the heap shortage test checks.
        if (c.Code != 1) {
            EXPECT_EQ(Text(13, 21, 40), std::string(40, ' '));
        }
        EXPECT_EQ(Text(14, 21, 40), std::string(12, ' ') + "Program halted." + std::string(13, ' '));
    }
}

// The error window, checked in-process: everything WindowError does before
// the program ends.
TEST_F(WindowErrorTest, TheErrorWindowStandsInTheMiddleOverTheWindowsBelow) {
    for (uint8_t i = 1; i <= 7; i++) MakeWindow(i, uint8_t(i * 3), 15, 40, 0x17, 0x1F, 2, i);
    MakeWindow(1, 1, 5, 5, 0x17, 0x1F, 2, 8);
    // The seven windows fill the stack, so the eighth is refused with code 2. The recording hook
    // lets the test go on from there.
    ASSERT_EQ(RecordedErrors, std::vector<int>{2});
    // Changes the cursor shape, so that the last check shows ShowWindowError setting StartCursor
    // itself.
    ScreenCursorShape(0x2000);
    auto before = Snapshot();
    ShowWindowError(2);

    // The stack is given up without restoring anything: seven windows were stacked, none is now,
    // and their cells are still on the screen. A floor of 8 means that no hidden window holds a
    // slot.
    EXPECT_EQ(Toolkit.TopSlot, 0);
    EXPECT_EQ(Toolkit.HiddenFloor, 8);
    // Five rows by 42 columns, centred on 25 by 80: (25 - 5) / 2 + 1 = 11 and (80 - 42) / 2 + 1 =
    // 20. The interior is rows 12 to 14, columns 21 to 60.
    const int frame[][3] = {{11, 20, 0xC9}, {11, 61, 0xBB}, {15, 20, 0xC8}, {15, 61, 0xBC},
                            {12, 20, 0xBA}, {14, 61, 0xBA}, {11, 40, 0xCD}, {15, 21, 0xCD}};
    for (auto& f : frame) {
        EXPECT_EQ(Ch(f[0], f[1]), f[2]) << f[0] << "," << f[1];
        EXPECT_EQ(At(f[0], f[1]), 0xF0);
    }
    EXPECT_EQ(Text(12, 21, 40), std::string(11, ' ') + "Too many Windows!" + std::string(12, ' '));
    EXPECT_EQ(Text(13, 21, 40), std::string(40, ' '));
    EXPECT_EQ(Text(14, 21, 40), std::string(12, ' ') + "Program halted." + std::string(13, ' '));
    for (int c = 21; c <= 60; c++) EXPECT_EQ(At(13, c), 0x70);
    for (int r = 1; r <= 25; r++)
        for (int c = 1; c <= 80; c++) {
            // Skips the error window itself; every other cell, character and attribute, must be as
            // it was before the call.
            if (r >= 11 && r <= 15 && c >= 20 && c <= 61) continue;
            int i = ((r - 1) * 80 + c - 1) * 2;
            ASSERT_EQ(Video()[i], before[i]) << r << "," << c;
            ASSERT_EQ(Video()[i + 1], before[i + 1]) << r << "," << c;
        }
    EXPECT_EQ(ScreenGetCursorShape(), StartCursor);
    EXPECT_EQ(RecordedErrors.size(), 1u) << "the error window itself raises nothing";
}

TEST_F(WindowErrorTest, OnFortyThreeRowsTheErrorWindowIsAtRowsTwentyToTwentyFour) {
    Start(*FindMachineProfile("ega-color-256-43"));
    // The window's rows depend on this: (43 - 5) / 2 + 1 = 20, so it ends at row 24.
    ASSERT_EQ(Screen.Rows, 43);
    MainWindow();
    ShowWindowError(5);
    EXPECT_EQ(Ch(20, 20), 0xC9);
    EXPECT_EQ(Ch(24, 61), 0xBC);
    // The text has 20 characters and so 10 blanks before it, which puts it at column 21 + 10 = 31.
    EXPECT_EQ(Text(21, 31, 20), "No window to remove!");
    EXPECT_EQ(Text(23, 33, 15), "Program halted.");
}

TEST_F(WindowErrorTest, HeapShortageShowsTheFreeAndLargestBlock) {
    // Started step by step instead of through Start, since the heap must be sized before
    // InitWindows takes its blocks from it.
    PcReset(HostProfile);
    ScreenInit();
    ConsoleInit();
    RecordedErrors.clear();
    Toolkit.ErrorHook = RecordError;
    // What InitWindows takes: a state for each of the two pages and a record for each of the three
    // virtual slots. The 2000 bytes added below are what the test has to work with.
    uint32_t own = 2 * uint32_t(sizeof(WindowStackState)) + 3 * uint32_t(sizeof(WindowRecord));
    HeapSetSize(own + 2000);
    InitWindows(7, true);
    ASSERT_TRUE(RecordedErrors.empty());
    // Free space in two pieces, so that the two sizes differ.
    FarPtr first = HeapAlloc(300);
    HeapAlloc(100);
    HeapFree(first, 300);
    // The block of 100 still in use keeps the freed piece apart from the rest of the heap.
    ASSERT_NE(HeapMemAvail(), HeapMaxAvail());
    MainWindow();
    // The main window has to save 24 * 80 * 2 = 3840 bytes, more than the largest piece, so it
    // fails with code 1.
    ASSERT_EQ(RecordedErrors, std::vector<int>{1});
    ShowWindowError(1);
    // 1984 bytes left beside the toolkit's own blocks (taken in 16-byte
    // paragraphs), less 304 and 112, the first given back: 1872 free, 1568
    // of them in one piece.
    EXPECT_EQ(Text(13, 21, 40), std::string(11, ' ') + "Mem=1872/Max=1568" + std::string(12, ' '));
    EXPECT_EQ(Text(12, 30, 22), "Not enough Heap space!");
}

TEST_F(WindowErrorTest, ErrorOneWhileStartingStillShowsOnTheScreen) {
    PcReset(HostProfile);
    ScreenInit();
    RecordedErrors.clear();
    Toolkit.ErrorHook = RecordError;
    // Too small for the page states and for the virtual slots. With the recording hook InitWindows
    // goes on after the first failure, so code 1 comes twice and both pointers stay null.
    HeapSetSize(64);
    InitWindows(7, true);
    EXPECT_EQ(RecordedErrors, (std::vector<int>{1, 1}));
    EXPECT_TRUE(IsNullPtr(Toolkit.PageStates));
    EXPECT_TRUE(IsNullPtr(Toolkit.VirtualSlots));
    ShowWindowError(1);
    // The corner is there although the toolkit has no heap blocks, so the error window must not
    // depend on them.
    EXPECT_EQ(Ch(11, 20), 0xC9);
}

using WindowErrorDeathTest = WindowErrorTest;

TEST_F(WindowErrorDeathTest, EveryErrorEndsTheProgramWithExitCodeZero) {
    // The block runs in a child process, so the hook set in it does not reach the other tests. The
    // eighth window raises code 2, and the test passes if WindowError ends that process with exit
    // code 0.
    EXPECT_EXIT(
        {
            Toolkit.ErrorHook = WindowError;
            for (uint8_t i = 1; i <= 8; i++) MakeWindow(i, i, 5, 10, 0x17, 0x1F, 2, i);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            Toolkit.ErrorHook = WindowError;
            RemoveWindow();
        },
        ::testing::ExitedWithCode(0), "");
    // Taking nearly all of the largest block leaves too little for the main window's 3840 bytes,
    // which leads to code 1.
    EXPECT_EXIT(
        {
            Toolkit.ErrorHook = WindowError;
            HeapAlloc(HeapMaxAvail() - 100);
            MainWindow();
        },
        ::testing::ExitedWithCode(0), "");
}

// Hidden windows take slots from the top down, 7 to 1, so the eighth raises code 2 with no slot
// left. The error window has to manage in that state, with ModeHidden still set.
TEST_F(WindowErrorDeathTest, SevenHiddenWindowsStillLeaveRoomForTheErrorWindow) {
    EXPECT_EXIT(
        {
            Toolkit.ErrorHook = WindowError;
            SetWindowModes(ModeHidden);
            for (uint8_t i = 1; i <= 8; i++) MakeWindow(1, 1, 3, 3, 0x17, 0x1F, 2, i);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
