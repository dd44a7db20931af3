// Program start: what DOS and the BIOS have set up before a program runs.
#pragma once

// Standard handles 0 to 2 opened on /dev/null where closed (so that no file
// takes their place), command line, the host machine profile, the terminal
// mirror and the signal handling: a closed pipe and a file-size limit are
// write errors, not deaths. Every main calls it first.
void DosStart(int argc, char** argv);
