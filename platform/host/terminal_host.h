// The host calls behind the terminal room (platform/terminal/), for the
// default host-call table in platform/dos.cpp, and the records they pass:
// the host's own records are kept whole in bytes, so that no file of the
// room but terminal_host.cpp needs the host's headers.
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

int HostTtyOpen();
int HostTtyWindowSize(int handle, int* rows, int* cols);
int HostTtyGetModes(int handle, TtyModes* modes);
int HostTtySetModes(int handle, const TtyModes* modes, bool drain);
int HostTtySetRaw(int handle, const TtyModes* from, TtyModes* raw);
int HostTtyForegroundGroup(int handle);
int HostProcessGroup();
int HostPollWritable(int handle, int timeoutMs);
int HostPollInputMasked(int handle, int timeoutMs, uint64_t mask);
int HostSignalMask(int how, uint64_t signals, uint64_t* old);
int HostSignalIgnored(int signal);
int HostSignalHandle(int signal, void (*handler)(int), bool restart, HostSignalAction* old);
int HostSignalRestore(int signal, const HostSignalAction* saved);
int HostRaiseSignal(int signal);
int HostLocaleIsUtf8();
int HostTermSetup(int handle);
const char* HostTermString(const char* name);
int HostTermFlag(const char* name);
int HostTermNumber(const char* name);
int64_t HostCoarseMonotonicMs();
int HostAtExit(void (*hook)());
