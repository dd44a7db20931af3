// The settings converter: turns a release 1.0 settings file ("VEXLOR.CFG",
// 5-byte records) into the release 1.1 file ("VEXLOR11.CFG", 7-byte
// records), giving every area the one maximum count the operator enters.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_process.h"

constexpr const char* OldSettingsFileName = "VEXLOR.CFG";
constexpr uint16_t OldSettingsRecordSize = 5;

// Screen row and column (1-based) where the area counter is written.
constexpr uint8_t AreaCounterRow = 7;
constexpr uint8_t AreaCounterColumn = 18;

constexpr int32_t MaxDefaultMaximum = 32767;  // the deletion run reads the count as signed
// Exit code of a refused answer (end of input, or out of range).
constexpr uint8_t AnswerRefusedExit = 65;

// The converter's state, its variables under their names.
struct ConverterState {
    uint16_t DefaultMaximum = 0;  // the maximum count every area gets: the answer, 0 to MaxDefaultMaximum
    uint32_t AreaCounter = 0;     // areas converted so far; the last value shown on the screen
};
extern ConverterState Converter;

// The answers to --help and --version.
extern const ProgramAbout VexconvAbout;

// BIOS scroll-up of the whole 80x25 screen in light grey, cursor home.
void ClearConverterScreen();
// Shows the texts and the prompt, reads the default maximum from standard
// input, then starts the "Processing area" line. Before any file is opened,
// a reply that is no number ends the program with error 106, and the end of
// the input before any digit or a number outside 0 to 32767 through
// RefuseAnswer.
void AskDefaultMaximum();
// Ends the line, tells on standard error why the answer is refused and that
// no file was touched, and ends the program with AnswerRefusedExit.
[[noreturn]] void RefuseAnswer(std::string_view why);
// Copies every whole record of the old file into the new one with
// DefaultMaximum appended, counting the areas on the screen. The new file
// takes its place only once complete; the old file is erased after that.
// Ends the program with exit code 5 when the old file cannot be opened.
void ConvertSettings();
