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
// A resize or a continue after a stop noted since they were last taken;
// each Take gives its note once (a resize: size again and repaint; a
// continue: repaint).
bool SignalsNoted();
bool SignalsTakeWindowChange();
bool SignalsTakeContinue();
// Raw modes made from `saved` and set on `fd`, kept to be taken again after
// a stop; false when the terminal refused them. Leave: the handlers no
// longer take them.
struct TtyModes;
bool SignalsEnterRaw(int fd, const TtyModes& saved);
void SignalsLeaveRaw();
// Installs the handlers for the mirror's terminal as it stands (or for none);
// they put back the terminal's modes and the reset sequence prepared before.
void SignalsInstall();
void SignalsRemove();
// What a handler sends to put the terminal's colours and cursor back.
void SignalsPrepareReset();
