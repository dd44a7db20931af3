// The host's clocks: a monotonic one and a sleep that a signal does not cut short.
#include <cerrno>
#include <ctime>

#include "platform/host/host_calls.h"

int HostSleepMs(uint32_t ms) {
    timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0)
        if (errno != EINTR) return -1;
    return 0;
}

int64_t HostMonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
