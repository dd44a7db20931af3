// What the mirror knows of a terminal: from terminfo, or given by a test.
#pragma once

struct TerminalCaps {
    int Colors = 16;        // 8: bright foregrounds as bold; below 8: no colours
    bool Utf8 = true;
    bool AutoMarginGlitch = false;  // writing the bottom-right cell would scroll
    bool BackColorErase = true;     // erasing fills with the current background
    bool CursorStyles = false;      // can show a block or an underline cursor
    int Rows = 25;          // used when the descriptor reports no size
    int Cols = 80;
};
