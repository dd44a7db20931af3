// The tests' trace and event hook of the emulated machine.
#include "platform/machine/trace.h"

namespace {

constinit PcTrace Trace{};  // what the tests watch the machine with, when installed
constinit PcEventHook EventHook = nullptr;

}  // namespace

void PcInstallTrace(const PcTrace& trace) { Trace = trace; }

const PcTrace& PcInstalledTrace() { return Trace; }

void PcSetEventHook(PcEventHook hook) { EventHook = hook; }

void PcNotify(PcEvent event, uint16_t port, uint8_t value) {
    if (EventHook) EventHook(event, port, value);
}
