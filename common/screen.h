// Direct screen output: text and attributes written straight into text-mode
// screen memory (or a buffer of the same layout), rectangles, pages, the
// hardware cursor through the BIOS, and the start-up detection of the
// display adapter and the processor.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/machine/memory.h"

// Where output goes. Cells are (character, attribute) byte pairs in row
// order; the cell at row R, column C lies at ((R-1)*Cols + (C-1))*2.
struct ScreenTarget {
    uint8_t Rows;
    uint8_t Cols;
    uint16_t PageBytes;
    uint8_t WaitRetrace;
    uint16_t WritePos;
    FarPtr Target;
};

extern ScreenTarget Screen;

// Set by ScreenInit (detection).
extern uint16_t ScreenSegment;
extern uint8_t WritePage;
extern uint8_t LastPage;
extern uint8_t DefaultWaitRetrace;
extern uint8_t ActiveDisplay;
extern uint8_t CpuKind;
extern uint16_t StartCursor;
extern uint16_t HalfBlockCursor;

// Display codes.
constexpr uint8_t DisplayNone = 0;
constexpr uint8_t DisplayMda = 1;
constexpr uint8_t DisplayCga = 2;
constexpr uint8_t DisplayEgaColor = 4;
constexpr uint8_t DisplayEgaMono = 5;
constexpr uint8_t DisplayVgaMono = 7;
constexpr uint8_t DisplayVgaColor = 8;

constexpr uint16_t CursorHidden = 0x2000;

void ScreenInit();
void DetectScreen();
void TestProcessor();

// Text writers. Attr below zero writes characters only.
// A text is a short string: the writers take at most its first 255 characters.
inline std::string_view ShortString(std::string_view text) { return text.substr(0, 255); }
// The first column of `length` cells centred between two columns, rounded
// down (below zero too), so that an odd spare cell falls to the right.
int CenteredStart(int leftCol, int rightCol, int length);
void ScreenWrite(uint8_t row, uint8_t col, int16_t attr, std::string_view text);
void ScreenWriteCentered(uint8_t row, uint8_t leftCol, uint8_t rightCol, int16_t attr, std::string_view text);
void ScreenWriteChars(uint8_t row, uint8_t col, int16_t attr, uint16_t count, const char* chars);
void ScreenWriteAtPos(int16_t attr, std::string_view text);
void ScreenSetPos(uint8_t row, uint8_t col);

// Cursor, through the BIOS.
void ScreenGotoRC(uint8_t row, uint8_t col);
uint16_t ScreenGetCursorShape();
void ScreenCursorShape(uint16_t shape);
void ScreenCursorMode(uint16_t mode);
uint8_t ScreenCursorRow();
uint8_t ScreenCursorCol();

// Rectangles and pages.
void ScreenFill(uint8_t row, uint8_t col, uint8_t height, uint8_t width, int16_t attr, char ch);
void ScreenAttr(uint8_t row, uint8_t col, uint8_t height, uint8_t width, int16_t attr);
void ScreenFillAtPos(uint8_t height, uint8_t width, int16_t attr, char ch);
void ScreenSave(uint8_t row, uint8_t col, uint8_t height, uint8_t width, uint8_t* buffer);
void ScreenRestore(uint8_t row, uint8_t col, uint8_t height, uint8_t width, const uint8_t* buffer);
void ScreenShowPage(uint8_t page);
void ScreenSelectPage(uint8_t page);
