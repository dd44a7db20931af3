// Placeholder until the terminal mirror lands: no terminal is ever attached.
#include "platform/terminal.h"

void TerminalStart() {}
void TerminalStop() {}
bool TerminalActive() { return false; }
void TerminalRefresh() {}
void TerminalVideoWritten() {}
int TerminalReadByte(int) { return -1; }
