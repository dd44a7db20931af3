// The window toolkit: a stack of framed text windows over the screen. Each
// window saves the cells it covers and gives them back when it goes, keeps its
// own cursor and write position, and confines the console unit's output to
// its interior. Every error goes to one replaceable routine, ErrorHook.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/screen.h"
#include "platform/machine/memory.h"

// ---------------------------------------------------------------------------
// Mode and class bits (WindowRecord.Modes, Toolkit.NextModes)

constexpr uint16_t ModeInside = 0x0001;       // placed in the current window's interior, no slot, saves nothing
constexpr uint16_t ModePermanent = 0x0002;    // saves nothing, needs no heap; opened before any ordinary window
constexpr uint16_t ModeShadowLeft = 0x0004;   // shadow below and to the left
constexpr uint16_t ModeShadowRight = 0x0008;  // shadow below and to the right
constexpr uint16_t ModeExplode = 0x0010;      // opens with the exploding effect
constexpr uint16_t ModeHidden = 0x0020;       // drawn into a heap buffer of its own, slot from the top
constexpr uint16_t ModeVirtual = 0x0040;      // shows part of a virtual screen held on the heap
constexpr uint16_t ModeNoCursor = 0x0080;     // cursor hidden while the window is current
constexpr uint16_t ModeNoClear = 0x0100;      // interior not blanked when drawn
constexpr uint16_t ClassScreen = 0x1000;         // a window on the screen
constexpr uint16_t ClassVirtualScreen = 0x2000;  // a hidden window's buffer
constexpr uint16_t ClassVirtualWindow = 0x4000;  // the virtual screen side of a virtual window
constexpr uint16_t ClassMask = ClassScreen | ClassVirtualScreen | ClassVirtualWindow;
// NextModes never carries a class: MakeWindow keeps only these bits of it.
constexpr uint16_t NextModesMask = 0x8FFF;

// ---------------------------------------------------------------------------
// One window. Fields in this order; all geometry is 1-based screen cells.

struct WindowRecord {
    uint8_t Top, Left;           // outer top-left cell, frame included
    uint8_t Height, Width;       // outer size
    uint8_t Bottom, Right;       // Top + Height - 1, Left + Width - 1
    uint8_t InnerTop, InnerLeft;
    uint8_t InnerHeight, InnerWidth;
    uint8_t InnerBottom, InnerRight;
    int16_t WindowAttr;          // blank interior and window-relative text
    int16_t BorderAttr;          // frame and dividers
    uint8_t Frame;               // frame style drawn, 0 = none
    uint8_t Name;                // the caller's number for the window
    uint8_t CursorRow, CursorCol;  // window-relative
    uint16_t Modes;
    uint16_t CursorShape;        // shown while current; 2000h = hidden
    uint8_t SaveLeft;            // saved area: first screen column
    uint8_t SaveWidth, SaveHeight;
    uint16_t SaveBytes;          // 2 per cell
    FarPtr SaveBuffer;           // heap block with the saved cells
    ScreenTarget TargetCopy;     // where output goes while current
    uint8_t ViewRow, ViewCol;    // hidden: position asked for; virtual side: first row/col shown
    uint8_t CreatedFrame;        // frame style given to MakeWindow
    uint16_t VirtualIndex;       // entry in VirtualSlots
};

// ---------------------------------------------------------------------------
// Errors

using WindowErrorHook = void (*)(uint8_t code);

enum : uint8_t {
    WindowErrorHeap = 1,           // "Not enough Heap space!"
    WindowErrorTooMany = 2,        // "Too many Windows!"
    WindowErrorTooManyVirtual = 3, // "Too many Virtual Windows!"
    WindowErrorPermOrder = 4,      // "Perm window out of order!"
    WindowErrorNoWindow = 5,       // "No window to remove!"
    WindowErrorNoHidden = 6,       // "Hidden window not found!"
    WindowErrorNoVirtual = 7,      // "Virtual screen not found!"
    WindowErrorNoPage = 8,         // "Video page not available!"
    WindowErrorSubmenu = 10,       // "A Submenu could not fit!"
};

// The standard hook: abandons all windows, shows the error window and ends
// the program with exit code 0.
[[noreturn]] void WindowError(uint8_t code);
// Everything WindowError does except ending the program (for tests).
void ShowWindowError(uint8_t code);
// The two lines the error window shows for a code.
void WindowErrorLines(uint8_t code, std::string& line1, std::string& line2);

// ---------------------------------------------------------------------------
// Stack state

constexpr uint16_t WindowSlotCount = 8;

// Virtual windows: 3 records on the heap; an entry whose Name is 7 is free.
constexpr uint16_t VirtualSlotCount = 3;
constexpr uint8_t FreeVirtualName = 7;
WindowRecord ReadVirtualSlot(uint16_t index);
void WriteVirtualSlot(uint16_t index, const WindowRecord& record);

// One copy of the whole stack state per prepared display page (0 and 1).
struct WindowStackState {
    WindowRecord Slots[WindowSlotCount];
    WindowRecord Current;
    WindowRecord Partner;
    uint16_t TopSlot;
    uint16_t HiddenFloor;
    uint16_t CurrentSlot;
    uint8_t PermanentCount;
    uint16_t InitialShape;
    uint16_t NextModes;
};
bool ReadPageState(uint8_t page, WindowStackState& state);

// ---------------------------------------------------------------------------
// The toolkit's state, one record per program; a test starts afresh with
// `Toolkit = {}`.

struct WindowToolkit {
    WindowRecord WindowSlots[WindowSlotCount];  // slot 0: the screen window
    uint16_t TopSlot = 0;         // topmost stacked window, 0 = only the screen window
    uint16_t CurrentSlot = 0;
    uint16_t HiddenFloor = WindowSlotCount;  // lowest slot held by a hidden window, 8 = none
    uint8_t PermanentCount = 0;
    WindowRecord CurrentWindow;   // working copy of the current window
    WindowRecord VirtualPartner;  // the other side of the current virtual window
    uint16_t InitialShape = 0;
    uint16_t NextModes = 0;
    FarPtr VirtualSlots = {0, 0};  // VirtualSlotCount records; null when it could not be had
    uint8_t VirtualScreenRows = 0;
    uint8_t VirtualScreenCols = 0;
    uint16_t VirtualScreenBytes = 0;  // (rows + 2) x cols x 2
    FarPtr PageStates = {0, 0};  // heap array, null when it could not be had
    uint8_t PageStateCount = 0;  // pages prepared
    uint8_t ExplodeDelay = 12;   // ms between two steps of the opening effect
    WindowErrorHook ErrorHook = WindowError;  // unless a program replaces it
};
extern WindowToolkit Toolkit;

// ---------------------------------------------------------------------------
// Frames and shadows

constexpr uint8_t FrameStyleCount = 14;
// Style k (1-14) at FrameChars[k - 1]; its character n (1-15) at [k - 1][n - 1]:
// 1 top-left, 2 top, 3 top-right, 4 left, 5 right, 6 bottom-left, 7 bottom,
// 8 bottom-right, 9-11 divider left end, line, right end, 12 top tee,
// 13 vertical line, 14 bottom tee, 15 crossing.
extern const uint8_t FrameChars[FrameStyleCount][15];
// Character n of a style; styles above 14 draw as blanks.
uint8_t FrameChar(uint8_t style, uint8_t n);

constexpr int16_t ShadowAttr = 0;
constexpr char ShadowChar = ' ';

// ---------------------------------------------------------------------------
// Titles

constexpr uint8_t TitleTop = 4;
constexpr uint8_t TitleBottom = 5;
constexpr uint8_t TitleLeft = 8;
constexpr uint8_t TitleRight = 9;
constexpr uint8_t TitleMargin = 1;

// ---------------------------------------------------------------------------
// Operations

void InitWindows(int16_t attr, bool clear);
void SetWindowModes(uint16_t modes);
void MakeWindow(uint8_t row, uint8_t col, uint8_t height, uint8_t width, int16_t windowAttr,
                int16_t borderAttr, uint8_t frame, uint8_t name);
void RemoveWindow();
void WindowGotoRC(uint8_t row, uint8_t col);
void ClearWindow();
void ActivateWindow();
void PlaceWindowCursor();
void SelectSlot(uint16_t slot);
void StoreCurrentWindow();
bool EnoughHeap(uint32_t bytes);
uint8_t WindowCursorRow();
uint8_t WindowCursorCol();

void DrawWindowFrame(uint8_t row, uint8_t col, uint8_t height, uint8_t width, bool blank);
void DrawShadow();
void ExplodeWindow();
// The rectangles the opening effect of a window of this size draws, in order;
// returns how many (at most ExplodeStepMax).
struct WindowRect {
    uint8_t Row, Col, Height, Width;
};
constexpr uint8_t ExplodeStepMax = 128;
uint8_t ExplodeSteps(uint8_t top, uint8_t left, uint8_t height, uint8_t width, WindowRect steps[ExplodeStepMax]);

uint16_t FindWindowByName(uint8_t name);  // slot, or 8 when none
void ActivateHiddenWindow(uint8_t name);
void ActivateVirtualWindow(uint8_t name);
void SetVirtualScreenSize(uint8_t rows, uint8_t cols);

void TitleWindow(uint8_t position, uint8_t justify, int16_t attr, std::string_view text);
void WindowDivider(uint8_t row);
void WindowWrite(uint8_t row, uint8_t col, std::string_view text);
void WindowWriteCentered(uint8_t row, std::string_view text);
void WindowSetPos(uint8_t row, uint8_t col);
void WindowClearField(uint8_t row, uint8_t col, uint8_t count, int16_t attr);
void WindowClearRow(uint8_t row);
