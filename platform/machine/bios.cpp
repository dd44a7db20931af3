// INT 10h: each call is told to the trace and handed to its service group.
#include "platform/machine/bios.h"

#include "platform/machine/trace.h"

void BiosVideo(Registers& r) {
    const PcTrace& trace = PcInstalledTrace();
    if (trace.BiosCalled) trace.BiosCalled(HighByte(r.AX), LowByte(r.AX), LowByte(r.BX));
    switch (HighByte(r.AX)) {
    case 0x01:
    case 0x02:
    case 0x03: BiosCursorService(r); break;
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x0E: BiosPageService(r); break;
    case 0x0F:
    case 0x12:
    case 0x15:
    case 0x1A:
    case 0x30: BiosAdapterService(r); break;
    default: break;
    }
}
