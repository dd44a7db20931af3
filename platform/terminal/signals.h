// The terminal's own signals: a fatal signal puts the terminal back before
// the program dies, a stop (Ctrl-Z) gives the terminal back until the shell
// continues the program, a resize repaints.
#pragma once

#include <csignal>

// What the interrupt character does on a terminal: SIGINT, whose handler
// puts the terminal back and ends the program by that signal.
void TerminalInterrupt();
// What the suspend character does on a terminal: the program stops (the
// terminal's own modes back) until the shell continues it. Nothing without
// a terminal.
void TerminalSuspend();

// Within the terminal room.
extern volatile sig_atomic_t SignalWindowChanged;  // a resize: size again and repaint
extern volatile sig_atomic_t SignalContinued;      // the program went on after a stop: repaint
extern volatile sig_atomic_t SignalRaw;            // the handlers' copy of Mirror::Raw
struct TtyModes;
extern TtyModes SignalRawModes;                    // the raw modes, to take again after a stop
// Installs the handlers for the mirror's terminal as it stands (or for none);
// they put back the terminal's modes and the reset sequence prepared before.
void SignalsInstall();
void SignalsRemove();
// What a handler sends to put the terminal's colours and cursor back.
void SignalsPrepareReset();
