// The run-time console unit: text attribute and text window, key reading,
// tone and timed delay, and text output inside the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Current text window, 1-based screen columns and rows, inclusive.
struct TextWindowRect {
    uint8_t Left, Top, Right, Bottom;
};
struct KeyDecoder;  // the terminal room's (platform/terminal/keys.h), made by console.cpp

// The unit's state: first its variables, as the programs set and read them;
// then what it keeps across calls for itself.
struct ConsoleState {
    uint8_t TextAttr = 0x07;  // text attribute used by ConsoleWrite and ConsoleClrScr
    bool CheckSnow = false;   // snow avoidance (follows WaitRetrace of the screen target)
    TextWindowRect TextWindow = {1, 1, 80, 25};

    // The key source (console.cpp): test keys, the scan code owed after a
    // 0, the decoder over the terminal or standard input.
    std::deque<uint8_t> QueuedKeys;      // test hook input, already as key codes
    int PendingScan = -1;                // scan code owed after a 0
    uint32_t EndOfInputReads = 0;        // guard against a program looping on exhausted input
    bool StdinEnded = false;             // standard input as the decoder's source has ended
    std::unique_ptr<KeyDecoder> Decoder; // made at the first key read
    int DecoderSource = -1;              // 1 terminal, 0 standard input, -1 not set up
    // Tones and delays (console.cpp).
    std::vector<uint16_t> ToneLog;
    uint32_t DelayTotal = 0;
    bool FastDelay = false;
    bool ToneOn = false;
    int64_t ToneOffAtMs = -1000000;      // when the last tone ended
    int64_t SkippedDelayMs = 0;          // delays not waited, so tone timing stays plausible
    // Standard input as DOS reads it (console_input.cpp): the line typed on
    // the console, with its CR LF, and how much of it is read.
    int StdinConsole = -1;               // -1: decided by what fd 0 is
    std::string Line;
    size_t LinePos = 0;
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
