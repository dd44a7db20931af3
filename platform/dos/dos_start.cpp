// Program start: what DOS and the BIOS have set up before a program runs.
#include "platform/dos/dos_start.h"

#include <cerrno>
#include <csignal>

#include "platform/dos/dos_command.h"
#include "platform/host/host.h"
#include "platform/host/host_flags.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/terminal/mirror.h"

namespace {

// A program started with standard input, output or error closed (from a
// careless scheduler, say) would hand that number to the next file it
// opens, and the run-time error report would land in a work file. Each
// closed one is opened on /dev/null first; open gives the lowest free
// number, so they are filled in order.
void OpenClosedStandardHandles() {
    for (int handle = 0; handle <= 2; ++handle) {
        FileIdentity st;
        if (DosHost.StatHandle(handle, &st) == 0 || errno != EBADF) continue;
        int fd = DosHost.Open("/dev/null", O_RDWR | O_NOCTTY, 0);
        if (fd >= 0 && fd != handle) DosHost.Close(fd);
    }
}

}  // namespace

void DosStart(int argc, char** argv) {
    OpenClosedStandardHandles();
    // A closed pipe on standard output and a file-size limit (ulimit -f) are
    // write errors the program reports, not a silent death.
    DosHost.SignalIgnore(SIGPIPE);
    DosHost.SignalIgnore(SIGXFSZ);
    DosSetCommandLine(argc, argv);
    PcReset(HostProfile);  // also gives the heap its default size
    TerminalStart();
}
