// The host's machine profile and the one powered up.
#include "platform/machine/profile.h"

namespace {

// Holds the one current machine profile and sorts adapter kinds into EGA-class and monochrome
// ones, two groups that overlap in EgaMono and VgaMono.
constexpr MachineProfile HostMachine() {
    return {.Name = "host", .Adapter = AdapterKind::VgaColor, .VideoMode = 3, .Columns = 80, .Rows = 25,
            .EgaMemoryKB = 256, .ModelByte = 0xFC, .Convertible5140 = false, .Has3270Table = false,
            .Table3270Byte2 = 0, .Table3270Byte6 = 0, .InactiveEga = false, .HasVgaBios = true,
            .DisplayCode = 8, .Signature = false, .Cpu = CpuModel::I80386, .CursorShape = 0x0607, .ActivePage = 0};
}

constinit MachineProfile Machine{};

}  // namespace

// Constant initialisation makes this ready before any dynamic initialiser runs, which the power-up
// before main relies on.
constinit const MachineProfile HostProfile = HostMachine();

const MachineProfile& CurrentMachine() { return Machine; }

// Copies the profile, so the caller's object need not outlive the call.
void SetCurrentMachine(const MachineProfile& profile) { Machine = profile; }

bool IsEgaClass(AdapterKind a) {
    return a == AdapterKind::EgaColor || a == AdapterKind::EgaMono || a == AdapterKind::VgaColor ||
           a == AdapterKind::VgaMono;
}

bool IsMonoAdapter(AdapterKind a) {
    return a == AdapterKind::Mda || a == AdapterKind::EgaMono || a == AdapterKind::VgaMono;
}
