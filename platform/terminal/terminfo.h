// What the terminal's terminfo entry tells the mirror: whether it can show a
// screen at all, its colours, margins, cursor sequences and key sequences.
#pragma once

// Reads $TERM's entry into the mirror's capabilities. False: the terminal
// cannot show a screen.
bool TerminfoRead();
