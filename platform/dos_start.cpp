// Program start: what DOS and the BIOS have set up before a program runs.
#include <csignal>

#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/terminal.h"

void DosStart(int argc, char** argv) {
    // A closed pipe on standard output is a write error the program reports,
    // not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    DosSetCommandLine(argc, argv);
    PcReset(HostProfile);  // also gives the heap its default size
    TerminalStart();
}
