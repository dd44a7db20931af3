// The records that the host calls of the terminal room (platform/terminal/)
// pass: the host's own records are kept whole in bytes, so that no file of
// the room but terminal_host.cpp needs the host's headers. The calls are
// entries of host_entries.h.
#pragma once

#include <cstdint>

// A terminal's modes as the host keeps them, to be put back as they were,
// and its line-editing characters (stty): -1 for one switched off.
struct TtyModes {
    alignas(16) unsigned char Host[128] = {};
    int Erase = -1;
    int Interrupt = -1;
    int EndOfInput = -1;
    int Suspend = -1;
    int Kill = -1;
};
