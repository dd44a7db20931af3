// The machines the tests drive the programs with: every kind of display
// adapter, mode, BIOS and processor that the screen detection tells apart.
#pragma once

#include "platform/machine/profile.h"

// Every profile, ending with a profile whose Name is nullptr.
extern const MachineProfile MachineProfiles[];
const MachineProfile* FindMachineProfile(const char* name);
