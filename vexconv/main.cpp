// VEXCONV: converts the release 1.0 settings file to release 1.1.
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_identity.h"
#include "platform/dos/dos_process.h"
#include "platform/sharing/board_sharing.h"
#include "vexconv/vexconv.h"

int main(int argc, char** argv) {
    DosStart(argc, argv, &VexconvAbout);
    DosBecomeBoardOwner("vexconv");  // root in a board user's folder works as that user
    DosTakeBoardLock();  // one writer of VEXLOR11.CFG at a time
    ClearConverterScreen();
    AskDefaultMaximum();
    ConvertSettings();
    DosExit(0);
}
