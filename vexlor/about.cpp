// What vexlor answers to --help and --version.
#include "vexlor/vexlor.h"

const ProgramAbout VexlorAbout = {
    "Usage: vexlor            the deletion run, in the board's folder\n"
    "       vexlor S          each area's settings, listed on standard output\n"
    "       vexlor --help     this text\n"
    "       vexlor --version  the version\n"
    "Only the first word counts. Any other shows a usage screen and ends with 0;\n"
    "without a terminal a line on standard error names the word.\n"
    "\n"
    "Environment:\n"
    "  VEXLOR_DRIVE_A ... VEXLOR_DRIVE_Z   the folder a DOS drive letter stands for\n"
    "  VEXLOR_PREVIEW=1      a preview: the board judged as a run would judge it,\n"
    "                        the marks listed on standard output, no file changed\n"
    "  VEXLOR_WRITER_WAIT=N  seconds to wait in all for the index's writers (10)\n"
    "  TERM                  the terminal the screen is drawn on\n"
    "\n"
    "Exit status:\n"
    "  0              done: a run, a preview, the listing, the usage screen\n"
    "  5              a problem logged in MSGERR.LOG, or run-time error 5\n"
    "  75             the board is in use by another vexlor, vexset or vexconv\n"
    "  76             another writer got in the way; the result was not applied\n"
    "  129, 130, 143  stopped by SIGHUP, SIGINT or SIGTERM\n"
    "  other          a run-time error, told in one line on standard error\n"
    "\n"
    "The manual: man vexlor. The guide: README.md (/usr/share/doc/vexlor/).\n",
    "vexlor " VEX_VERSION " (Vexlor message base tools)\n"
    "Copyright (c) 2026 the Vexlor developers; MIT licence.\n",
};
