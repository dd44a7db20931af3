// The emulated PC as a whole: powering it up as a machine profile says. Its
// parts each have a header of their own: memory.h (the ROM with it), bios_data.h,
// video.h, the BIOS video services (bios.h),
// status_port.h, cpu.h, profile.h and trace.h.
#pragma once

#include "platform/machine/profile.h"

// Powers the emulated PC up as the profile says: memory cleared, BIOS data
// area, ROM bytes, video memory blank (attribute 07h), ports, flags
// (interrupts enabled), and then whatever asked to be told (the heap
// empties itself to its default size). Until the first call the machine is
// the host profile, freshly powered up.
void PcReset(const MachineProfile& profile);

// What the run-time above the machine resets with it, called at the end of
// every power-up in the order asked. Up to eight.
void PcOnPowerUp(void (*poweredUp)());
