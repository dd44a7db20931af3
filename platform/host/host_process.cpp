// The host's calls about this process: its standard handles, environment,
// user and number (its signals are in terminal_host.cpp).
#include <poll.h>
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
