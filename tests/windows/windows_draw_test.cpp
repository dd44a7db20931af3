// Frames in every style, frameless windows, ModeNoClear and the opening effect.
#include "windows_fixture.h"

namespace {

using WindowDrawTest = WindowsTest;

TEST_F(WindowDrawTest, EveryFrameStyleDrawsItsEightCharactersInTheBorderAttribute) {
    for (uint8_t style = 1; style <= 14; style++) {
        SCOPED_TRACE(int(style));
        MakeWindow(5, 10, 4, 6, 0x17, 0x1F, style, 1);
        const uint8_t* f = FrameChars[style - 1];
        const int cells[][3] = {{5, 10, 0},  {5, 11, 1}, {5, 14, 1}, {5, 15, 2}, {6, 10, 3},
                                {7, 15, 4},  {8, 10, 5}, {8, 11, 6}, {8, 14, 6}, {8, 15, 7}};
        for (auto& c : cells) {
            EXPECT_EQ(Ch(c[0], c[1]), f[c[2]]) << c[0] << "," << c[1];
            EXPECT_EQ(At(c[0], c[1]), 0x1F);
        }
        EXPECT_EQ(Ch(6, 11), ' ');
        EXPECT_EQ(At(7, 14), 0x17);
        WindowDivider(2);
        EXPECT_EQ(Ch(7, 10), f[8]);
        EXPECT_EQ(Ch(7, 12), f[9]);
        EXPECT_EQ(Ch(7, 15), f[10]);
        RemoveWindow();
    }
    EXPECT_EQ(FrameChars[1][0], 0xDA);
    EXPECT_EQ(FrameChars[12][14], 0xFA);
    EXPECT_EQ(FrameChar(15, 1), ' ') << "a style past the table draws blanks";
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
    EXPECT_NE(At(4, 10), 0x2E);
    EXPECT_NE(At(5, 14), 0x2E);
    RemoveWindow();

    auto before = Snapshot();
    SetWindowModes(ModeNoClear);
    MakeWindow(5, 10, 3, 4, 0x2E, 0x1F, 0, 1);
    EXPECT_EQ(Snapshot(), before) << "a frameless window without clearing draws nothing";
    MakeWindow(10, 10, 5, 8, 0x2E, 0x1F, 2, 2);
    EXPECT_EQ(Ch(10, 10), 0xDA);
    EXPECT_EQ(Ch(14, 17), 0xD9);
    for (int r = 11; r <= 13; r++)
        for (int c = 11; c <= 16; c++) {
            int i = ((r - 1) * 80 + c - 1) * 2;
            EXPECT_EQ(Ch(r, c), before[i]);
            EXPECT_EQ(At(r, c), before[i + 1]);
        }
}

TEST_F(WindowDrawTest, TheDefaultsWindowOpensInEightSteps) {
    WindowRect steps[ExplodeStepMax];
    ASSERT_EQ(ExplodeSteps(3, 22, 16, 39, steps), 8);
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
    MakeWindow(3, 22, 16, 39, 0x17, 0x1F, 3, 2);
    auto direct = Snapshot();
    RemoveWindow();
    uint32_t delays = ConsoleDelayTotal();
    SetWindowModes(ModeExplode);
    MakeWindow(3, 22, 16, 39, 0x17, 0x1F, 3, 2);
    EXPECT_EQ(Snapshot(), direct);
    EXPECT_EQ(ConsoleDelayTotal() - delays, 8u * 18);
}

TEST_F(WindowDrawTest, OpeningEffectDoesNotPauseUnderRetraceWaiting) {
    Start(*FindMachineProfile("cga-mode3"));
    ASSERT_EQ(Screen.WaitRetrace, 1);
    uint32_t delays = ConsoleDelayTotal();
    SetWindowModes(ModeExplode);
    MakeWindow(3, 22, 16, 39, 0x17, 0x1F, 3, 2);
    EXPECT_EQ(ConsoleDelayTotal(), delays);
    EXPECT_EQ(Ch(18, 60), 0xBC);
}

TEST_F(WindowDrawTest, OpeningEffectOfOddSizesEndsOnTheWindow) {
    const uint8_t sizes[][2] = {{1, 1}, {1, 80}, {25, 1}, {2, 2}, {25, 80}, {255, 255}, {3, 200}};
    for (auto& s : sizes) {
        WindowRect steps[ExplodeStepMax];
        uint8_t n = ExplodeSteps(1, 1, s[0], s[1], steps);
        ASSERT_GT(n, 0);
        EXPECT_EQ(steps[n - 1].Height, s[0]);
        EXPECT_EQ(steps[n - 1].Width, s[1]);
        EXPECT_EQ(steps[n - 1].Row, 1);
        EXPECT_EQ(steps[n - 1].Col, 1);
    }
    WindowRect steps[ExplodeStepMax];
    EXPECT_EQ(ExplodeSteps(1, 1, 0, 10, steps), 0);
}

}  // namespace
