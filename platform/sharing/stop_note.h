// The line a program stopped by a signal leaves on standard error about a
// file it replaces: which of its own files stands at the name then decides
// which prepared line that is, so the line tells what the disk holds.
#pragma once

#include <string_view>

// The name to look at when a fatal signal stops the program, and the line
// for when none of the files below stands there. Lines are cut to 255
// characters; on a terminal a line starts on a line of its own.
void DosStopNoteWatch(std::string_view dosName, std::string_view otherwise);
// The line for when the file of this open handle stands at the name. The
// last 16 files are kept.
void DosStopNoteFile(int handle, std::string_view line);
