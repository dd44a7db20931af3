// The host's folder listings: by path, or of a folder held open.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_calls.h"

void* HostOpenFolder(const char* path) { return ::opendir(path); }

const char* HostReadFolder(void* folder) {
    errno = 0;
    dirent* e = ::readdir(static_cast<DIR*>(folder));
    return e ? e->d_name : nullptr;
}

int HostCloseFolder(void* folder) { return ::closedir(static_cast<DIR*>(folder)); }

void* HostOpenFolderAt(int folder) {
    // A handle of its own: closing the listing must not close the folder's.
    int fd = HostOpenAt(folder, ".", O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return nullptr;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        int error = errno;
        ::close(fd);
        errno = error;
    }
    return listing;
}
