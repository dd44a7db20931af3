// The terminal mirror. The displayed page of the emulated screen is compared
// with what was last sent and only the changed cells go out, in one write per
// refresh (frame.cpp). Keys are read raw from the same terminal (input.cpp).
// Every way out of the program puts the terminal's modes back; a stop
// (Ctrl-Z) gives the terminal back too, and the continued program takes it
// again and repaints (signals.cpp).
#include "platform/terminal/mirror.h"

#include <cerrno>
#include <string>

#include "platform/cleanup/cleanup.h"
#include "platform/host/host.h"
#include "platform/machine/video.h"
#include "platform/terminal/mirror_state.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminfo.h"

Mirror TerminalMirror;

namespace {

Mirror& M = TerminalMirror;

bool AtExitRegistered = false;
bool SignalsWithoutTerminal = false;

void SaveModes() { M.HaveModes = DosHost.TtyGetModes(M.Fd, &M.Saved) == 0; }

void SendStopSequence() {
    if (!M.Drawing) return;
    std::string out;
    MirrorComposeStop(out);
    MirrorWriteAll(out);
}

void AtExitStop() { TerminalStop(); }

// The machine tells the mirror of written cells and of the bell; the ways
// out of the program put the terminal back.
void InstallDisplay() {
    PcInstallDisplay({TerminalVideoWritten, TerminalBell});
    CleanupAtExit(TerminalStop);
}

// The terminal of this process, or -1: a job in the background must
// neither stop on the terminal nor draw on it.
int OpenForegroundTerminal() {
    int fd = DosHost.TtyOpen();
    if (fd >= 0 && (DosHost.IsTerminal(fd) != 1 || DosHost.TtyForegroundGroup(fd) != DosHost.ProcessGroup())) {
        DosHost.Close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace

void MirrorQuerySize() {
    int rows = 0, cols = 0;
    if (DosHost.TtyWindowSize(M.Fd, &rows, &cols) == 0 && rows > 0 && cols > 0) {
        M.TermRows = rows;
        M.TermCols = cols;
    } else {
        M.TermRows = M.Caps.Rows;
        M.TermCols = M.Caps.Cols;
    }
}

void MirrorWriteAll(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        int64_t n = DosHost.Write(M.Fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            DosHost.PollWritable(M.Fd, 100);
        } else {
            M.Drawing = false;
            return;
        }
    }
}

void TerminalStart() {
    if (M.Attached) return;
    int fd = OpenForegroundTerminal();
    // The signal handlers are there with or without a terminal: a stopped
    // program removes its incomplete file.
    if (fd < 0) {
        if (!SignalsWithoutTerminal) SignalsInstall();
        SignalsWithoutTerminal = true;
        return;
    }
    M = Mirror{};
    M.Fd = fd;
    M.OwnFd = true;
    InstallDisplay();
    M.Caps = TerminalCaps{};
    M.Caps.Utf8 = DosHost.LocaleIsUtf8() == 1;
    bool canDraw = TerminfoRead();
    SaveModes();
    MirrorQuerySize();
    MirrorBuildSgrTables();
    SignalsPrepareReset();
    M.Attached = true;
    M.Drawing = canDraw;
    SignalsInstall();
    if (!AtExitRegistered) {
        AtExitRegistered = true;
        DosHost.AtExit(AtExitStop);
    }
}

void TerminalAttachForTests(int fd, const TerminalCaps& caps) {
    TerminalStop();
    M = Mirror{};
    M.Fd = fd;
    M.OwnFd = false;
    InstallDisplay();
    M.Caps = caps;
    if (caps.CursorStyles) M.DefaultCursor = "\033[0 q";
    if (DosHost.IsTerminal(fd) == 1) SaveModes();
    MirrorQuerySize();
    MirrorBuildSgrTables();
    SignalsPrepareReset();
    M.Attached = true;
    M.Drawing = true;
}

void TerminalStop() {
    if (!M.Attached) return;
    SendStopSequence();
    SignalsRemove();
    SignalsLeaveRaw();
    if (M.Raw) DosHost.TtySetModes(M.Fd, &M.Saved, true);
    M.Raw = false;
    if (M.OwnFd) DosHost.Close(M.Fd);
    M.Attached = false;
    M.Drawing = false;
    M.Fd = -1;
}

bool TerminalActive() { return M.Drawing; }

void TerminalReadingKeys() { M.ReadingKeys = true; }

void TerminalRefresh() {
    if (!M.Drawing) return;
    M.LastRefreshMs = DosHost.CoarseMonotonicMs();
    M.Out.clear();
    MirrorComposeFrame(M.Out);
    if (!M.Out.empty()) MirrorWriteAll(M.Out);
}

void TerminalVideoWritten() {
    if (!M.Drawing) return;
    if (DosHost.CoarseMonotonicMs() - M.LastRefreshMs >= 50) TerminalRefresh();
}

void TerminalBell() {
    if (M.Drawing) MirrorWriteAll("\a");
}
