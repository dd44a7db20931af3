// Standard output: to the emulated screen through the BIOS teletype when it
// is the terminal, else unchanged to the file or pipe.
#pragma once

#include <cstdint>
#include <string_view>

uint16_t DosWriteStdout(std::string_view bytes);
uint16_t DosWriteLineStdout(std::string_view text);  // text, then CR LF
bool DosStdoutIsConsole();
// Tests: route standard output into the emulated screen (true) or to the
// host file (false) regardless of what it is.
void DosSetStdoutConsole(bool console);
// From here on standard output goes to the terminal as plain lines, which it
// scrolls and keeps, rather than through the emulated screen: the screen is
// shown as it stands once more and then no longer mirrored. For output
// longer than one screen. Nothing changes when standard output is no console.
void DosStdoutPlainLines();
