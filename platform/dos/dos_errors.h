// Run-time errors and program exit: the DOS error numbers, the one-line
// report of a failed file service, and the one way out of a program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// DOS and run-time error numbers, as the run-time error report gives them.
enum : uint16_t {
    DosOk = 0,
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyOpenFiles = 4,
    DosAccessDenied = 5,
    DosNotSameDevice = 17,    // rename across host file systems
    DosDiskReadError = 100,   // also a record read short
    DosDiskWriteError = 101,  // also a short write or a full disk
    DosFileNotOpen = 103,
    DosFileNotOpenForInput = 104,
    DosFileNotOpenForOutput = 105,
    DosInvalidNumericFormat = 106,
    DosHeapOverflow = 203,    // no heap block large enough
};

// The DOS code for a failed host call; `writing` picks the code for an
// unexpected failure of a write (101) rather than of a read or open.
uint16_t DosErrorFromErrno(int error, bool writing);

// The one way out of a program: this process's incomplete file goes (for a
// code other than 0), the terminal is restored, output flushed, the lines
// told at exit written, and the process ends with the code.
[[noreturn]] void DosExit(uint8_t code);
// Ends the program with a message of its own: the terminal comes back, the
// line goes to standard error, the process ends with the code.
[[noreturn]] void DosExitWithMessage(uint8_t code, std::string_view line);

// The run-time error path: a one-line report on standard error such as
// "Runtime error 2: file not found (VEXLOR11.CFG)" and the number as the
// exit code.
[[noreturn]] void RunTimeError(uint16_t code, std::string_view what);
// The report's words for a run-time error number.
const char* RunTimeErrorText(uint16_t code);
// Every file operation is checked right after it: a non-zero code ends the
// program through RunTimeError.
void DosCheck(uint16_t code, std::string_view what);
// A name as a report shows it: control bytes as \xNN.
std::string ShownName(std::string_view name);
// All of `text` to standard error, at once and unbuffered.
void WriteStandardError(std::string_view text);
// For a DOS name with a drive letter whose VEXLOR_DRIVE_X is not set: the
// line that says to set it; "" for any other name.
std::string DosDriveHint(std::string_view dosName);
// "VEXLOR_DRIVE_C" for a DOS name that starts with a drive letter, else "".
std::string DosDriveVariable(std::string_view dosName);

// A line for standard error once the program ends (after the terminal is
// back): what a file service could not do as it should, such as keeping a
// file's owner.
void DosTellAtExit(std::string_view line);

// Why the last file service refused a name by the link rule or for what
// stands at it, for the report; empty when it did not. RunTimeError adds it
// to a report of DosAccessDenied.
const std::string& DosRefusal();
// True when that refusal was of a symbolic link by the link rule: a program
// then stops with run-time error 5 rather than taking the file as missing.
bool DosRefusedLink();
// Ends the program with run-time error 5 naming `what` and the refusal.
[[noreturn]] void DosRefusedLinkError(std::string_view what);
// Forgets the last refusal: every file service starts with it.
void DosClearRefusal();
// Records why (`link`: by the link rule) and gives DosAccessDenied.
uint16_t DosRefuse(std::string_view why, bool link = false);
