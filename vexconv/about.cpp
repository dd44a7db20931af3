// What vexconv answers to --help and --version.
#include "vexconv/vexconv.h"

// Holds the help and version texts that main hands to DosStart before it takes the lock or asks
// anything. Adjacent literals join into one string, so the comma after the README line is what
// divides the two texts. VEX_VERSION must be a string literal for the same reason. The exit codes
// and the range 0 to 32767 are typed out here, so a change to AnswerRefusedExit or
// MaxDefaultMaximum needs one here too.
const ProgramAbout VexconvAbout = {
    "Usage: vexconv            turn release 1.0's VEXLOR.CFG into VEXLOR11.CFG,\n"
    "                          in the board's folder, and erase VEXLOR.CFG; it\n"
    "                          asks for the maximum messages every area gets\n"
    "       echo 150 | vexconv the same, answered from a pipe\n"
    "       vexconv --help     this text\n"
    "       vexconv --version  the version\n"
    "Other parameters are ignored.\n"
    "\n"
    "Environment:\n"
    "  TERM  the terminal the texts are shown on\n"
    "  VEXLOR_DRIVE_A ... VEXLOR_DRIVE_Z   as for vexlor\n"
    "\n"
    "Exit status:\n"
    "  0              converted; VEXLOR.CFG is gone\n"
    "  5              no VEXLOR.CFG here; no file touched\n"
    "  65             no answer, or one outside 0 to 32767; no file touched\n"
    "  75             the board is in use by another vexlor, vexset or vexconv\n"
    "  106            the answer is no number; no file touched\n"
    "  129, 130, 143  stopped by SIGHUP, SIGINT or SIGTERM\n"
    "  other          a run-time error, told in one line on standard error\n"
    "\n"
    "The manual: man vexconv. The guide: README.md (/usr/share/doc/vexlor/).\n",
    "vexconv " VEX_VERSION " (Vexlor message base tools)\n"
    "Copyright (c) 2026 the Vexlor developers; MIT licence.\n",
};
