// What DOS hands every program, in one place: the start (standard handles,
// signals, the machine and the terminal), the command line, the
// environment, the date and the clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a program answers to a first parameter --help or --version: the
// whole text, lines ended with \n.
struct ProgramAbout {
    std::string_view Help;
    std::string_view Version;
};

// Program start: what DOS and the BIOS have set up before a program runs.
// Standard handles 0 to 2 opened on /dev/null where closed (so that no file
// takes their place), command line, the host machine profile, the terminal
// mirror and the signal handling: a closed pipe and a file-size limit are
// write errors, not deaths. Every main calls it first. With `about`, a
// first parameter --help or --version is answered on standard output and
// the program ends with 0 before the screen, the terminal or any file is
// touched.
void DosStart(int argc, char** argv, const ProgramAbout* about = nullptr);

// The command line as DOS gives it: parameters separated by blanks.
// Takes the program's arguments as DOS would hand them over: one tail.
void DosSetCommandLine(int argc, char** argv);
int DosParamCount();
std::string DosParamStr(int index);  // 1-based; empty when absent

// The environment.
// The value of an environment variable, empty when it is not set.
std::string DosGetEnv(std::string_view name);

// The date and the clock.
// The system date in local time.
struct DosDate {
    uint16_t Year;
    uint8_t Month;
    uint8_t Day;
    uint8_t DayOfWeek;  // 0 Sunday
};
DosDate DosGetDate();
// Tests may fix the date; nullptr returns to the host clock.
void DosSetDateForTests(const DosDate* date);

int64_t DosClockMs();  // monotonic
void DosSleepMs(uint32_t ms);
