// Preloaded into a program under test: the kernel's copy from one file into
// another is refused, as a file system that cannot do it refuses it, so that
// the program reads and writes instead.
#include <sys/sendfile.h>

#include <cerrno>

extern "C" ssize_t sendfile(int, int, off_t*, size_t) {
    errno = EINVAL;
    return -1;
}

extern "C" ssize_t sendfile64(int, int, off64_t*, size_t) {
    errno = EINVAL;
    return -1;
}
