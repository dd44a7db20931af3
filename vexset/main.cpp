// VEXSET: the full-screen editor of the area settings.
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_start.h"
#include "vexset/vexset.h"

int main(int argc, char** argv) {
    DosStart(argc, argv, &VexsetAbout);
    RequireScreenTerminal();
    StartVexset();
    RunVexset();
    DosExit(0);
}
