// The removal of this process's incomplete file, which a signal handler may
// run: fixed storage, and only calls that are safe there.
#include "platform/host/failure_cleanup.h"

#include <fcntl.h>

#include <climits>
#include <csignal>
#include <cstring>

namespace {

char CleanupPath[PATH_MAX + 1];  // in CleanupFolder, or a path by itself
int CleanupFolder = AT_FDCWD;
FileIdentity CleanupIdentity, CleanupAlso;  // either file may stand at the name
volatile sig_atomic_t CleanupArmed = 0;

bool SameFileAsArmed(const FileIdentity& now) {
    return (now.Device == CleanupIdentity.Device && now.Inode == CleanupIdentity.Inode) ||
           (now.Device == CleanupAlso.Device && now.Inode == CleanupAlso.Inode);
}

}  // namespace

void HostArmFailureCleanup(int folder, const char* path, const FileIdentity& identity, const FileIdentity& also) {
    CleanupArmed = 0;
    size_t length = std::strlen(path);
    if (length > PATH_MAX) return;
    std::memcpy(CleanupPath, path, length + 1);
    CleanupFolder = folder;
    CleanupIdentity = identity;
    CleanupAlso = also;
    CleanupArmed = 1;
}

void HostDisarmFailureCleanup() { CleanupArmed = 0; }

void DosFailureCleanup() {
    if (!CleanupArmed) return;
    CleanupArmed = 0;
    FileIdentity now;
    if (CleanupFolder == AT_FDCWD) {
        if (DosHost.StatLink(CleanupPath, &now) == 0 && SameFileAsArmed(now)) DosHost.Unlink(CleanupPath);
        return;
    }
    if (DosHost.StatAt(CleanupFolder, CleanupPath, &now, false) == 0 && SameFileAsArmed(now))
        DosHost.UnlinkAt(CleanupFolder, CleanupPath);
}
