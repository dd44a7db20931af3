// Preloaded into a program under test: the kernel's copy from one file into
// another (spliced through a pipe, or sent) is refused, as a file system
// that cannot do it refuses it, so that the program reads and writes instead.
#include <fcntl.h>
#include <sys/sendfile.h>

#include <cerrno>

extern "C" ssize_t splice(int, loff_t*, int, loff_t*, size_t, unsigned) {
    errno = EINVAL;
    return -1;
}

extern "C" ssize_t sendfile(int, int, off_t*, size_t) {
    errno = EINVAL;
    return -1;
}
