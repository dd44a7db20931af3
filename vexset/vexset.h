// The configuration editor: lists the board's areas from "MSGINFO.SYS",
// lets the operator step through them and edit each area's four deletion
// settings in place, and writes "VEXLOR11.CFG" when the operator leaves.
// Without a usable settings file it first asks for defaults for all areas.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/board_files.h"
#include "common/settings.h"
#include "platform/console/console_input.h"
#include "platform/dos/dos_process.h"
#include "platform/host/host.h"
#include "platform/machine/memory.h"

// ---------------------------------------------------------------------------
// Program flow and main screen

// The answers to --help and --version.
extern const ProgramAbout VexsetAbout;

// Start-up in the order the units need it: screen output, console, the
// window toolkit's error hook, the field editor's shared state.
void StartVexset();
// The main sequence from the main screen to the cleared screen with the
// cursor shown; the caller ends the program with exit code 0.
void RunVexset();

// The settings of every area, 1 to AreaCount; entry 0 is never used.
struct DayLimits {
    uint16_t PublicDays;
    uint16_t PrivateDays;
};
int16_t GetMaxMessages(uint8_t area);
void SetMaxMessages(uint8_t area, int16_t value);

// Key lines (code page 437: 25 and 24 are the arrows, 17 and 217 draw Enter).
constexpr std::string_view AreasKeyLine = "AREAS: \x19-Next  \x18-Prev  Home-First  End-Last  \x11\xD9-Edit  Esc-Quit";
constexpr std::string_view FieldsKeyLine = "FIELDS: \x19-Next  \x18-Prev  PgUp-First  PgDn-Last  Esc-Quit";
constexpr uint8_t KeyLineRow = 15;

constexpr std::string_view MainTitle = "Vexlor - Corvane Message Deletion v1.1";
constexpr std::string_view MainWindowTitle = " Vexlor Configuration Info ";

// Ends the program (NoScreenExit, a line on standard error, no file
// touched) when keys would come from a terminal that cannot show the screen.
void RequireScreenTerminal();
constexpr uint8_t NoScreenExit = 69;

// How "VEXLOR11.CFG" stood when it was loaded, for the save.
enum class SettingsFileState : uint8_t { Absent, Unreadable, Loaded };
struct LoadedSettingsFile {
    SettingsFileState State = SettingsFileState::Absent;
    FileIdentity Identity;  // Loaded: the file as it was read
    bool ContentHeld = false;  // its bytes are in Content (up to HeldSettingsMax)
    std::string Content;
    bool ReplacedByDefaults = false;  // the defaults dialog replaces a file that exists
};
constexpr uint32_t HeldSettingsMax = 1u << 20;
// The old settings file that the defaults dialog's answers replace is kept
// under this name; edits that cannot take the settings file's place are
// left under the other.
constexpr const char* SettingsBackupName = "VEXLOR11.BAK";
constexpr const char* SettingsBesideName = "VEXLOR11.NEW";
// Exit code when another writer changed the settings file during the edit.
constexpr uint8_t SettingsChangedExit = 76;

void DrawMainScreen();
void LoadSettings();
// Writes the tables to the temporary file; then, unless the settings file
// changed since it was loaded, keeps the file the defaults replace as the
// backup and puts the new file in its place. Another writer's change stays
// and ours is left beside it (SettingsChangedExit); a failure leaves the
// edits beside it and is told on a cleared screen (a run-time error).
void SaveSettings();
// Compares the settings file with the one loaded and, with `backup`, copies
// it to the backup on the way; DosOk, or the failure's code and the name
// of the file it concerns.
uint16_t CheckSettingsFile(bool backup, bool& changed, std::string_view& failed);
// Clears the screen, shows the cursor, and prints the lines on standard output.
void ReportOnClearedScreen(std::initializer_list<std::string_view> lines);
// Leaves the edits beside the settings file (the temporary file renamed when
// it is complete, else written anew), tells where on a cleared screen and
// ends with the run-time error.
[[noreturn]] void SaveFailed(uint16_t code, std::string_view what, const uint8_t* bytes, bool tempWritten);
void ShowKeyLine(std::string_view text, uint8_t row);
void ClearScreen();
// One key: its character code and, for a key without one (code 0), the scan
// code that follows it; read through `readCode`, one code per call (DOS
// console input without echo unless told otherwise).
struct KeyPress {
    uint8_t Code;
    uint8_t Scan;
};
KeyPress ReadKeyPress(uint8_t (*readCode)() = DosReadKeyNoEcho);
// One key as the answer to a question. An extended key answers as a whole
// (0, no letter): its scan code is not left over for the next reader.
uint8_t ReadAnswerKey();
// The line on a cleared screen (or standard output), then the exit; `hint`,
// what to do about it, goes under it on the screen and to standard error.
[[noreturn]] void FatalMessage(std::string_view text, uint8_t exitCode, std::string_view hint = {});
std::string NumberToText(int32_t value);
// A field's text as a number: leading blanks skipped, then an optional minus
// sign and decimal digits to the end; anything else (an empty text too) is 0.
int32_t TextToNumber(std::string_view text);

// ---------------------------------------------------------------------------
// Area list

// One record of "MSGINFO.SYS".
struct AreaInfo {
    uint8_t Bytes[AreaInfoSize];
};
std::string AreaName(const AreaInfo& info);

// A ring through a head node that carries no area; links are indexes into
// Nodes. Every node also holds a heap block of the size a node takes in the
// PC's memory, so that the heap runs out where it always has; the nodes live
// until the program ends.
struct AreaNode {
    AreaInfo Info;
    uint16_t Prev;
    uint16_t Next;
    FarPtr Block;
};
// The record, a byte to align the links, two far links.
constexpr uint32_t AreaNodeHeapBytes = AreaInfoSize + 1 + 2 * 4;
struct AreaList {
    std::vector<AreaNode> Nodes;
    uint16_t Head = 0;
    uint16_t Current = 0;
};

void AreaListInit(AreaList& list);
void AreaListAppend(AreaList& list, const AreaInfo& info);
void AreaListFirst(AreaList& list);
void AreaListLast(AreaList& list);
void AreaListNext(AreaList& list);
void AreaListPrev(AreaList& list);
void AreaListGet(const AreaList& list, AreaInfo& info);
// Reads "MSGINFO.SYS" into Areas. A missing file, one with no whole record
// and one with more areas than the tables hold end the program (exit code 5)
// before any other file is touched.
void LoadAreaList();

// ---------------------------------------------------------------------------
// Field editor

// The working state of an edit; it stays as the last edit left it.
constexpr uint8_t MaskCopyLength = 80;
struct FieldEditState {
    uint8_t Cursor;      // text position (from 1) where the next character goes
    uint8_t Scroll;      // text position shown in the field's first cell
    uint8_t Length;      // working length of the text
    bool Done;
    uint8_t Key;         // last key code read
    uint8_t TextLength;  // the text's own length
    char Text[512];      // 1-based; positions past the end hold character 0
    char Mask[512];      // 1-based copy of the mask's first 80 characters
    uint8_t MaxLen;      // the running edit's arguments
    uint8_t Width;
    bool Protected;      // the mask holds "*"
    bool Edited;         // a character was typed or deleted (the same one retyped counts)
};

constexpr std::string_view WordSeparators = " ()-./\\";

void InitFieldEditor();
void EditField(std::string& text, uint8_t maxLen, uint8_t width, uint8_t row, uint8_t col, uint8_t fg, uint8_t bg,
               std::string_view mask);
// The attributes of a field while it is edited and after, for the colours
// around it (fg 0-7, bg as colour x 16); monochrome displays take 7 and 0.
void FieldColours(uint8_t fg, uint8_t bg, int16_t& editing, int16_t& ending);
void FieldWrite(uint8_t row, uint8_t col, int16_t attr, std::string_view text);
void FieldWriteChars(uint8_t row, uint8_t col, int16_t attr, uint16_t count, const char* chars);
void RejectBeep();

// ---------------------------------------------------------------------------
// The editor's state, all of it in one record; a test starts afresh with
// `Editor = {}`.

struct EditorState {
    DayLimits DayLimitTable[MaxAreas + 1];
    uint8_t ReceivedFlagTable[MaxAreas + 1];  // 0 no, any other value yes
    // The maximum of every area. LoadSettings takes a heap block of
    // AreaCount 16-bit entries for it, as large as the table is in the PC's
    // memory, so that the heap runs out where it always has.
    int16_t MaxMessagesTable[MaxAreas + 1];
    FarPtr MaxMessagesBlock;
    LoadedSettingsFile LoadedSettings;
    AreaList Areas;
    uint8_t AreaCount;
    // The field editor's state shared with the forms.
    uint8_t CurrentField = 1;  // the form's field to edit next
    uint8_t LastField;         // the form's last field, set by its owner
    bool EscapePressed;        // Esc ended the last edit
    bool InsertMode;           // kept from one field to the next
    FieldEditState FieldEdit;
};
extern EditorState Editor;

// ---------------------------------------------------------------------------
// Area browser and edit form

constexpr uint8_t FormFieldCount = 4;

void BrowseAreas();
void BrowseExtendedKey(uint8_t& area, uint8_t scan);
void ShowArea(uint8_t area);
void EditArea(uint8_t area);
void EditDaysField(uint16_t& value, uint8_t which, uint8_t row, uint8_t col);
void EditMaxField(int16_t& value, uint8_t row, uint8_t col);
void EditYesNoField(uint8_t& flag);
bool AskAcceptChanges();
void ClearHelp();
void ShowBrowseHelp();
void ShowPublicHelp();
void ShowPrivateHelp();
void ShowMaxHelp();
void ShowReceivedHelp();

// ---------------------------------------------------------------------------
// Defaults dialog

void AskDefaults();
// What the dialog says on its otherwise blank rows: why it opened (the
// settings file missing, unreadable, or of another number of areas) and
// what its answers replace; at most five lines of 36 characters.
std::vector<std::string> DefaultsReasonLines();
