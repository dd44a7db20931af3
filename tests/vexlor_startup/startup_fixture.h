// An emulated PC with a fresh current folder, a fixed date and standard
// output caught, for driving the deletion program's steps in-process.
#pragma once

#include <cstring>
#include <vector>

#include "common/screen.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/dos_output.h"
#include "platform/dos/dos_records.h"
#include "platform/host/host.h"
#include "tests/support/screen_cells.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/tempdir.h"
#include "vexlor/vexlor.h"

// Puts the emulated PC and the deletion program's global state back to a known start before each
// test, so steps can be called directly and their effects checked. SetUp closes leftover records,
// clears Deletion, redirects output into this shared string, and installs the date and an empty
// command line. SetDate and SetCommandLine then replace those two for a single test.
inline std::string Stdout;

struct VexlorTest : TempDirTest {
    DosDate Date{1990, 3, 15, 4};

    void SetUp() override {
        TempDirTest::SetUp();
        // These handles live in Deletion, so they must be closed before the reset below loses
        // them.
        if (RecordIsOpen(Deletion.IndexFile)) RecordClose(Deletion.IndexFile);
        if (RecordIsOpen(Deletion.WorkFile)) RecordClose(Deletion.WorkFile);
        Deletion = {};
        CaptureStdout(Stdout);
        PcReset(HostProfile);
        ScreenInit();
        DosSetStdoutConsole(false);
        DosSetDateForTests(&Date);
        SetCommandLine({});
    }
    void TearDown() override {
        // The pointer refers to the Date member, so it is withdrawn before the fixture is
        // destroyed.
        DosSetDateForTests(nullptr);
        TempDirTest::TearDown();
    }

    void SetDate(DosDate date) {
        Date = date;
        DosSetDateForTests(&Date);
    }

    static void SetCommandLine(std::vector<std::string> params) {
        // Static because argv points into these strings after the call returns; the next call
        // replaces both.
        static std::vector<std::string> storage;
        static std::vector<char*> argv;
        storage = std::move(params);
        storage.insert(storage.begin(), "vexlor");
        argv.clear();
        // Pointers are taken only after the insert, which may move the strings.
        for (std::string& s : storage) argv.push_back(s.data());
        DosSetCommandLine(int(argv.size()), argv.data());
    }

    static std::string Settings(std::initializer_list<AreaSettings> areas) {
        std::string bytes;
        for (const AreaSettings& a : areas) {
            uint8_t rec[AreaSettingsSize];
            EncodeAreaSettings(a, rec);
            bytes.append(reinterpret_cast<char*>(rec), AreaSettingsSize);
        }
        return bytes;
    }

    // Screen row (1-based) as characters, and the attribute of one cell.
    static std::string Row(int row, int width = 80) { return cells::ColourRow(row, width); }
    static uint8_t Attr(int row, int col) { return cells::ColourAttr(row, col); }
    static bool CursorHidden() { return (ScreenGetCursorShape() & 0x2000) != 0; }
};
