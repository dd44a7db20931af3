// INT 10h: each call is told to the trace and handed to its service group.
#include "platform/machine/bios.h"

#include "platform/machine/trace.h"

void BiosVideo(Registers& r) {
    const PcTrace& trace = PcInstalledTrace();
    if (trace.BiosCalled) trace.BiosCalled(HighByte(r.AX), LowByte(r.AX), LowByte(r.BX));
    switch (HighByte(r.AX)) {
#define BIOS_SERVICE_CASE(Ah, Name, Group) \
    case BiosAh##Name: Bios##Group##Service(r); break;
        BIOS_VIDEO_SERVICES(BIOS_SERVICE_CASE)
#undef BIOS_SERVICE_CASE
    default: break;
    }
}
