// What vexset answers to --help and --version.
#include "vexset/vexset.h"

// The two texts fill the struct by position, usage first and version second. Adjacent literals
// join at compile time, so the lone comma after the guide line is what keeps them apart, and
// VEX_VERSION must itself be a string literal. Status 5 and the area limit are plain text here,
// while LoadAreaList passes 5 to FatalMessage and tests the count against MaxAreas; a change there
// has to be repeated here by hand.
const ProgramAbout VexsetAbout = {
    "Usage: vexset            edit each area's settings (VEXLOR11.CFG) on the\n"
    "                         terminal, in the board's folder (with MSGINFO.SYS)\n"
    "       vexset --help     this text\n"
    "       vexset --version  the version\n"
    "Other parameters are ignored.\n"
    "\n"
    "Environment:\n"
    "  TERM      the terminal: one that can place its cursor, 80 x 25 or larger\n"
    "  ESCDELAY  milliseconds a lone Esc waits for the rest of a key (200)\n"
    "  VEXLOR_DRIVE_A ... VEXLOR_DRIVE_Z   as for vexlor\n"
    "\n"
    "Exit status:\n"
    "  0              left normally, the settings saved\n"
    "  5              MSGINFO.SYS missing, empty or of more than 200 areas\n"
    "  69             the terminal cannot place its cursor; no file touched\n"
    "  75             the board is in use by another vexlor, vexset or vexconv\n"
    "  76             VEXLOR11.CFG changed meanwhile; yours are in VEXLOR11.NEW\n"
    "  129, 130, 143  stopped by SIGHUP, SIGINT or SIGTERM; nothing saved\n"
    "  other          a run-time error, told in one line on standard error\n"
    "\n"
    "The manual: man vexset. The guide: README.md (/usr/share/doc/vexlor/).\n",
    "vexset " VEX_VERSION " (Vexlor message base tools)\n"
    "Copyright (c) 2026 the Vexlor developers; MIT licence.\n",
};
