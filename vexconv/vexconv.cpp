// The converter's steps, in the order main runs them.
#include "vexconv/vexconv.h"

#include <cstring>
#include <string>

#include "common/settings.h"
#include "platform/dos.h"
#include "platform/pc.h"

uint16_t DefaultMaximum = 0;
uint32_t AreaCounter = 0;

namespace {

// BIOS video service 02h on page 0; row and column are 0-based here.
void PlaceCursor(uint8_t row, uint8_t column) {
    Registers regs{};
    SetHighByte(regs.AX, 0x02);
    SetHighByte(regs.BX, 0);
    SetHighByte(regs.DX, row);
    SetLowByte(regs.DX, column);
    BiosVideo(regs);
}

void WriteOut(std::string_view text) { DosCheck(DosWriteStdout(text), "standard output"); }
void WriteLineOut(std::string_view text) { DosCheck(DosWriteLineStdout(text), "standard output"); }

}  // namespace

void ClearConverterScreen() {
    Registers regs{};
    regs.AX = 0x0600;  // scroll up, AL = 0: blank the whole window
    regs.BX = 0x0700;  // BH = 07h: light grey on black
    regs.CX = 0x0000;  // row 0, column 0
    regs.DX = 0x184F;  // row 24, column 79
    BiosVideo(regs);
    PlaceCursor(0, 0);
}

void AskDefaultMaximum() {
    WriteLineOut(" VEXCONV - VexlorConfigConvert ");
    WriteLineOut(" Convert .CFG files from Vexlor v1.0 to Vexlor v1.1 ");
    WriteLineOut("");
    WriteLineOut(" Please enter the default value  ");
    WriteOut(" for maximum messages this area: ");

    int32_t answer = 0;
    uint16_t code = DosReadInteger(answer);
    if (code != DosOk) RunTimeError(code, "default maximum");
    DefaultMaximum = uint16_t(uint32_t(answer) & 0xFFFF);

    WriteLineOut("");
    WriteLineOut(" Processing area ");
}

void ConvertSettings() {
    RecordFile oldFile;
    if (RecordOpenRead(oldFile, OldSettingsFileName, OldSettingsRecordSize) != DosOk) {
        WriteLineOut("Sorry, but I couldn't find your old VEXLOR.CFG file!");
        DosExit(5);
    }

    // The new file is written beside the old settings under a temporary
    // name, so a failure half way leaves an existing "VEXLOR11.CFG" whole.
    RecordFile newFile;
    DosCheck(SettingsCreate(newFile), SettingsTempName);

    // Every whole record is converted: the old file is erased afterwards,
    // so an area left out here would be lost for good.
    uint32_t records = 0;
    DosCheck(RecordFileSize(oldFile, records), OldSettingsFileName);

    uint8_t oldRecord[OldSettingsRecordSize];
    uint8_t newRecord[AreaSettingsSize];
    for (AreaCounter = 1; AreaCounter <= records; ++AreaCounter) {
        DosCheck(RecordRead(oldFile, oldRecord, 1, nullptr), OldSettingsFileName);
        std::memcpy(newRecord, oldRecord, OldSettingsRecordSize);
        newRecord[5] = uint8_t(DefaultMaximum & 0xFF);
        newRecord[6] = uint8_t(DefaultMaximum >> 8);
        DosCheck(RecordWrite(newFile, newRecord, 1), SettingsTempName);

        PlaceCursor(AreaCounterRow - 1, AreaCounterColumn - 1);
        WriteOut(std::to_string(AreaCounter));
    }
    AreaCounter = records;

    DosCheck(RecordClose(oldFile), OldSettingsFileName);
    DosCheck(SettingsCommit(newFile), SettingsFileName);
    // Only now that the new file is complete and in its place.
    DosCheck(DosErase(OldSettingsFileName), OldSettingsFileName);
}
