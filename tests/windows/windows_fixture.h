// A powered-up emulated PC with the toolkit started, an error hook that
// records instead of ending the test, and readers for the cells of page 0.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/screen_cells.h"
#include "common/screen.h"
#include "platform/console/console.h"
#include "platform/heap/heap.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "tests/support/machine_profiles.h"
#include "windows/windows.h"

inline std::vector<int> RecordedErrors;
inline void RecordError(uint8_t code) { RecordedErrors.push_back(code); }

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override { Start(HostProfile); }

    // Power up on a profile; with a pattern, the screen is filled with it
    // after InitWindows, so that what windows cover and restore shows.
    void Start(const MachineProfile& profile, bool pattern = true, int16_t attr = 7) {
        PcReset(profile);
        ScreenInit();
        ConsoleInit();
        ConsoleSetFastDelay(true);
        RecordedErrors.clear();
        Toolkit = {};
        Toolkit.ErrorHook = RecordError;
        InitWindows(attr, true);
        if (pattern) FillPattern();
    }
    void FillPattern() {
        for (int i = 0; i < Screen.Rows * Screen.Cols; i++) {
            Video()[2 * i] = uint8_t('a' + i % 26);
            Video()[2 * i + 1] = uint8_t(0x40 + i % 64);
        }
    }
    static uint8_t* Video() { return cells::Video(); }
    static uint8_t Ch(int row, int col) { return cells::Ch(row, col); }
    static uint8_t At(int row, int col) { return cells::At(row, col); }
    static std::string Text(int row, int col, int count) { return cells::Text(row, col, count); }
    static uint16_t Pos(int row, int col) { return uint16_t(((row - 1) * 80 + (col - 1)) * 2); }
    // The whole of the page plus the gap up to the next page.
    static std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(Video(), Video() + 0x1000); }

    // The main window of the configuration editor.
    static void MainWindow() { MakeWindow(2, 1, 24, 80, 0x17, 0x1F, 2, 1); }
};
