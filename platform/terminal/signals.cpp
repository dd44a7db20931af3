// The handlers only use what was prepared before they could run, and only
// calls that may run in a signal handler.
#include "platform/terminal/signals.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/cleanup/cleanup.h"
#include "platform/host/host.h"
#include "platform/terminal/mirror_state.h"

namespace {

Mirror& M = TerminalMirror;

const int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int FatalSignalCount = int(sizeof FatalSignals / sizeof FatalSignals[0]);
const int JobSignals[] = {SIGTSTP, SIGCONT};
constexpr int JobSignalCount = int(sizeof JobSignals / sizeof JobSignals[0]);

// The room's signal state. What the handlers need is prepared before they
// can run; what they note is taken by the mirror's next refresh.
struct SignalState {
    volatile sig_atomic_t WindowChanged = 0;  // a resize: size again and repaint
    volatile sig_atomic_t Continued = 0;      // the program went on after a stop: repaint
    volatile sig_atomic_t Raw = 0;            // the handlers' copy of Mirror::Raw
    TtyModes RawModes{};                      // the raw modes, to take again after a stop
    int Fd = -1;
    TtyModes Modes{};
    bool HaveModes = false;
    char ResetString[64] = {};
    size_t ResetLength = 0;
    HostSignalAction OldActions[FatalSignalCount];
    bool Installed[FatalSignalCount] = {};
    HostSignalAction OldWinch;
    bool WinchInstalled = false;
    HostSignalAction OldJobActions[JobSignalCount];
    bool JobInstalled[JobSignalCount] = {};
};
SignalState S;

void FatalSignalHandler(int sig) {
    CleanupRunFatalSignal();  // what others leave behind, such as an incomplete file
    if (S.Fd >= 0) {
        int64_t ignored = DosHost.Write(S.Fd, S.ResetString, S.ResetLength);
        (void)ignored;
        if (S.HaveModes) DosHost.TtySetModes(S.Fd, &S.Modes, false);
    }
    DosHost.SignalHandle(sig, nullptr, true, nullptr);
    DosHost.RaiseSignal(sig);
}

void WindowChangeHandler(int) { S.WindowChanged = 1; }

// Takes the terminal again after a stop; the next refresh repaints.
void ResumeTerminal() {
    if (S.Fd >= 0 && S.Raw) DosHost.TtySetModes(S.Fd, &S.RawModes, false);
    S.Continued = 1;
}

// Ctrl-Z or kill -TSTP: the terminal gets its own modes and cursor back,
// the program stops as it would by default, and goes on where it was.
void StopHandler(int sig) {
    int savedErrno = errno;
    if (S.Fd >= 0) {
        int64_t ignored = DosHost.Write(S.Fd, S.ResetString, S.ResetLength);
        (void)ignored;
        if (S.Raw && S.HaveModes) DosHost.TtySetModes(S.Fd, &S.Modes, false);
    }
    HostSignalAction mine;
    DosHost.SignalHandle(sig, nullptr, false, &mine);
    DosHost.RaiseSignal(sig);                                  // held back while the handler runs,
    DosHost.SignalMask(SignalsUnblock, SignalBit(sig), nullptr);  // and stops the program here
    DosHost.SignalMask(SignalsBlock, SignalBit(sig), nullptr);
    DosHost.SignalRestore(sig, &mine);
    ResumeTerminal();
    errno = savedErrno;
}

// Also after a stop that could not be caught (SIGSTOP, SIGTTOU).
void ContinueHandler(int) {
    int savedErrno = errno;
    ResumeTerminal();
    errno = savedErrno;
}

// A handler for each signal not ignored (nohup and the like, or no job
// control here: those stay as they are).
void InstallEach(const int* signals, int count, void (*handler)(int sig), HostSignalAction* old, bool* installed) {
    for (int i = 0; i < count; ++i) {
        installed[i] = false;
        if (DosHost.SignalIgnored(signals[i]) != 0) continue;
        if (DosHost.SignalHandle(signals[i], handler, true, &old[i]) == 0) installed[i] = true;
    }
}

void RemoveEach(const int* signals, int count, const HostSignalAction* old, bool* installed) {
    for (int i = 0; i < count; ++i)
        if (installed[i]) {
            DosHost.SignalRestore(signals[i], &old[i]);
            installed[i] = false;
        }
}

void JobSignalHandler(int sig) {
    if (sig == SIGTSTP) StopHandler(sig); else ContinueHandler(sig);
}

}  // namespace

void SignalsInstall() {
    S.Modes = M.Saved;
    S.HaveModes = M.HaveModes;
    S.Fd = M.Fd;
    InstallEach(FatalSignals, FatalSignalCount, FatalSignalHandler, S.OldActions, S.Installed);
    S.WinchInstalled = DosHost.SignalHandle(SIGWINCH, WindowChangeHandler, true, &S.OldWinch) == 0;
    InstallEach(JobSignals, JobSignalCount, JobSignalHandler, S.OldJobActions, S.JobInstalled);
}

void SignalsRemove() {
    S.Fd = -1;
    RemoveEach(FatalSignals, FatalSignalCount, S.OldActions, S.Installed);
    if (S.WinchInstalled) DosHost.SignalRestore(SIGWINCH, &S.OldWinch);
    S.WinchInstalled = false;
    RemoveEach(JobSignals, JobSignalCount, S.OldJobActions, S.JobInstalled);
}

void SignalsPrepareReset() {
    std::string s = "\033[0m";
    s += M.ShowCursor;
    s += M.DefaultCursor;
    if (s.size() >= sizeof S.ResetString) s.resize(sizeof S.ResetString - 1);
    memcpy(S.ResetString, s.data(), s.size());
    S.ResetLength = s.size();
}

void TerminalInterrupt() { DosHost.RaiseSignal(SIGINT); }

void TerminalSuspend() {
    // Only a program on a terminal stops; elsewhere nobody could continue it.
    if (M.Attached) DosHost.RaiseSignal(SIGTSTP);
}

bool SignalsNoted() { return S.WindowChanged || S.Continued; }

bool SignalsTakeWindowChange() {
    if (!S.WindowChanged) return false;
    S.WindowChanged = 0;
    return true;
}

bool SignalsTakeContinue() {
    if (!S.Continued) return false;
    S.Continued = 0;
    return true;
}

bool SignalsEnterRaw(int fd, const TtyModes& saved) {
    if (DosHost.TtySetRaw(fd, &saved, &S.RawModes) != 0) return false;
    S.Raw = 1;
    return true;
}

void SignalsLeaveRaw() { S.Raw = 0; }
