// The removal of this process's incomplete file, which a signal handler may
// run: fixed storage, and only calls that are safe there.
#include "platform/host/failure_cleanup.h"

#include <fcntl.h>

#include <climits>
#include <csignal>
#include <cstring>

namespace {

struct ArmedFile {
    char Path[PATH_MAX + 1];  // in Folder, or a path by itself
    int Folder = AT_FDCWD;
    FileIdentity Identity, Also;  // either file may stand at the name
    volatile sig_atomic_t Armed = 0;
};
ArmedFile Cleanup[CleanupSlots];

bool SameFileAsArmed(const ArmedFile& armed, const FileIdentity& now) {
    return (now.Device == armed.Identity.Device && now.Inode == armed.Identity.Inode) ||
           (now.Device == armed.Also.Device && now.Inode == armed.Also.Inode);
}

void RemoveArmed(ArmedFile& armed) {
    if (!armed.Armed) return;
    armed.Armed = 0;
    FileIdentity now;
    if (armed.Folder == AT_FDCWD) {
        if (DosHost.StatLink(armed.Path, &now) == 0 && SameFileAsArmed(armed, now)) DosHost.Unlink(armed.Path);
        return;
    }
    if (DosHost.StatAt(armed.Folder, armed.Path, &now, false) == 0 && SameFileAsArmed(armed, now))
        DosHost.UnlinkAt(armed.Folder, armed.Path);
}

}  // namespace

void HostArmFailureCleanup(int slot, int folder, const char* path, const FileIdentity& identity,
                           const FileIdentity& also) {
    if (slot < 0 || slot >= CleanupSlots) return;
    ArmedFile& armed = Cleanup[slot];
    armed.Armed = 0;
    size_t length = std::strlen(path);
    if (length > PATH_MAX) return;
    std::memcpy(armed.Path, path, length + 1);
    armed.Folder = folder;
    armed.Identity = identity;
    armed.Also = also;
    armed.Armed = 1;
}

void HostDisarmFailureCleanup(int slot) {
    if (slot >= 0 && slot < CleanupSlots) Cleanup[slot].Armed = 0;
}

void DosFailureCleanup() {
    for (ArmedFile& armed : Cleanup) RemoveArmed(armed);
}
