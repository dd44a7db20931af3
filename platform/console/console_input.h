// Standard input and the console keys as DOS reads them (line input, function
// 07h), over the console unit's key source.
#pragma once

#include <cstdint>
#include <string_view>

// Standard input, byte by byte; -1 at its end.
int DosReadStdinByte();
bool DosStdinIsConsole();
// Tests: line input from the console keys (true) or bytes from fd 0 (false).
void DosSetStdinConsole(bool console);
struct IntegerReadInfo {
    bool EndedBeforeDigit = false;  // no digit came: the value 0 was not typed
    bool TooLarge = false;          // a well-formed number beyond 32 bits (DosInvalidNumericFormat)
};
// Read of a whole number as the run-time does it: blanks and line ends are
// skipped, the number ends at the next blank or line end, the rest of that
// line is discarded. End of input before a digit gives 0. A reply that is no
// number gives DosInvalidNumericFormat.
// On the terminal the line is read as a Linux terminal reads one: echo,
// Enter ends it, Backspace (and the kill character) edit it, the end-of-file
// character at the start of the line ends the input, the interrupt character
// ends the program by SIGINT and the suspend character stops it.
uint16_t DosReadInteger(int32_t& value, IntegerReadInfo* info = nullptr);
// DOS function 07h: one key code from the console without echo; a key
// without a character code gives 0, then its scan code.
uint8_t DosReadKeyNoEcho();
