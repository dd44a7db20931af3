// Code page 437 and Unicode. Character 0 maps to the blank; UnicodeToCp437
// gives -1 for a character the code page lacks; Cp437ToAscii gives a plain
// ASCII stand-in for every character.
#pragma once

#include <cstdint>

uint32_t Cp437ToUnicode(uint8_t code);
int UnicodeToCp437(uint32_t codePoint);
char Cp437ToAscii(uint8_t code);
