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

// For a DOS folder on a mapped drive letter: what the drive stands for,
// "VEXLOR_DRIVE_C makes C: stand for /home/sysop/dosbox/c", with ", which
// does not exist" where that is no folder; "" for any other name.
std::string DosDriveFolderText(std::string_view dosName);

// Whose rights a file or folder asks for, for a user who has them not:
// "run as its owner (user sysop, 1001) or a member of its group (group
// bbs, 1001)"; "" for its owner or root, or where it cannot be looked at.
std::string DosRightsText(std::string_view hostPath);

// What stands at a DOS name that could not be opened (`error`, the open's
// code), for a hint that says so rather than that the file is missing: ""
// when nothing does, else "is a folder, not a file", "is a device, FIFO or
// socket, not a file", "is a symbolic link that leads nowhere", "leads to
// a folder, not a file" (and so on for a link), or, for a file, "cannot be
// read: " and the error's words.
std::string DosWhatIsThere(std::string_view dosName, uint16_t error);

// Whether the terminal's screen shows what a program tells: a screen is
// drawn and standard error goes to a terminal, where a line would stand
// twice (once on the screen, once after it).
bool DosScreenShowsMessages();
// The line (and a line end) on standard error, unless the screen shows it.
void DosTellLine(std::string_view line);

// A small host file whole (a file of /proc, the user and group databases;
// at most a few MiB), "" where it cannot be read.
std::string DosSmallFile(const std::string& path);
