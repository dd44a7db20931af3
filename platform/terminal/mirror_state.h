// What the files of the terminal room share: the one mirror and the calls
// they make of each other. Not for use outside platform/terminal/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/caps.h"
#include "platform/terminal/keys.h"
#include "platform/host/terminal_host.h"

struct Mirror {
    int Fd = -1;
    bool OwnFd = false;
    bool Attached = false;      // keys can be read, modes are ours
    bool Drawing = false;       // the screen is mirrored
    bool HaveModes = false;
    bool Raw = false;           // the terminal is in our raw modes
    TtyModes Saved{};
    TerminalCaps Caps;
    std::string HideCursor = "\033[?25l";
    std::string ShowCursor = "\033[?25h";
    std::string DefaultCursor;  // the terminal's own cursor style back
    bool BackspaceIsDel = true;
    std::vector<KeySequence> Keys;
    int TermRows = 25, TermCols = 80;
    int Rows = 0, Cols = 0;     // emulated screen last shown
    std::vector<uint32_t> Shown;
    bool Repaint = true;
    bool CursorVisible = true;  // as the terminal has it
    int FirstShape = -1;        // scan lines of the cursor when the program started
    bool ShapeChanged = false;  // the program has changed them since
    int CursorStyle = 0;        // 0 the terminal's own, 2 block, 4 underline
    int CursorRow = -1, CursorCol = -1;
    int64_t LastRefreshMs = -1000;
    std::string Out;
    unsigned char In[256] = {};
    int InLength = 0, InPos = 0;
    bool InEnded = false;
    std::string Sgr[2][256];    // [monochrome mode][attribute]
    bool ReadingKeys = false;   // the program reads keys (TerminalReadingKeys)
    bool SizeNoticeShown = false;
};

extern Mirror TerminalMirror;

// The terminal's size, or the capabilities' where it reports none (mirror.cpp).
void MirrorQuerySize();
// Sends everything; a terminal that cannot take it any more is dropped (mirror.cpp).
void MirrorWriteAll(const std::string& data);

// The SGR sequences of every attribute, for the colours the terminal has (frame.cpp).
void MirrorBuildSgrTables();
// Appends to `out` what brings the terminal from what it shows to the page:
// a repaint when one is due, the changed cells row by row, then the cursor.
// `stopping`: the last frame, shown as far as it fits whatever the size (frame.cpp).
void MirrorComposeFrame(std::string& out, bool stopping = false);
// The last frame, and what leaves the terminal as the program found it:
// the cursor where the program left it, the terminal's colours and cursor (frame.cpp).
void MirrorComposeStop(std::string& out);

// The terminal's raw modes for reading keys, set when the program first
// reads one (input.cpp).
void MirrorEnterRawModes();
