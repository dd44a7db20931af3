// The incomplete file this process is writing, removed when the program
// ends before it is done: a run-time error, an exit with a code other than
// 0, or a fatal signal. Only the file this process made goes, never another
// that took its name since. Armed by DosRemoveOnFailure (platform/sharing).
// A second slot holds a file the process keeps at a name of its own until
// it is done (the index a pass replaced), removed likewise.
#pragma once

#include "platform/host/host.h"

constexpr int CleanupWorkSlot = 0, CleanupHeldSlot = 1, CleanupSlots = 2;

// Remembers the file in `slot`: `path` inside the open folder `folder` (or
// AT_FDCWD and a path by itself) and which file it was when armed; `also` is
// a second file that may stand at the name instead (two files of this
// process that exchange names), or the same.
void HostArmFailureCleanup(int slot, int folder, const char* path, const FileIdentity& identity,
                           const FileIdentity& also);
// Forgets the file of `slot`.
void HostDisarmFailureCleanup(int slot);
// Removes every file remembered; safe to call from a signal handler.
void DosFailureCleanup();
