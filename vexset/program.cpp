// The editor's start-up and main sequence, its main screen, loading and
// saving the settings, and the small console operations its parts share.
#include "common/screen.h"
#include "common/settings.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/pc.h"
#include "vexset/vexset.h"
#include "windows/windows.h"

DayLimits DayLimitTable[MaxAreas + 1];
uint8_t ReceivedFlagTable[MaxAreas + 1];
FarPtr MaxMessagesTable = {0, 0};

namespace {

// The contributions panel: three lines at column 4 (ending before column 55;
// the third exactly 39 characters) and three at column 55 (ending within the
// interior).
constexpr std::string_view ContributionLeft[3] = {
    "If you find Vexlor of value then please",
    "consider a donation to the author.  You",
    "can reach the project as shown at right",
};
constexpr std::string_view ContributionRight[3] = {
    "The Vexlor project",
    "See the README file",
    "for contact details",
};

uint16_t MaxMessagesOffset(uint8_t area) { return uint16_t(MaxMessagesTable.Offset + (area - 1) * 2); }

}  // namespace

int16_t GetMaxMessages(uint8_t area) {
    return int16_t(PeekWord(MaxMessagesTable.Segment, MaxMessagesOffset(area)));
}

void SetMaxMessages(uint8_t area, int16_t value) {
    PokeWord(MaxMessagesTable.Segment, MaxMessagesOffset(area), uint16_t(value));
}

void StartVexset() {
    ScreenInit();
    ConsoleInit();
    ErrorHook = WindowError;
    InitFieldEditor();
}

namespace {
void TellBoardInUse(std::string_view line) {
    ClearScreen();
    DosWriteLineStdout(line);
}
}  // namespace

void RunVexset() {
    DrawMainScreen();
    // One writer of VEXLOR11.CFG at a time: another vexset, vexconv or a run.
    DosTakeBoardLock(TellBoardInUse);
    LoadAreaList();
    LoadSettings();
    BrowseAreas();
    SaveSettings();
    RemoveWindow();
    ClearScreen();
    ScreenCursorMode(0);
}

void DrawMainScreen() {
    InitWindows(7, true);
    ScreenAttr(1, 1, 1, 80, 0x70);
    ScreenWrite(1, 2, -1, MainTitle);
    MakeWindow(2, 1, 24, 80, 0x17, 0x1F, 2, 1);
    TitleWindow(TitleTop, TitleRight, 0x17, MainWindowTitle);
    ShowKeyLine(AreasKeyLine, KeyLineRow);
    WindowWrite(2, 2, "Area #   -- ");
    WindowWrite(4, 2, "Public     : ");
    WindowWrite(5, 2, "Private    : ");
    WindowWrite(4, 38, "Max. msgs. : ");
    WindowWrite(5, 38, "Recv. prv. : ");
    WindowDivider(17);
    WindowWriteCentered(17, " Contributions ");
    for (uint8_t i = 0; i < 3; ++i) WindowWrite(uint8_t(19 + i), 4, ContributionLeft[i]);
    for (uint8_t i = 0; i < 3; ++i) WindowWrite(uint8_t(19 + i), 55, ContributionRight[i]);
}

void LoadSettings() {
    RecordFile file;
    bool opened = RecordOpenRead(file, SettingsFileName, AreaSettingsSize) == DosOk;

    MaxMessagesTable = HeapAlloc(uint32_t(AreaCount) * 2);
    if (IsNullPtr(MaxMessagesTable)) RunTimeError(DosHeapOverflow, "settings tables");

    if (!opened) {
        AskDefaults();
        return;
    }
    uint32_t records = 0;
    DosCheck(RecordFileSize(file, records), SettingsFileName);
    if (records != AreaCount) {
        // Not read; the file is written anew at the end.
        DosCheck(RecordClose(file), SettingsFileName);
        AskDefaults();
        return;
    }
    uint8_t bytes[MaxAreas * AreaSettingsSize];
    DosCheck(RecordRead(file, bytes, AreaCount, nullptr), SettingsFileName);
    for (uint8_t n = 1; n <= AreaCount; ++n) {
        AreaSettings s = DecodeAreaSettings(bytes + (n - 1) * AreaSettingsSize);
        DayLimitTable[n] = {s.PublicDays, s.PrivateDays};
        ReceivedFlagTable[n] = s.DeleteReceivedPrivate;
        SetMaxMessages(n, s.MaxMessages);
    }
    DosCheck(RecordClose(file), SettingsFileName);
}

void SaveSettings() {
    uint8_t bytes[MaxAreas * AreaSettingsSize];
    for (uint8_t n = 1; n <= AreaCount; ++n) {
        AreaSettings s{DayLimitTable[n].PublicDays, DayLimitTable[n].PrivateDays, ReceivedFlagTable[n],
                       GetMaxMessages(n)};
        EncodeAreaSettings(s, bytes + (n - 1) * AreaSettingsSize);
    }
    // Written beside the old file and put in its place only when complete,
    // so that a failure on the way leaves the old settings whole.
    RecordFile file;
    DosCheck(SettingsCreate(file), SettingsTempName);
    DosCheck(RecordWrite(file, bytes, AreaCount), SettingsTempName);
    DosCheck(SettingsCommit(file), SettingsFileName);
}

void ShowKeyLine(std::string_view text, uint8_t row) {
    WindowClearRow(row);
    WindowWrite(row, 2, text.substr(0, 80));
}

void ClearScreen() {
    // Scroll up with AL = 0 blanks the whole window, from row 0, column 0 to
    // row 24, column 79 (always 25 x 80), in light grey on black; then the
    // cursor goes to page 0, row 0, column 0.
    BiosVideoCall(0x0600, 0x0700, 0x0000, 0x184F);
    BiosVideoCall(0x0200);
}

uint8_t ReadKeyNoEcho() { return DosReadKeyNoEcho(); }

uint8_t ReadAnswerKey() {
    uint8_t key = ReadKeyNoEcho();
    if (key == 0) ReadKeyNoEcho();
    return key;
}

void FatalMessage(std::string_view text, uint8_t exitCode) {
    ClearScreen();
    // DOS standard output: on the terminal it is written where ClearScreen
    // left the cursor, the top row; redirected, it goes to the file. (The
    // console unit's own output would land inside the main window's text
    // window and never reach a redirected file.)
    DosWriteLineStdout(text.substr(0, 255));
    DosExit(exitCode);
}

std::string NumberToText(int32_t value) { return std::to_string(value); }

int32_t TextToNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    if (i == text.size()) return 0;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + (text[i] - '0');
        if (value > int64_t(INT32_MAX) + 1) return 0;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return 0;
    return int32_t(value);
}
