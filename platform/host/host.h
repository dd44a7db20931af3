// The one door to Linux: every host call the programs make goes through the
// table DosHost, so that a test can make any one of them fail. The calls
// follow the host's convention: -1 and errno on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Which file a handle or name is and how it stood, as the host tells it:
// another file put in its place, or a write to it, changes one of Device,
// Inode, Size, ModifiedNs.
struct FileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;  // modification time, nanoseconds since 1970
    uint32_t Owner = 0;
    uint32_t Group = 0;
    uint32_t Mode = 0;       // permission bits (07777)
    uint64_t Links = 0;      // names the file has
    bool IsLink = false;
    bool IsRegular = false;
    bool IsFolder = false;
};

// Signals: a signal's action as the host keeps it, to be put back as it was
// (the host's own record, kept whole in bytes).
struct HostSignalAction {
    alignas(16) unsigned char Host[256] = {};
};
// A set of signals for SignalMask and PollInputMasked: signal n is bit n - 1.
constexpr uint64_t SignalBit(int signal) { return uint64_t(1) << (signal - 1); }
// How SignalMask changes the signals held back.
enum : int { SignalsBlock = 0, SignalsUnblock = 1, SignalsSetMask = 2 };

struct TtyModes;

// One field for each entry of host_entries.h, in its order.
struct DosHostCalls {
#define HOST_ENTRY(Name, HostCall, Returns, Parameters) Returns(*Name) Parameters;
#include "platform/host/host_entries.h"
#undef HOST_ENTRY
};

// The number of entries, and a check that the table has no field besides them.
constexpr int DosHostEntryCount = 0
#define HOST_ENTRY(Name, HostCall, Returns, Parameters) +1
#include "platform/host/host_entries.h"
#undef HOST_ENTRY
    ;
static_assert(sizeof(DosHostCalls) == DosHostEntryCount * sizeof(void (*)()), "every field of DosHost is an entry");

extern DosHostCalls DosHost;               // what the services call
extern const DosHostCalls DosHostDefault;  // the host's own calls
