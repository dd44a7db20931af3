// The machines the tests drive the programs with.
#include "tests/support/machine_profiles.h"

#include <cstring>

namespace {

// Builds the table of simulated machines and finds an entry in it by name. A base builder fills in
// a whole profile for one family of adapter, and the modifiers take a finished profile by value,
// change a few fields and return the copy, so they can wrap a base builder's result inside the
// table. The builders are constexpr and share no state. The lookup walks the table until it meets
// the entry without a name.
constexpr MachineProfile Mda(const char* name, uint16_t cursor) {
    // Designated initialisers have to follow the order in which MachineProfile declares its
    // fields, here and in the other base builders; reordering the struct stops them from
    // compiling.
    return {.Name = name, .Adapter = AdapterKind::Mda, .VideoMode = 7, .Columns = 80, .Rows = 25,
            .EgaMemoryKB = 0, .ModelByte = 0xFF, .Convertible5140 = false, .Has3270Table = false,
            .Table3270Byte2 = 0, .Table3270Byte6 = 0, .InactiveEga = false, .HasVgaBios = false,
            .DisplayCode = 0, .Signature = false, .Cpu = CpuModel::I8086, .CursorShape = cursor, .ActivePage = 0};
}

// Mode and columns are taken as given and not checked against each other, so the caller must pass
// a pair that fits, such as mode 3 with 80 columns or mode 1 with 40.
constexpr MachineProfile Cga(const char* name, uint8_t mode, uint8_t cols) {
    return {.Name = name, .Adapter = AdapterKind::Cga, .VideoMode = mode, .Columns = cols, .Rows = 25,
            .EgaMemoryKB = 0, .ModelByte = 0xFF, .Convertible5140 = false, .Has3270Table = false,
            .Table3270Byte2 = 0, .Table3270Byte6 = 0, .InactiveEga = false, .HasVgaBios = false,
            .DisplayCode = 0, .Signature = false, .Cpu = CpuModel::I8086, .CursorShape = 0x0607, .ActivePage = 0};
}

// The kind decides both the mode and the cursor: EgaMono gets mode 7 and 0B0Ch, any other kind
// mode 3 and 0607h. It is stored unchecked, so it should be one of the EGA kinds.
constexpr MachineProfile Ega(const char* name, AdapterKind kind, uint8_t rows, uint16_t kb) {
    bool mono = kind == AdapterKind::EgaMono;
    return {.Name = name, .Adapter = kind, .VideoMode = uint8_t(mono ? 7 : 3), .Columns = 80, .Rows = rows,
            .EgaMemoryKB = kb, .ModelByte = 0xFC, .Convertible5140 = false, .Has3270Table = false,
            .Table3270Byte2 = 0, .Table3270Byte6 = 0, .InactiveEga = false, .HasVgaBios = false,
            .DisplayCode = 0, .Signature = false, .Cpu = CpuModel::I80286,
            .CursorShape = uint16_t(mono ? 0x0B0C : 0x0607), .ActivePage = 0};
}

// The mono flag picks adapter, mode and cursor together, so these three cannot disagree. The
// display code is separate and has to be chosen to suit. The model byte is FCh whatever processor
// is passed.
constexpr MachineProfile Vga(const char* name, bool mono, uint8_t rows, uint8_t code, CpuModel cpu) {
    return {.Name = name, .Adapter = mono ? AdapterKind::VgaMono : AdapterKind::VgaColor,
            .VideoMode = uint8_t(mono ? 7 : 3), .Columns = 80, .Rows = rows, .EgaMemoryKB = 256,
            .ModelByte = 0xFC, .Convertible5140 = false, .Has3270Table = false, .Table3270Byte2 = 0,
            .Table3270Byte6 = 0, .InactiveEga = false, .HasVgaBios = true, .DisplayCode = code,
            .Signature = false, .Cpu = cpu, .CursorShape = uint16_t(mono ? 0x0B0C : 0x0607), .ActivePage = 0};
}

// Leaves the adapter and mode of the base alone, which lets the table put the same 3270 answer on
// a colour and on a monochrome machine.
constexpr MachineProfile With3270(MachineProfile p, uint8_t byte2, uint8_t byte6) {
    p.Has3270Table = true;
    p.Table3270Byte2 = byte2;
    p.Table3270Byte6 = byte6;
    return p;
}

// The model byte and the 5140 flag are set apart because the table needs both pairings: two
// machines have F9h, and only one of them has the flag.
constexpr MachineProfile WithModel(MachineProfile p, uint8_t model, bool table5140) {
    p.ModelByte = model;
    p.Convertible5140 = table5140;
    return p;
}

// The adapter stays Mda although the EGA memory size is filled in, so the profile describes an EGA
// that is present but not the one in use.
constexpr MachineProfile InactiveEgaBesideMda() {
    MachineProfile p = Mda("ega-inactive-mda", 0x0B0C);
    p.InactiveEga = true;
    p.EgaMemoryKB = 256;
    p.ModelByte = 0xFC;
    p.Cpu = CpuModel::I80286;
    return p;
}

// Equals "cga-mode3" in everything but the name and the signature, so a different result between
// the two comes from the signature alone.
constexpr MachineProfile WithSignature() {
    MachineProfile p = Cga("signature", 3, 80);
    p.Signature = true;
    return p;
}

// The page is the only setting that differs from "cga-mode3".
constexpr MachineProfile ShowingPage(const char* name, uint8_t page) {
    MachineProfile p = Cga(name, 3, 80);
    p.ActivePage = page;
    return p;
}

}  // namespace

// New machines go before the empty last entry, since a search stops there. Names should be unique,
// because the first match wins. The four "cpu-" rows differ only in name and processor, which
// isolates the processor check.
const MachineProfile MachineProfiles[] = {
    HostProfile,
    Mda("mda", 0x0B0C),
    Mda("mda-0607", 0x0607),
    Cga("cga-mode3", 3, 80),
    Cga("cga-mode1", 1, 40),
    WithModel(Cga("cga-fd", 3, 80), 0xFD, false),
    ShowingPage("cga-page2", 2),
    Ega("ega-color-256-43", AdapterKind::EgaColor, 43, 256),
    Ega("ega-color-256-25", AdapterKind::EgaColor, 25, 256),
    Ega("ega-color-64-25", AdapterKind::EgaColor, 25, 64),
    Ega("ega-mono", AdapterKind::EgaMono, 25, 256),
    Vga("vga-color", false, 25, 8, CpuModel::I80386),
    Vga("vga-color-50", false, 50, 8, CpuModel::I80386),
    Vga("vga-mono", true, 25, 7, CpuModel::I80386),
    Vga("vga-ffh", false, 25, 0xFF, CpuModel::I80386),
    WithModel(Cga("f9-5140", 7, 80), 0xF9, true),  // its display stands in for the monochrome adapter
    WithModel(Cga("f9-cga", 3, 80), 0xF9, false),
    With3270(Cga("3270-byte2-0", 3, 80), 0, 0),
    With3270(Cga("3270-byte6-bit2", 3, 80), 1, 0x04),
    With3270(Cga("3270-byte6-clear", 3, 80), 1, 0),
    With3270(Cga("3270-byte2-ffh", 3, 80), 0xFF, 0),
    With3270(Mda("3270-mda", 0x0B0C), 0, 0),
    InactiveEgaBesideMda(),
    WithSignature(),
    Vga("cpu-8086", false, 25, 8, CpuModel::I8086),
    Vga("cpu-80186", false, 25, 8, CpuModel::I80186),
    Vga("cpu-80286", false, 25, 8, CpuModel::I80286),
    Vga("cpu-80386", false, 25, 8, CpuModel::I80386),
    MachineProfile{},
};

// Compares the exact name, case included. The result points into the table, so the caller must not
// free it; an unknown or null name gives nullptr.
const MachineProfile* FindMachineProfile(const char* name) {
    if (!name) return nullptr;
    for (const MachineProfile* p = MachineProfiles; p->Name; p++)
        if (std::strcmp(p->Name, name) == 0) return p;
    return nullptr;
}
