// The host's locks between writers, its leases and its change reports.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>

#include <cerrno>

#include "platform/host/host_calls.h"

int HostFlock(int handle, int operation) {
    int r;
    do {
        r = ::flock(handle, operation);
    } while (r < 0 && errno == EINTR);
    return r;
}

int HostWholeFileLock(int handle, int type) {
    struct flock range {};
    range.l_type = short(type);
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // to the end, however far the file grows
    return ::fcntl(handle, F_OFD_SETLK, &range);
}

int HostSetLease(int handle, int type) { return ::fcntl(handle, F_SETLEASE, type); }
int HostGetLease(int handle) { return ::fcntl(handle, F_GETLEASE); }

int HostWatchOpen() { return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

int HostWatchAdd(int watcher, const char* path, uint32_t events) {
    return ::inotify_add_watch(watcher, path, events);
}
