// Frames in every style, frameless windows, ModeNoClear and the opening effect.
#include "windows_fixture.h"

namespace {

using WindowDrawTest = WindowsTest;

// What each style draws, in code page 437: top-left, top, top-right, left,
// right, bottom-left, bottom, bottom-right, then a divider's left end, line
// and right end.
struct FrameCase {
    // The number handed to MakeWindow as the frame style. The table covers 1 to 14; 0 and 15 have
    // checks of their own in the tests below.
    uint8_t Style;
    // Tests index this directly: 0 to 7 are the frame in the order above, 8 to 10 the divider. The
    // divider line cannot be derived from the top line: styles 6 to 12 use 0xC4 there whatever
    // their frame is made of.
    uint8_t Cells[11];
};
const FrameCase Frames[] = {
    {1, {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
    {2, {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9, 0xC3, 0xC4, 0xB4}},
    {3, {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC, 0xCC, 0xCD, 0xB9}},
    {4, {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE, 0xC6, 0xCD, 0xB5}},
    {5, {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD, 0xC7, 0xC4, 0xB6}},
    {6, {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xC4, 0xDB}},
    {7, {0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB, 0xDB, 0xC4, 0xDB}},
    {8, {0xDE, 0xDF, 0xDD, 0xDE, 0xDD, 0xDE, 0xDC, 0xDD, 0xDE, 0xC4, 0xDD}},
    {9, {0xDC, 0xDC, 0xDC, 0xDD, 0xDE, 0xDF, 0xDF, 0xDF, 0xDD, 0xC4, 0xDE}},
    {10, {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xC4, 0xB0}},
    {11, {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xC4, 0xB1}},
    {12, {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xC4, 0xB2}},
    {13, {0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA}},
    {14, {0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9}},
};

// The 4 by 6 window at row 5, column 10 covers rows 5 to 8 and columns 10 to 15, which leaves rows
// 6 to 7 and columns 11 to 14 as the interior.
TEST_F(WindowDrawTest, EveryFrameStyleDrawsItsEightCharactersInTheBorderAttribute) {
    for (const FrameCase& frame : Frames) {
        SCOPED_TRACE(int(frame.Style));
        MakeWindow(5, 10, 4, 6, 0x17, 0x1F, frame.Style, 1);
        const uint8_t* f = frame.Cells;
        // Row, column and index into Cells. The top and bottom lines are sampled at both ends,
        // columns 11 and 14, so a line drawn too short shows up.
        const int cells[][3] = {{5, 10, 0},  {5, 11, 1}, {5, 14, 1}, {5, 15, 2}, {6, 10, 3},
                                {7, 15, 4},  {8, 10, 5}, {8, 11, 6}, {8, 14, 6}, {8, 15, 7}};
        for (auto& c : cells) {
            EXPECT_EQ(Ch(c[0], c[1]), f[c[2]]) << c[0] << "," << c[1];
            EXPECT_EQ(At(c[0], c[1]), 0x1F);
        }
        EXPECT_EQ(Ch(6, 11), ' ');
        EXPECT_EQ(At(7, 14), 0x17);
        // Interior row 2 is screen row 7. The divider replaces the side cells there with its own
        // ends, so the check of (7, 15) against f[4] has to come before this call.
        WindowDivider(2);
        EXPECT_EQ(Ch(7, 10), f[8]);
        EXPECT_EQ(Ch(7, 12), f[9]);
        EXPECT_EQ(Ch(7, 15), f[10]);
        // The stack holds seven windows and the table has fourteen styles, so each window must go
        // before the next one opens.
        RemoveWindow();
    }
    MakeWindow(5, 10, 4, 6, 0x17, 0x1F, 15, 1);
    EXPECT_EQ(Text(5, 10, 6), "      ") << "a style past the table draws blanks";
    EXPECT_EQ(Text(8, 10, 6), "      ");
}

TEST_F(WindowDrawTest, FrameZeroIsAllInteriorAndNoClearKeepsTheScreen) {
    MakeWindow(5, 10, 3, 4, 0x2E, 0x1F, 0, 1);
    EXPECT_EQ(Toolkit.CurrentWindow.InnerTop, 5);
    EXPECT_EQ(Toolkit.CurrentWindow.InnerRight, 13);
    EXPECT_EQ(Toolkit.CurrentWindow.InnerHeight, 3);
    for (int r = 5; r <= 7; r++)
        for (int c = 10; c <= 13; c++) {
            EXPECT_EQ(Ch(r, c), ' ');
            EXPECT_EQ(At(r, c), 0x2E);
        }
    // The cells just above and just right of the window still hold the fixture's pattern, whose
    // attributes run from 0x40 to 0x7F and so cannot equal 0x2E.
    EXPECT_NE(At(4, 10), 0x2E);
    EXPECT_NE(At(5, 14), 0x2E);
    RemoveWindow();

    auto before = Snapshot();
    // The mode stays set for both windows that follow, as MakeWindow does not reset it.
    SetWindowModes(ModeNoClear);
    MakeWindow(5, 10, 3, 4, 0x2E, 0x1F, 0, 1);
    EXPECT_EQ(Snapshot(), before) << "a frameless window without clearing draws nothing";
    // With a frame the border is still drawn and just the clearing is left out: the interior, rows
    // 11 to 13 and columns 11 to 16, must keep the cells from the snapshot.
    MakeWindow(10, 10, 5, 8, 0x2E, 0x1F, 2, 2);
    EXPECT_EQ(Ch(10, 10), 0xDA);
    EXPECT_EQ(Ch(14, 17), 0xD9);
    for (int r = 11; r <= 13; r++)
        for (int c = 11; c <= 16; c++) {
            // A cell is two bytes, character then attribute, and a row is 80 cells: row 11, column
            // 11 is at (10 * 80 + 10) * 2 = 1620.
            int i = ((r - 1) * 80 + c - 1) * 2;
            EXPECT_EQ(Ch(r, c), before[i]);
            EXPECT_EQ(At(r, c), before[i + 1]);
        }
}

TEST_F(WindowDrawTest, TheDefaultsWindowOpensInEightSteps) {
    WindowRect steps[ExplodeStepMax];
    ASSERT_EQ(ExplodeSteps(3, 22, 16, 39, steps), 8);
    // Height grows by 2 and width by 6 a step until the full size caps them: the seventh step
    // would be 42 wide and is held at 39, and the eighth completes the height of 16.
    const WindowRect expected[] = {{9, 37, 2, 6},   {8, 34, 4, 12},  {7, 31, 6, 18},  {6, 28, 8, 24},
                                   {5, 25, 10, 30}, {4, 22, 12, 36}, {3, 22, 14, 39}, {3, 22, 16, 39}};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(steps[i].Row, expected[i].Row) << i;
        EXPECT_EQ(steps[i].Col, expected[i].Col) << i;
        EXPECT_EQ(steps[i].Height, expected[i].Height) << i;
        EXPECT_EQ(steps[i].Width, expected[i].Width) << i;
    }
    // The effect ends exactly as a directly drawn window, with one pause a step.
    MainWindow();
    // Opened without the effect over the main window, then removed, so that the second opening
    // starts from the same background and the two pictures can be compared whole.
    MakeWindow(3, 22, 16, 39, 0x17, 0x1F, 3, 2);
    auto direct = Snapshot();
    RemoveWindow();
    uint32_t delays = ConsoleDelayTotal();
    SetWindowModes(ModeExplode);
    MakeWindow(3, 22, 16, 39, 0x17, 0x1F, 3, 2);
    EXPECT_EQ(Snapshot(), direct);
    // The total keeps running, so the difference is taken: 8 steps of 18 ms make 144.
    EXPECT_EQ(ConsoleDelayTotal() - delays, 8u * 18);
}

TEST_F(WindowDrawTest, OpeningEffectDoesNotPauseUnderRetraceWaiting) {
    Start(*FindMachineProfile("cga-mode3"));
    // Without retrace waiting on this profile the test would prove nothing, so it stops here.
    ASSERT_EQ(Screen.WaitRetrace, 1);
    uint32_t delays = ConsoleDelayTotal();
    SetWindowModes(ModeExplode);
    MakeWindow(3, 22, 16, 39, 0x17, 0x1F, 3, 2);
    EXPECT_EQ(ConsoleDelayTotal(), delays);
    // Row 3 + 16 - 1 and column 22 + 39 - 1: the bottom right corner of style 3 shows that the
    // window was drawn although no pause was made.
    EXPECT_EQ(Ch(18, 60), 0xBC);
}

TEST_F(WindowDrawTest, OpeningEffectOfOddSizesEndsOnTheWindow) {
    // The steps are computed from the sizes alone, with no clipping to the screen, up to the 255 a
    // uint8_t can hold.
    const uint8_t sizes[][2] = {{1, 1}, {1, 80}, {25, 1}, {2, 2}, {25, 80}, {255, 255}, {3, 200}};
    for (auto& s : sizes) {
        WindowRect steps[ExplodeStepMax];
        uint8_t n = ExplodeSteps(1, 1, s[0], s[1], steps);
        // The last step is read at n - 1, so a count of zero has to stop the test first.
        ASSERT_GT(n, 0);
        EXPECT_EQ(steps[n - 1].Height, s[0]);
        EXPECT_EQ(steps[n - 1].Width, s[1]);
        EXPECT_EQ(steps[n - 1].Row, 1);
        EXPECT_EQ(steps[n - 1].Col, 1);
    }
    WindowRect steps[ExplodeStepMax];
    // A height of zero gives no steps at all, and then there is no last step to read.
    EXPECT_EQ(ExplodeSteps(1, 1, 0, 10, steps), 0);
}

}  // namespace
