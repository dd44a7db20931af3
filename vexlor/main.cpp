// Vexlor: the unattended deletion run over the board's message index.
#include "common/screen.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_identity.h"
#include "platform/dos/dos_process.h"
#include "vexlor/vexlor.h"

int main(int argc, char** argv) {
    DosStart(argc, argv, &VexlorAbout);
    DosBecomeBoardOwner("vexlor");  // root in a board user's folder works as that user
    if (PreviewRequested()) StartPreview();
    ScreenInit();
    ShowBanner();
    PrepareToday();
    ChooseMode();
    CloseErrorLog();
    DosExit(0);
}
