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

// A signal's action as the host keeps it, to be put back as it was.
struct HostSignalAction {
    alignas(16) unsigned char Host[256] = {};
};

// A set of signals for SignalMask and PollInputMasked: signal n is bit n - 1.
constexpr uint64_t SignalBit(int signal) { return uint64_t(1) << (signal - 1); }
// How SignalMask changes the signals held back.
enum : int { SignalsBlock = 0, SignalsUnblock = 1, SignalsSetMask = 2 };
