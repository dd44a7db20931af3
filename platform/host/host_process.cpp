// The host's calls about this process: its standard handles, environment,
// user and number, and its signals.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host/host_calls.h"

int HostPoll(int handle, int timeoutMs) {
    pollfd p{handle, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r;
}

int HostIsTerminal(int handle) { return ::isatty(handle); }
const char* HostGetEnv(const char* name) { return std::getenv(name); }
uint32_t HostEffectiveUser() { return uint32_t(::geteuid()); }
int HostProcessId() { return int(::getpid()); }
int HostIgnoreSignal(int signal) { return ::signal(signal, SIG_IGN) == SIG_ERR ? -1 : 0; }

int HostCatchSignal(int signal, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // a report must not fail the read or write it interrupts
    if (::sigaction(signal, &sa, nullptr) != 0) return -1;
    // A signal mask inherited from the starter (a scheduler) must not hold it back.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    return ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}
