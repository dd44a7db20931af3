// The converter's steps, in the order main runs them.
#include "vexconv/vexconv.h"

#include <cstring>
#include <string>

#include "common/settings.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_hints.h"
#include "platform/console/console_input.h"
#include "platform/dos/dos_output.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_replace.h"
#include "platform/machine/bios.h"

ConverterState Converter;

namespace {

// Row and column are 0-based here.
void PlaceCursor(uint8_t row, uint8_t column) { BiosSetCursor(0, row, column); }

void WriteOut(std::string_view text) { DosCheck(DosWriteStdout(text), "standard output"); }
void WriteLineOut(std::string_view text) { DosCheck(DosWriteLineStdout(text), "standard output"); }

}  // namespace

void RefuseAnswer(std::string_view why) {
    WriteLineOut("");
    DosExitWithMessage(AnswerRefusedExit, "vexconv: " + std::string(why) +
                                              "; nothing converted, VEXLOR.CFG and VEXLOR11.CFG are as they were");
}

void ClearConverterScreen() {
    // Scroll up with AL = 0 blanks the whole window, row 0, column 0 to row
    // 24, column 79, in light grey on black (BH = 07h).
    BiosClearWindow(0x07, 0, 0, 24, 79);
    PlaceCursor(0, 0);
}

void AskDefaultMaximum() {
    WriteLineOut(" VEXCONV - VexlorConfigConvert ");
    WriteLineOut(" Convert .CFG files from Vexlor v1.0 to Vexlor v1.1 ");
    WriteLineOut("");
    WriteLineOut(" Please enter the default value  ");
    WriteOut(" for maximum messages this area: ");

    int32_t answer = 0;
    IntegerReadInfo read;
    uint16_t code = DosReadInteger(answer, &read);
    if (read.TooLarge) RefuseAnswer(std::string("the answer is larger than ") + std::to_string(MaxDefaultMaximum));
    if (code != DosOk) {
        // As the run-time reports it, and the exit code stays; what is left
        // is the news that no file was touched.
        WriteLineOut("");
        DosExitWithMessage(uint8_t(code), "Runtime error " + std::to_string(code) + ": " + RunTimeErrorText(code) +
                                              " (default maximum); nothing converted, VEXLOR.CFG and VEXLOR11.CFG "
                                              "are as they were");
    }
    // End of input, or a number the deletion run would read as 0 or as
    // negative, would let it delete every unkept message of every area.
    if (read.EndedBeforeDigit) RefuseAnswer("no answer was given (end of input)");
    if (answer < 0 || answer > MaxDefaultMaximum)
        RefuseAnswer(std::to_string(answer) + " is not a maximum from 0 to " + std::to_string(MaxDefaultMaximum));
    Converter.DefaultMaximum = uint16_t(answer);

    WriteLineOut("");
    WriteLineOut(" Processing area ");
}

void ConvertSettings() {
    RecordFile oldFile;
    if (uint16_t opened = RecordOpenRead(oldFile, OldSettingsFileName, OldSettingsRecordSize); opened != DosOk) {
        // A link the link rule refuses is no missing file; nothing is touched.
        if (DosRefusedLink()) DosRefusedLinkError(OldSettingsFileName);
        WriteLineOut("Sorry, but I couldn't find your old VEXLOR.CFG file!");
        std::string there = DosWhatIsThere(OldSettingsFileName, opened);
        std::string hint = there.empty() ? "vexconv: no VEXLOR.CFG in " + DosCurrentFolder() +
                                               ". Run vexconv in the board's folder, where release 1.0 kept "
                                               "VEXLOR.CFG; nothing was converted."
                                         : "vexconv: VEXLOR.CFG in " + DosCurrentFolder() + " " + there +
                                               "; nothing was converted.";
        if (DosStdoutIsConsole()) WriteLineOut(hint);
        DosTellLine(hint);
        DosExit(5);
    }

    // The new file is written beside the old settings under a temporary
    // name, so a failure half way leaves an existing "VEXLOR11.CFG" whole.
    RecordFile newFile;
    DosCheck(SettingsCreate(newFile), SettingsTempName);

    // Every whole record is converted: the old file is erased afterwards,
    // so an area left out here would be lost for good.
    uint64_t records = 0;
    DosCheck(RecordFileSize(oldFile, records), OldSettingsFileName);

    uint8_t oldRecord[OldSettingsRecordSize];
    uint8_t newRecord[AreaSettingsSize];
    for (Converter.AreaCounter = 1; Converter.AreaCounter <= records; ++Converter.AreaCounter) {
        DosCheck(RecordRead(oldFile, oldRecord, 1, nullptr), OldSettingsFileName);
        std::memcpy(newRecord, oldRecord, OldSettingsRecordSize);
        newRecord[5] = uint8_t(Converter.DefaultMaximum & 0xFF);
        newRecord[6] = uint8_t(Converter.DefaultMaximum >> 8);
        DosCheck(RecordWrite(newFile, newRecord, 1), SettingsTempName);

        PlaceCursor(AreaCounterRow - 1, AreaCounterColumn - 1);
        WriteOut(std::to_string(Converter.AreaCounter));
    }
    Converter.AreaCounter = records;
    // The last area number ends its line, so that what follows (the shell's
    // prompt, the next line of a log) starts on a line of its own.
    if (records > 0) WriteLineOut("");

    DosCheck(RecordClose(oldFile), OldSettingsFileName);
    DosCheck(SettingsCommit(newFile), SettingsFileName);
    // Only now that the new file is complete and in its place.
    DosCheck(DosErase(OldSettingsFileName), OldSettingsFileName);
}
