// The run-time console unit: text attribute and text window, key reading,
// tone and timed delay, and text output inside the window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Current text window, 1-based screen columns and rows, inclusive.
struct TextWindowRect {
    uint8_t Left, Top, Right, Bottom;
};
// The unit's variables, as the programs set and read them.
struct ConsoleState {
    uint8_t TextAttr = 0x07;  // text attribute used by ConsoleWrite and ConsoleClrScr
    bool CheckSnow = false;   // snow avoidance (follows WaitRetrace of the screen target)
    TextWindowRect TextWindow = {1, 1, 80, 25};
};
extern ConsoleState Console;

void ConsoleInit();  // whole screen as window, attribute from the cursor cell
void ConsoleWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void ConsoleClrScr();
void ConsoleGotoXY(uint8_t col, uint8_t row);  // window-relative, 1-based
uint8_t ConsoleWhereX();  // the cursor, window-relative
uint8_t ConsoleWhereY();
// Text output inside the text window in TextAttr (CR, LF, wrap, scroll).
void ConsoleWrite(std::string_view text);

// One 8-bit key code; a key without a character code gives 0 and then its
// scan code on the next call. Waits for a key. DOS function 07h reads the
// same source.
uint8_t ConsoleReadKey();
bool ConsoleKeyPressed();

// Tone and delay. Sound starts a tone, NoSound ends it, Delay waits.
void ConsoleSound(uint16_t hz);
void ConsoleNoSound();
void ConsoleDelay(uint16_t ms);

// Test hooks: key codes (as ConsoleReadKey returns them, "\0H" for Up) read
// before any other input; a record of every Sound (its pitch) and NoSound
// (0); delays counted, and not waited when fast delays are on.
void ConsoleQueueKeys(std::string_view codes);
void ConsoleClearKeys();
// Forgets read-ahead and the end of input (for tests that swap the standard input).
void ConsoleResetInput();
std::vector<uint16_t>& ConsoleToneLog();
uint32_t ConsoleDelayTotal();
void ConsoleSetFastDelay(bool fast);
