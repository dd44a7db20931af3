// The handlers only use what was prepared before they could run, and only
// calls that may run in a signal handler.
#include "platform/terminal/signals.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/cleanup/cleanup.h"
#include "platform/host/host.h"
#include "platform/terminal/mirror_state.h"

volatile sig_atomic_t SignalWindowChanged = 0;
volatile sig_atomic_t SignalContinued = 0;
volatile sig_atomic_t SignalRaw = 0;
TtyModes SignalRawModes{};

namespace {

Mirror& M = TerminalMirror;

// What the signal handlers need, prepared before they can run.
int SignalFd = -1;
TtyModes SignalModes{};
bool SignalHaveModes = false;
char ResetString[64];
size_t ResetLength = 0;

const int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int FatalSignalCount = int(sizeof FatalSignals / sizeof FatalSignals[0]);
HostSignalAction OldActions[FatalSignalCount];
bool Installed[FatalSignalCount];
HostSignalAction OldWinch;
bool WinchInstalled = false;
const int JobSignals[] = {SIGTSTP, SIGCONT};
constexpr int JobSignalCount = int(sizeof JobSignals / sizeof JobSignals[0]);
HostSignalAction OldJobActions[JobSignalCount];
bool JobInstalled[JobSignalCount];

void FatalSignalHandler(int sig) {
    CleanupRunFatalSignal();  // what others leave behind, such as an incomplete file
    if (SignalFd >= 0) {
        int64_t ignored = DosHost.Write(SignalFd, ResetString, ResetLength);
        (void)ignored;
        if (SignalHaveModes) DosHost.TtySetModes(SignalFd, &SignalModes, false);
    }
    DosHost.SignalHandle(sig, nullptr, true, nullptr);
    DosHost.RaiseSignal(sig);
}

void WindowChangeHandler(int) { SignalWindowChanged = 1; }

// Takes the terminal again after a stop; the next refresh repaints.
void ResumeTerminal() {
    if (SignalFd >= 0 && SignalRaw) DosHost.TtySetModes(SignalFd, &SignalRawModes, false);
    SignalContinued = 1;
}

// Ctrl-Z or kill -TSTP: the terminal gets its own modes and cursor back,
// the program stops as it would by default, and goes on where it was.
void StopHandler(int sig) {
    int savedErrno = errno;
    if (SignalFd >= 0) {
        int64_t ignored = DosHost.Write(SignalFd, ResetString, ResetLength);
        (void)ignored;
        if (SignalRaw && SignalHaveModes) DosHost.TtySetModes(SignalFd, &SignalModes, false);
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
    SignalModes = M.Saved;
    SignalHaveModes = M.HaveModes;
    SignalFd = M.Fd;
    InstallEach(FatalSignals, FatalSignalCount, FatalSignalHandler, OldActions, Installed);
    WinchInstalled = DosHost.SignalHandle(SIGWINCH, WindowChangeHandler, true, &OldWinch) == 0;
    InstallEach(JobSignals, JobSignalCount, JobSignalHandler, OldJobActions, JobInstalled);
}

void SignalsRemove() {
    SignalFd = -1;
    RemoveEach(FatalSignals, FatalSignalCount, OldActions, Installed);
    if (WinchInstalled) DosHost.SignalRestore(SIGWINCH, &OldWinch);
    WinchInstalled = false;
    RemoveEach(JobSignals, JobSignalCount, OldJobActions, JobInstalled);
}

void SignalsPrepareReset() {
    std::string s = "\033[0m";
    s += M.ShowCursor;
    s += M.DefaultCursor;
    if (s.size() >= sizeof ResetString) s.resize(sizeof ResetString - 1);
    memcpy(ResetString, s.data(), s.size());
    ResetLength = s.size();
}

void TerminalInterrupt() { DosHost.RaiseSignal(SIGINT); }

void TerminalSuspend() {
    // Only a program on a terminal stops; elsewhere nobody could continue it.
    if (M.Attached) DosHost.RaiseSignal(SIGTSTP);
}
