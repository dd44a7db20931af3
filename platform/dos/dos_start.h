// Program start: what DOS and the BIOS have set up before a program runs.
#pragma once

#include <string_view>

// What a program answers to a first parameter --help or --version: the
// whole text, lines ended with \n.
struct ProgramAbout {
    std::string_view Help;
    std::string_view Version;
};

// Standard handles 0 to 2 opened on /dev/null where closed (so that no file
// takes their place), command line, the host machine profile, the terminal
// mirror and the signal handling: a closed pipe and a file-size limit are
// write errors, not deaths. Every main calls it first. With `about`, a
// first parameter --help or --version is answered on standard output and
// the program ends with 0 before the screen, the terminal or any file is
// touched.
void DosStart(int argc, char** argv, const ProgramAbout* about = nullptr);
