// Bookkeeping of the emulated machine for tests, installed as its trace
// before any test runs.
#include "tests/support/pc_log.h"

#include <cstring>

#include "platform/machine/trace.h"

namespace {

// Counts the emulated machine's port reads and BIOS calls in callbacks that a static initializer
// hands to PcInstallTrace. The latest calls also go into a ring buffer, which the query functions
// read from CallLogStart onwards. PoweredUp clears the counters and empties the ring by resetting
// its two indexes.
uint32_t PortReads[0x400];  // ISA decodes ten address lines
uint32_t CallCounts[256];
BiosCall CallLog[BiosCallLogLimit];
size_t CallLogStart = 0;
size_t CallLogCount = 0;

void Called(uint8_t ah, uint8_t al, uint8_t bl) {
    CallCounts[ah]++;
    BiosCall c{ah, al, bl};
    if (CallLogCount < BiosCallLogLimit) {
        CallLog[(CallLogStart + CallLogCount++) % BiosCallLogLimit] = c;
    } else {
        // The ring is full, so CallLogStart marks the oldest entry: it is overwritten and the next
        // one becomes the oldest, with 255 wrapping to 0.
        CallLog[CallLogStart] = c;
        CallLogStart = (CallLogStart + 1) % BiosCallLogLimit;
    }
}

// Raises the count of service 0x0E without a log entry, so the count can exceed what the log
// shows.
void Teletype() { CallCounts[0x0E]++; }

void PortRead(uint16_t port) { PortReads[port & 0x3FF]++; }

void PoweredUp() {
    std::memset(PortReads, 0, sizeof PortReads);
    std::memset(CallCounts, 0, sizeof CallCounts);
    CallLogStart = CallLogCount = 0;
}

[[maybe_unused]] const bool Installed = (PcInstallTrace({Called, Teletype, PortRead, PoweredUp}), true);

}  // namespace

uint32_t BiosCallCount(uint8_t service) { return CallCounts[service]; }
size_t BiosCallLogSize() { return CallLogCount; }

BiosCall BiosCallLogEntry(size_t index) {
    if (index >= CallLogCount) return {0, 0, 0};
    return CallLog[(CallLogStart + index) % BiosCallLogLimit];
}

uint32_t PortReadCount(uint16_t port) { return PortReads[port & 0x3FF]; }
void ResetPortReadCount() { std::memset(PortReads, 0, sizeof PortReads); }
