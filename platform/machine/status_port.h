// The ports the programs read: 3DAh, the colour adapter's status register,
// whose bits 0 (display disabled) and 3 (vertical retrace) cycle as a
// display would, and 3BAh, the monochrome adapter's.
#pragma once

#include <cstddef>
#include <cstdint>

// Port input; a port nothing answers on reads FFh.
uint8_t PortIn(uint16_t port);

// Test hook: the values of the next reads of port 3DAh, after which the
// port cycles on.
void PcScriptStatusPort(const uint8_t* values, size_t count);

// The status port's own cycle, in reads: each scan line shows the display
// for StatusActiveReads reads and a horizontal retrace (bit 0) for
// StatusHorizontalReads; after StatusLinesPerFrame lines comes a vertical
// retrace (bits 0 and 3) of StatusVerticalReads reads.
constexpr uint32_t StatusActiveReads = 5;
constexpr uint32_t StatusHorizontalReads = 2;
constexpr uint32_t StatusLinesPerFrame = 20;
constexpr uint32_t StatusVerticalReads = 30;
constexpr uint8_t StatusDisplayDisabled = 0x01;
constexpr uint8_t StatusVerticalRetrace = 0x08;

// The cycle at its start and no script, as at power-up.
void StatusPortPowerUp();
