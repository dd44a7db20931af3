// The editor's start-up and main sequence, its main screen, loading and
// saving the settings, and clearing the screen.
#include "common/screen.h"
#include "common/settings.h"
#include "platform/console/console.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_hints.h"
#include "platform/dos/dos_output.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_replace.h"
#include "platform/host/host.h"
#include "platform/sharing/board_sharing.h"
#include "platform/heap/heap.h"
#include "platform/machine/memory.h"
#include "platform/dos/dos_names.h"
#include "platform/terminal/input.h"
#include "platform/terminal/mirror.h"
#include "vexset/vexset.h"
#include "windows/windows.h"

EditorState Editor;

namespace {

// The contributions panel: three lines at column 4 (ending before column 55;
// the third exactly 39 characters) and three at column 55 (ending within the
// interior). The project has no address to send anything to, so none is
// promised.
constexpr std::string_view ContributionLeft[3] = {
    "If you find Vexlor of value then please",
    "consider a donation to the author.  You",
    "can pass it on to every sysop you know.",
};
constexpr std::string_view ContributionRight[3] = {
    "The Vexlor developers",
    "Free software under the",
    "MIT licence (LICENSE)",
};

}  // namespace

void StartVexset() {
    ScreenInit();
    ConsoleInit();
    Toolkit.ErrorHook = WindowError;
    InitFieldEditor();
}

namespace {
// The line goes to standard error as well: on the screen only where that
// does not show it, so that it stands once.
void TellBoardInUse(std::string_view line) {
    ClearScreen();
    if (DosStdoutIsConsole() && !DosScreenShowsMessages()) DosWriteLineStdout(line);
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

void RequireScreenTerminal() {
    // Keys typed on a terminal that shows nothing would edit, and save,
    // settings blind.
    if (TerminalKeysFromTerminal() && !TerminalActive())
        DosExitWithMessage(NoScreenExit,
                           "vexset: this terminal cannot place its cursor (see TERM); vexset needs a "
                           "full-screen terminal such as xterm or the Linux console. No file was touched.");
}

namespace {

bool IsMissing(uint16_t code) { return code == DosFileNotFound || code == DosPathNotFound; }

// Reads the whole open file (byte records) into `content`.
uint16_t ReadContent(RecordFile& file, int64_t size, std::string& content) {
    content.assign(size_t(size), '\0');
    uint32_t got = 0;
    uint16_t code = RecordRead(file, content.data(), uint32_t(size), &got);
    content.resize(got);
    return code;
}

}  // namespace

void LoadSettings() {
    Editor.LoadedSettings = LoadedSettingsFile{};
    // Read as bytes, so that the file is known whole: the save compares it
    // with what is on the disk then, and may keep it as the backup.
    RecordFile file;
    uint16_t openCode = RecordOpenRead(file, SettingsFileName, 1);
    if (openCode == DosOk) {
        Editor.LoadedSettings.State = SettingsFileState::Loaded;
        DosCheck(RecordIdentity(file, Editor.LoadedSettings.Identity), SettingsFileName);
        if (Editor.LoadedSettings.Identity.Size <= int64_t(HeldSettingsMax)) {
            DosCheck(ReadContent(file, Editor.LoadedSettings.Identity.Size, Editor.LoadedSettings.Content),
                     SettingsFileName);
            Editor.LoadedSettings.ContentHeld = true;
        }
        DosCheck(RecordClose(file), SettingsFileName);
    } else if (!IsMissing(openCode)) {
        // A link of another user's to someone else's file is refused before
        // anything is asked or written: its bytes would end up in the backup.
        if (DosRefusedLink()) DosRefusedLinkError(SettingsFileName);
        Editor.LoadedSettings.State = SettingsFileState::Unreadable;
    }

    Editor.MaxMessagesBlock = HeapAlloc(uint32_t(Editor.AreaCount) * 2);
    if (IsNullPtr(Editor.MaxMessagesBlock)) RunTimeError(DosHeapOverflow, "settings tables");

    uint64_t records = uint64_t(Editor.LoadedSettings.Content.size()) / AreaSettingsSize;
    if (Editor.LoadedSettings.State != SettingsFileState::Loaded || records != Editor.AreaCount ||
        !Editor.LoadedSettings.ContentHeld) {
        // Not read; the file is written anew at the end, and what stands
        // there now is kept as the backup then.
        Editor.LoadedSettings.ReplacedByDefaults = Editor.LoadedSettings.State != SettingsFileState::Absent;
        AskDefaults();
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(Editor.LoadedSettings.Content.data());
    for (uint8_t n = 1; n <= Editor.AreaCount; ++n) {
        AreaSettings s = DecodeAreaSettings(bytes + (n - 1) * AreaSettingsSize);
        Editor.DayLimitTable[n] = {s.PublicDays, s.PrivateDays};
        Editor.ReceivedFlagTable[n] = s.DeleteReceivedPrivate;
        SetMaxMessages(n, s.MaxMessages);
    }
}

uint16_t CheckSettingsFile(bool backup, bool& changed, std::string_view& failed) {
    changed = false;
    failed = SettingsFileName;
    RecordFile file;
    uint16_t code = RecordOpenRead(file, SettingsFileName, 1);
    // Gone (or still missing): nothing of another writer's is overwritten.
    if (IsMissing(code)) return DosOk;
    if (code != DosOk) return code;
    FileIdentity now;
    code = RecordIdentity(file, now);
    // Made since the load, or another file or other bytes since. A file
    // that could not be read then cannot be compared: the backup keeps it.
    if (code == DosOk && Editor.LoadedSettings.State == SettingsFileState::Absent) changed = true;
    if (code == DosOk && Editor.LoadedSettings.State == SettingsFileState::Loaded &&
        !SameFileUnchanged(now, Editor.LoadedSettings.Identity))
        changed = true;
    // The bytes as they stand now: rewritten with its time of change put
    // back, a file shows its change only there.
    if (code == DosOk && !changed && Editor.LoadedSettings.ContentHeld) {
        std::string current;
        code = ReadContent(file, now.Size, current);
        if (code == DosOk && current != Editor.LoadedSettings.Content) changed = true;
    }
    if (code != DosOk || changed || !backup) {
        RecordClose(file);
        return code;
    }
    // The file loaded, kept as the backup: from the bytes held, or copied
    // as it stands (a file too large to hold, compared by its identity).
    failed = SettingsBackupName;
    RecordFile copy;
    code = RecordCreate(copy, SettingsBackupName, 1);
    // The backup holds the settings file's bytes: it is no more open than that file.
    if (code == DosOk) code = RecordTakeOwnershipOf(copy, file);
    if (code == DosOk && Editor.LoadedSettings.ContentHeld) {
        code = RecordWrite(copy, Editor.LoadedSettings.Content.data(), uint32_t(Editor.LoadedSettings.Content.size()));
    } else if (code == DosOk) {
        std::string chunk(65536, '\0');
        for (;;) {
            uint32_t got = 0;
            code = RecordRead(file, chunk.data(), uint32_t(chunk.size()), &got);
            if (code != DosOk) {
                failed = SettingsFileName;
                break;
            }
            if (got == 0) break;
            code = RecordWrite(copy, chunk.data(), got);
            if (code != DosOk) break;
        }
    }
    RecordClose(file);
    if (RecordIsOpen(copy)) {
        uint16_t finish = SettingsFinish(copy);
        if (code == DosOk) code = finish;
    }
    return code;
}

void ReportOnClearedScreen(std::initializer_list<std::string_view> lines) {
    ClearScreen();
    ScreenCursorMode(0);
    for (std::string_view line : lines) DosWriteLineStdout(line);
}

void SaveFailed(uint16_t code, std::string_view failed, const uint8_t* bytes, bool tempWritten) {
    // Why the file was refused, before the saving below looks at other names.
    std::string what(failed);
    if (code == DosAccessDenied && !DosRefusal().empty()) what += ": " + DosRefusal();
    // The edits go beside the settings file, whatever kept them from it.
    std::string_view kept = SettingsBesideName;
    if (tempWritten) {
        if (DosReplace(SettingsTempName, SettingsBesideName) != DosOk) kept = SettingsTempName;
    } else {
        RecordFile beside;
        bool written = RecordCreate(beside, SettingsBesideName, AreaSettingsSize) == DosOk &&
                       RecordWrite(beside, bytes, Editor.AreaCount) == DosOk && SettingsFinish(beside) == DosOk;
        if (RecordIsOpen(beside)) RecordClose(beside);
        if (!written) {
            DosErase(SettingsBesideName);
            kept = {};
        }
    }
    std::string error = "Runtime error " + std::to_string(code) + ": " + RunTimeErrorText(code) + " (" +
                        std::string(what) + ")";
    std::string where = kept.empty() ? std::string("They could not be written to any file in this folder either.")
                                     : "Your settings are kept in " + std::string(kept) + ".";
    ReportOnClearedScreen({"The settings could not be saved in VEXLOR11.CFG, which is as it was:", error, where});
    // As RunTimeError reports it, with the refusal told once.
    DosExitWithMessage(uint8_t(code), "Runtime error " + std::to_string(code) + ": " + RunTimeErrorText(code) + " (" +
                                          ShownName(what) + ")");
}

void SaveSettings() {
    uint8_t bytes[MaxAreas * AreaSettingsSize];
    for (uint8_t n = 1; n <= Editor.AreaCount; ++n) {
        AreaSettings s{Editor.DayLimitTable[n].PublicDays, Editor.DayLimitTable[n].PrivateDays,
                       Editor.ReceivedFlagTable[n], GetMaxMessages(n)};
        EncodeAreaSettings(s, bytes + (n - 1) * AreaSettingsSize);
    }
    // Written beside the old file and put in its place only when complete,
    // so that a failure on the way leaves the old settings whole.
    RecordFile file;
    uint16_t code = SettingsCreate(file);
    if (code == DosOk) code = RecordWrite(file, bytes, Editor.AreaCount);
    if (code == DosOk) {
        code = SettingsFinish(file);
    } else if (RecordIsOpen(file)) {
        RecordClose(file);
    }
    if (code != DosOk) {
        DosErase(SettingsTempName);
        SaveFailed(code, SettingsTempName, bytes, false);
    }

    // Another writer's change since the load stays; ours goes beside it.
    bool changed = false;
    std::string_view failed;
    code = CheckSettingsFile(Editor.LoadedSettings.ReplacedByDefaults, changed, failed);
    if (code != DosOk) SaveFailed(code, failed, bytes, true);
    if (changed) {
        std::string_view kept = DosReplace(SettingsTempName, SettingsBesideName) == DosOk ? SettingsBesideName
                                                                                           : SettingsTempName;
        ReportOnClearedScreen({"VEXLOR11.CFG was changed by another program while you edited.",
                               "That version is left as it is; your settings are in " + std::string(kept) + ".",
                               "Compare the two, and rename the one to keep to VEXLOR11.CFG."});
        DosExit(SettingsChangedExit);
    }
    code = DosReplace(SettingsTempName, SettingsFileName);
    if (code != DosOk) SaveFailed(code, SettingsFileName, bytes, true);
}
