// Lines that tell the operator what to do when a program cannot go on:
// which folder it looked in. (Who holds the board's lock: board_sharing.h.
// The line for an
// unmapped drive goes with the run-time error: DosDriveHint.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The current folder as the host names it (for messages; "." when unknown).
std::string DosCurrentFolder();
// A host path made whole for a message (links resolved where it exists).
std::string DosFullPath(std::string_view hostPath);

// Whether the terminal's screen shows what a program tells: a screen is
// drawn and standard error goes to a terminal, where a line would stand
// twice (once on the screen, once after it).
bool DosScreenShowsMessages();
// The line (and a line end) on standard error, unless the screen shows it.
void DosTellLine(std::string_view line);
