// The Linux calls of the terminal room: the terminal's size, modes and
// foreground group, waits, the process's signals, the locale, terminfo, a
// coarse clock.
// Only calls that may run in a signal handler where the room's handlers use
// them: TtySetModes, SignalHandle, SignalMask, RaiseSignal.
#include "platform/host/terminal_host.h"

#include "platform/host/host_calls.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

// The low-level terminfo interface of ncurses; declared here rather than
// through <term.h>, whose capability macros (lines, columns, bell, ...) would
// clash with ordinary names.
extern "C" {
// Handles the terminal, signals, locale and terminfo for callers that do not see the system's
// records. A termios or sigaction travels as raw bytes inside TtyModes or HostSignalAction:
// HostTtyGetModes and HostSignalHandle fill them, HostTtySetModes and HostSignalRestore hand them
// back. Signal sets travel as 64-bit masks, converted by SignalSet and SignalBits. HostTermSetup
// must succeed before the other HostTerm calls are used.
int setupterm(const char* term, int fd, int* errret);
char* tigetstr(const char* capname);
int tigetflag(const char* capname);
int tigetnum(const char* capname);
}

// The records are filled by memcpy of the whole system type, so a smaller array would be overrun.
static_assert(sizeof(termios) <= sizeof(TtyModes::Host), "the terminal's modes fit the record");
// Modes reads the bytes in place as a termios, which needs the alignment as well as the room.
static_assert(alignof(termios) <= alignof(TtyModes), "the terminal's modes fit the record");
static_assert(sizeof(struct sigaction) <= sizeof(HostSignalAction::Host), "a signal's action fits the record");
static_assert(alignof(struct sigaction) <= alignof(HostSignalAction), "a signal's action fits the record");

namespace {

sigset_t SignalSet(uint64_t signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int s = 1; s <= 64; ++s)
        if (signals & SignalBit(s)) sigaddset(&set, s);
    return set;
}

// Compared with 1 because sigismember returns -1, not 0, for a number it refuses.
uint64_t SignalBits(const sigset_t& set) {
    uint64_t bits = 0;
    for (int s = 1; s <= 64; ++s)
        if (sigismember(&set, s) == 1) bits |= SignalBit(s);
    return bits;
}

const termios& Modes(const TtyModes& modes) { return *reinterpret_cast<const termios*>(modes.Host); }

}  // namespace

int HostTtyOpen() { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

int HostTtyWindowSize(int handle, int* rows, int* cols) {
    winsize ws{};
    if (::ioctl(handle, TIOCGWINSZ, &ws) != 0) return -1;
    *rows = ws.ws_row;
    *cols = ws.ws_col;
    return 0;
}

int HostTtyGetModes(int handle, TtyModes* modes) {
    termios t{};
    if (::tcgetattr(handle, &t) != 0) return -1;
    std::memcpy(modes->Host, &t, sizeof t);
    // A key that is turned off becomes -1, which no real key byte (0 to 255) can equal.
    auto get = [](cc_t c) { return c == _POSIX_VDISABLE ? -1 : int(c); };
    modes->Erase = get(t.c_cc[VERASE]);
    modes->Interrupt = get(t.c_cc[VINTR]);
    modes->EndOfInput = get(t.c_cc[VEOF]);
    modes->Suspend = get(t.c_cc[VSUSP]);
    modes->Kill = get(t.c_cc[VKILL]);
    return 0;
}

int HostTtySetModes(int handle, const TtyModes* modes, bool drain) {
    return ::tcsetattr(handle, drain ? TCSADRAIN : TCSANOW, &Modes(*modes));
}

int HostTtySetRaw(int handle, const TtyModes* from, TtyModes* raw) {
    termios t = Modes(*from);
    // Raw keys, no echo, no signals from Ctrl-C or Ctrl-Z, no flow control;
    // output processing stays, so a stray line from elsewhere still starts
    // at the left margin.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // A read waits for at least one byte, with no time limit, then returns what is there.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    *raw = *from;
    // Only the system's bytes differ from `from`; the key fields such as Interrupt keep their
    // values. `raw` is filled even when the call below fails.
    std::memcpy(raw->Host, &t, sizeof t);
    return ::tcsetattr(handle, TCSANOW, &t);
}

int HostTtyForegroundGroup(int handle) { return int(::tcgetpgrp(handle)); }
int HostProcessGroup() { return int(::getpgrp()); }

int HostPollWritable(int handle, int timeoutMs) {
    pollfd p{handle, POLLOUT, 0};
    return ::poll(&p, 1, timeoutMs);
}

int HostPollInputMasked(int handle, int timeoutMs, uint64_t mask) {
    pollfd p{handle, POLLIN, 0};
    // 1500 ms become 1 s and 500000000 ns. A negative timeout makes no valid limit, but then
    // nullptr is passed instead.
    timespec limit{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L};
    sigset_t set = SignalSet(mask);
    // ppoll swaps the mask in and starts waiting in one step, so a signal let in by `mask` cannot
    // slip by between the two. It is not repeated on EINTR, so the caller learns of the signal.
    return ::ppoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, &set);
}

int HostSignalMask(int how, uint64_t signals, uint64_t* old) {
    sigset_t set = SignalSet(signals), before;
    // A `how` that is neither of the first two replaces the whole mask.
    int h = how == SignalsBlock ? SIG_BLOCK : how == SignalsUnblock ? SIG_UNBLOCK : SIG_SETMASK;
    if (::sigprocmask(h, &set, &before) != 0) return -1;
    if (old) *old = SignalBits(before);
    return 0;
}

int HostSignalIgnored(int signal) {
    struct sigaction old{};
    if (::sigaction(signal, nullptr, &old) != 0) return -1;
    return old.sa_handler == SIG_IGN ? 1 : 0;
}

int HostSignalHandle(int signal, void (*handler)(int), bool restart, HostSignalAction* old) {
    struct sigaction sa{}, before{};
    sa.sa_handler = handler ? handler : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = restart ? SA_RESTART : 0;
    if (::sigaction(signal, &sa, &before) != 0) return -1;
    // Kept whole, with its flags and mask, so that HostSignalRestore can put back exactly what was
    // there.
    if (old) std::memcpy(old->Host, &before, sizeof before);
    return 0;
}

// Unlike a handler, an ignored signal stays ignored in a program started by exec.
int HostSignalIgnore(int signal) {
    struct sigaction sa{};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(signal, &sa, nullptr);
}

int HostSignalRestore(int signal, const HostSignalAction* saved) {
    return ::sigaction(signal, reinterpret_cast<const struct sigaction*>(saved->Host), nullptr);
}

int HostRaiseSignal(int signal) { return ::raise(signal); }

int HostLocaleIsUtf8() {
    std::string saved;
    // Copied because the next setlocale may overwrite the string it returned. The locale belongs
    // to the whole process, so other threads see the change until it is put back below.
    if (const char* now = std::setlocale(LC_CTYPE, nullptr)) saved = now;
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* set = ::nl_langinfo(CODESET);
        utf8 = set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, saved.empty() ? "C" : saved.c_str());
    return utf8 ? 1 : 0;
}

int HostTermSetup(int handle) {
    int err = 0;
    // Passing &err matters: with a null pointer there, setupterm prints a message and exits the
    // program on failure.
    return ::setupterm(nullptr, handle, &err) == 0 ? 0 : -1;
}

const char* HostTermString(const char* name) {
    char* s = ::tigetstr(name);
    // tigetstr returns -1 for a name that is no string capability and nullptr for one the terminal
    // lacks; both come out as nullptr.
    return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// -1 means the name is no flag, so a caller tests for a value above 0, not merely for nonzero.
int HostTermFlag(const char* name) { return ::tigetflag(name); }
// Negative when there is no number: -1 if the terminal lacks it, -2 if the name is no numeric
// capability.
int HostTermNumber(const char* name) { return ::tigetnum(name); }

// Cheaper to read than HostMonotonicMs, but it moves only with the kernel's tick and so can lag
// some milliseconds behind it.
int64_t HostCoarseMonotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The hook runs on exit() or a return from main, not on _exit or death by a signal. Failure is
// nonzero, not necessarily -1.
int HostAtExit(void (*hook)()) { return std::atexit(hook); }
