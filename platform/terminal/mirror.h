// The terminal mirror: shows the displayed page of the emulated screen and
// the emulated hardware cursor on the controlling terminal, and reads its
// keys. Without a controlling terminal it does nothing.
#pragma once

#include <cstdint>

struct KeyDecoder;

void TerminalStart();        // attach to /dev/tty when there is one
void TerminalStop();         // restore the terminal; safe to call more than once
bool TerminalActive();
void TerminalRefresh();      // send what changed since the last refresh, now
void TerminalVideoWritten(); // a refresh at most every 50 ms while a program works
// The program reads keys from now on: on a terminal smaller than its
// screen it would be worked blind, so until the terminal is large enough
// the mirror shows how large it must be instead of the screen.
void TerminalReadingKeys();
// One raw byte from the terminal; -1 when none came within timeoutMs
// (negative: wait as long as it takes; -1 then means the terminal is gone).
int TerminalReadByte(int timeoutMs);

// One ring of the terminal's bell (nothing without a terminal).
void TerminalBell();
// True when keys come from the terminal: it is attached and the standard
// input is that terminal (otherwise the standard input is a key script).
bool TerminalKeysFromTerminal();
// Gives the decoder the terminal's own key sequences, its Backspace and
// whether it sends UTF-8.
void TerminalConfigureDecoder(KeyDecoder& decoder);

// The terminal's line-editing characters (stty): what ends a line of input,
// interrupts and suspends the program, and clears the line; -1 for one that
// is switched off. Without a terminal: Ctrl-C, Ctrl-D, Ctrl-Z and Ctrl-U.
struct TerminalLineChars {
    int Interrupt = 3;
    int EndOfInput = 4;
    int Suspend = 26;
    int Kill = 21;
};
TerminalLineChars TerminalLineCharacters();
// What the interrupt character does on a terminal: SIGINT, whose handler
// puts the terminal back and ends the program by that signal.
void TerminalInterrupt();
// What the suspend character does on a terminal: the program stops (the
// terminal's own modes back) until the shell continues it. Nothing without
// a terminal.
void TerminalSuspend();

// What the mirror knows of a terminal.
struct TerminalCaps {
    int Colors = 16;        // 8: bright foregrounds as bold; below 8: no colours
    bool Utf8 = true;
    bool AutoMarginGlitch = false;  // writing the bottom-right cell would scroll
    bool BackColorErase = true;     // erasing fills with the current background
    bool CursorStyles = false;      // can show a block or an underline cursor
    int Rows = 25;          // used when the descriptor reports no size
    int Cols = 80;
};

// Tests and benchmarks: attach the mirror to an open descriptor (a pipe or a
// pseudo-terminal) with the capabilities given, instead of /dev/tty and
// terminfo. The descriptor stays the caller's; TerminalStop detaches.
void TerminalAttachForTests(int fd, const TerminalCaps& caps);
