// The display status ports and their retrace cycle.
#include "platform/machine/status_port.h"

#include <vector>

#include "platform/machine/profile.h"
#include "platform/machine/trace.h"

namespace {

// Answers port reads with values that depend on how many reads came before, not on time. PortIn
// decides which port responds: 3DAh uses up the test script before falling back on the cycle,
// while 3BAh goes straight to the cycle. Both advance one shared StatusPhase, so cycle reads of
// either port move the other on.
constexpr uint16_t ColourStatusPort = 0x3DA;
constexpr uint16_t MonoStatusPort = 0x3BA;

constinit uint32_t StatusPhase = 0;
constinit std::vector<uint8_t> StatusScript;
constinit size_t StatusScriptPos = 0;

uint8_t StatusCycleValue() {
    constexpr uint32_t line = StatusActiveReads + StatusHorizontalReads;
    constexpr uint32_t frame = StatusLinesPerFrame * line + StatusVerticalReads;
    // A frame is 20 * 7 + 30 = 170 reads: phases 0 to 4 give 0, 5 and 6 give 1, and 140 to 169
    // give 9.
    uint32_t p = StatusPhase;
    StatusPhase = (StatusPhase + 1) % frame;
    if (p >= StatusLinesPerFrame * line) return StatusDisplayDisabled | StatusVerticalRetrace;
    return (p % line) < StatusActiveReads ? 0 : StatusDisplayDisabled;
}

uint8_t StatusPortValue() {
    if (StatusScriptPos < StatusScript.size()) return StatusScript[StatusScriptPos++];
    return StatusCycleValue();
}

}  // namespace

void StatusPortPowerUp() {
    StatusPhase = 0;
    StatusScript.clear();
    StatusScriptPos = 0;
}

uint8_t PortIn(uint16_t port) {
    // Only ten address bits count, so 7DAh reads as 3DAh.
    port &= 0x3FF;
    if (PcInstalledTrace().PortRead) PcInstalledTrace().PortRead(port);
    uint8_t value = 0xFF;  // nothing answers: the bus floats high
    const MachineProfile& machine = CurrentMachine();
    bool monoOnly = IsMonoAdapter(machine.Adapter) && !machine.InactiveEga;
    if (port == ColourStatusPort && !monoOnly) value = StatusPortValue();
    else if (port == MonoStatusPort && IsMonoAdapter(machine.Adapter)) value = StatusCycleValue();
    PcNotify(PcEvent::PortRead, port, value);
    return value;
}

void PcScriptStatusPort(const uint8_t* values, size_t count) {
    StatusScript.assign(values, values + count);
    StatusScriptPos = 0;
}
