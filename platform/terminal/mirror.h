// The terminal mirror: shows the displayed page of the emulated screen and
// the emulated hardware cursor on the controlling terminal. Without a
// controlling terminal it does nothing. Its keys: input.h; its signals:
// signals.h.
#pragma once

#include "platform/terminal/caps.h"

void TerminalStart();        // attach to /dev/tty when there is one
void TerminalStop();         // restore the terminal; safe to call more than once
bool TerminalActive();
void TerminalRefresh();      // send what changed since the last refresh, now
void TerminalVideoWritten(); // a refresh at most every 50 ms while a program works
// The program reads keys from now on: on a terminal smaller than its
// screen it would be worked blind, so until the terminal is large enough
// the mirror shows how large it must be instead of the screen.
void TerminalReadingKeys();

// One ring of the terminal's bell (nothing without a terminal).
void TerminalBell();

// Tests and benchmarks: attach the mirror to an open descriptor (a pipe or a
// pseudo-terminal) with the capabilities given, instead of /dev/tty and
// terminfo. The descriptor stays the caller's; TerminalStop detaches.
void TerminalAttachForTests(int fd, const TerminalCaps& caps);
