// The editor started on an emulated PC in a fresh folder: keys come from
// the queue (then an ended standard input, which reads as Esc), tones are
// recorded, delays not waited, toolkit errors recorded instead of ending
// the test, and standard output caught.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/screen_cells.h"
#include "common/screen.h"
#include "common/settings.h"
#include "platform/console/console.h"
#include "platform/dos/dos_output.h"
#include "platform/host/host.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/tempdir.h"
#include "vexset/vexset.h"
#include "windows/windows.h"

inline std::string CaughtStdout;
inline std::vector<int> ToolkitErrors;

// Keys as the console gives them: a key without a character code is 0 and
// its scan code.
inline std::string Ext(uint8_t scan) { return std::string(1, '\0') + char(scan); }
inline const std::string Up = Ext(72), Down = Ext(80), Left = Ext(75), Right = Ext(77), Home = Ext(71),
                         End = Ext(79), PgUp = Ext(73), PgDn = Ext(81), Ins = Ext(82), Del = Ext(83),
                         CtrlLeft = Ext(115), CtrlRight = Ext(116), F1 = Ext(59);
inline const std::string Enter = "\r", Esc = "\x1b", Bksp = "\b", CtrlBksp = "\x7f";

struct VexsetTest : TempDirTest {
    void SetUp() override {
        TempDirTest::SetUp();
        // Nothing may wait for a real key, whatever the test runs under.
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, 0);
            close(null);
        }
        CaptureStdout(CaughtStdout);
        DosSetStdoutConsole(false);
        Start(HostProfile);
    }

    static void Start(const MachineProfile& profile) {
        PcReset(profile);
        ConsoleResetInput();
        ConsoleToneLog().clear();
        ConsoleSetFastDelay(true);
        Editor = {};
        Toolkit = {};
        StartVexset();
        ToolkitErrors.clear();
        Toolkit.ErrorHook = [](uint8_t code) { ToolkitErrors.push_back(code); };
    }

    static void Keys(const std::string& keys) { ConsoleQueueKeys(keys); }
    // RejectBeep sounds 1600 Hz twice.
    static int Beeps() {
        int n = 0;
        for (uint16_t hz : ConsoleToneLog()) n += hz == 1600;
        return n / 2;
    }

    // "MSGINFO.SYS" with one 101-byte record per name.
    static void WriteAreas(const std::vector<std::string>& names) {
        std::string bytes;
        for (const std::string& name : names) {
            std::string rec(AreaInfoSize, '\0');
            rec[0] = 'x';  // bytes the editor does not use
            rec[3] = char(name.size());
            rec.replace(4, name.size(), name);
            bytes += rec;
        }
        WriteFile(AreaFileName, bytes);
    }
    static std::string SettingsBytes(const std::vector<AreaSettings>& areas) {
        std::string bytes;
        for (const AreaSettings& a : areas) {
            uint8_t rec[AreaSettingsSize];
            EncodeAreaSettings(a, rec);
            bytes.append(reinterpret_cast<char*>(rec), AreaSettingsSize);
        }
        return bytes;
    }
    static void WriteSettings(const std::vector<AreaSettings>& areas) {
        WriteFile(SettingsFileName, SettingsBytes(areas));
    }
    static std::vector<AreaSettings> ReadSettings() {
        std::string bytes = ReadFile(SettingsFileName);
        std::vector<AreaSettings> areas;
        for (size_t i = 0; i + AreaSettingsSize <= bytes.size(); i += AreaSettingsSize)
            areas.push_back(DecodeAreaSettings(reinterpret_cast<const uint8_t*>(bytes.data() + i)));
        return areas;
    }

    // The toolkit started and the main window open: its interior begins at
    // screen row 3, column 2.
    static void OpenMainWindow() {
        InitWindows(7, true);
        MakeWindow(2, 1, 24, 80, 0x17, 0x1F, 2, 1);
    }

    // The main sequence up to the browser, as RunVexset starts it.
    static void OpenEditor() {
        DrawMainScreen();
        LoadAreaList();
        LoadSettings();
    }

    // Screen cells of page 0.
    static uint8_t* Video() { return cells::Video(); }
    static uint8_t Ch(int row, int col) { return cells::Ch(row, col); }
    static uint8_t At(int row, int col) { return cells::At(row, col); }
    static std::string Text(int row, int col, int count) { return cells::Text(row, col, count); }
    static bool CursorIsHidden() { return (ScreenGetCursorShape() & CursorHidden) != 0; }
    static int CursorRow() { return ScreenCursorRow(); }
    static int CursorCol() { return ScreenCursorCol(); }
};

inline bool operator==(const AreaSettings& a, const AreaSettings& b) {
    return a.PublicDays == b.PublicDays && a.PrivateDays == b.PrivateDays &&
           a.DeleteReceivedPrivate == b.DeleteReceivedPrivate && a.MaxMessages == b.MaxMessages;
}
inline std::ostream& operator<<(std::ostream& os, const AreaSettings& a) {
    return os << "{" << a.PublicDays << ", " << a.PrivateDays << ", " << int(a.DeleteReceivedPrivate) << ", "
              << a.MaxMessages << "}";
}
