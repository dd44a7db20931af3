// What the tests watch the emulated machine with.
#pragma once

#include <cstdint>

// Every INT 10h call as loaded, every character of DOS console output,
// every port read, and each power-up. A member left null is not told.
struct PcTrace {
    void (*BiosCalled)(uint8_t ah, uint8_t al, uint8_t bl);
    void (*Teletype)();
    void (*PortRead)(uint16_t port);
    void (*PoweredUp)();
};
void PcInstallTrace(const PcTrace& trace);
const PcTrace& PcInstalledTrace();  // for the machine's parts that report to it

// The event hook sees every port read (with the value read) and every
// change of the interrupt flag, in order.
enum class PcEvent : uint8_t { PortRead, InterruptsOff, InterruptsOn };
using PcEventHook = void (*)(PcEvent event, uint16_t port, uint8_t value);
void PcSetEventHook(PcEventHook hook);  // nullptr: none
void PcNotify(PcEvent event, uint16_t port, uint8_t value);  // tells the hook, if any
