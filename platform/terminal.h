// The terminal mirror: shows the displayed page of the emulated screen and
// the emulated hardware cursor on the controlling terminal, and reads its
// keys. Without a controlling terminal it does nothing.
#pragma once

#include <cstdint>

void TerminalStart();        // attach to /dev/tty when there is one
void TerminalStop();         // restore the terminal; safe to call more than once
bool TerminalActive();
void TerminalRefresh();      // send what changed since the last refresh, now
void TerminalVideoWritten(); // a refresh at most every 50 ms while a program works
// One raw byte from the terminal; -1 when none came within timeoutMs
// (negative: wait as long as it takes).
int TerminalReadByte(int timeoutMs);
