// VEXSET: the full-screen editor of the area settings.
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_identity.h"
#include "platform/dos/dos_process.h"
#include "vexset/vexset.h"

int main(int argc, char** argv) {
    DosStart(argc, argv, &VexsetAbout);
    DosBecomeBoardOwner("vexset");  // root in a board user's folder works as that user
    RequireScreenTerminal();
    StartVexset();
    RunVexset();
    DosExit(0);
}
