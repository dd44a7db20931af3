// The incomplete file this process is writing, removed when the program
// ends before it is done: a run-time error, an exit with a code other than
// 0, or a fatal signal. Only the file this process made goes, never another
// that took its name since. Armed by DosRemoveOnFailure (platform/sharing).
#pragma once

#include "platform/host/host.h"

// Remembers the file: `path` inside the open folder `folder` (or AT_FDCWD
// and a path by itself) and which file it was when armed.
void HostArmFailureCleanup(int folder, const char* path, const FileIdentity& identity);
// Forgets it.
void HostDisarmFailureCleanup();
// Removes it; safe to call from a signal handler.
void DosFailureCleanup();
