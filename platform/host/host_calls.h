// The host's own calls behind the default table (platform/host/host_table.cpp),
// one unit each for files, folders, locks and reports, and the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/host.h"

// Thin calls over Linux for files, folders, locks, time and the process, most of them taking
// fixed-width types where the system has its own. Calls that can fail mostly say so with -1 or
// nullptr and the reason in errno, which must be read before another call changes it. A handle
// from HostOpen or HostOpenAt ends with HostClose. A listing from HostOpenFolder or
// HostOpenFolderAt goes to HostReadFolder and ends with HostCloseFolder.
int HostOpen(const char* path, int flags, unsigned mode);
int64_t HostRead(int handle, void* buffer, size_t count);
int64_t HostWrite(int handle, const void* buffer, size_t count);
int HostClose(int handle);
int HostFsync(int handle);
int HostRename(const char* from, const char* to);
int HostUnlink(const char* path);
int64_t HostSeek(int handle, int64_t offset, int whence);
int HostTruncate(int handle, int64_t length);
int HostStatPath(const char* path, FileIdentity* info);
int HostStatLink(const char* path, FileIdentity* info);
int HostStatHandle(int handle, FileIdentity* info);
int HostChangeOwner(int handle, uint32_t owner, uint32_t group);
int HostChangeMode(int handle, uint32_t mode);
int HostSetBlocking(int handle);
int HostRealPath(const char* path, std::string* resolved);
int HostWriteBack(int handle, int64_t offset, int64_t length);
int HostAdvise(int handle, int64_t offset, int64_t length, int advice);
int64_t HostKernelCopy(int to, int from, int64_t* offset, size_t count);
int64_t HostWriteAt(int handle, const void* buffer, size_t count, int64_t offset);
int HostReserve(int handle, int64_t offset, int64_t length);
int HostOpenAt(int folder, const char* name, int flags, unsigned mode);
int HostStatAt(int folder, const char* name, FileIdentity* info, bool follow);
int HostRenameAt(int fromFolder, const char* from, int toFolder, const char* to);
int HostUnlinkAt(int folder, const char* name);
int HostExchange(int fromFolder, const char* from, int toFolder, const char* to);

void* HostOpenFolder(const char* path);
// The name lies in the listing's own storage: a later read of the same listing may overwrite it
// and HostCloseFolder frees it, so a caller that keeps a name copies it first.
const char* HostReadFolder(void* folder);
int HostCloseFolder(void* folder);
void* HostOpenFolderAt(int folder);

int HostPoll(int handle, int timeoutMs);
int HostIsTerminal(int handle);
const char* HostGetEnv(const char* name);
uint32_t HostEffectiveUser();
int HostProcessId();
int HostIgnoreSignal(int signal);
int HostCatchSignal(int signal, void (*handler)(int));

int HostFlock(int handle, int operation);
int HostWholeFileLock(int handle, int type);
int HostSetLease(int handle, int type);
int HostGetLease(int handle);
int HostWatchOpen();
int HostWatchAdd(int watcher, const char* path, uint32_t events);

int HostSleepMs(uint32_t ms);
int64_t HostMonotonicMs();
