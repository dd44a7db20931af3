// Keys from the terminal: raw bytes, what the decoder must know of the
// terminal, and the terminal's own line-editing characters.
#pragma once

struct KeyDecoder;

// One raw byte from the terminal; -1 when none came within timeoutMs
// (negative: wait as long as it takes; -1 then means the terminal is gone).
int TerminalReadByte(int timeoutMs);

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
