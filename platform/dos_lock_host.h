// The host calls behind the writer services of platform/dos_lock.cpp, for
// the default host-call table in platform/dos.cpp.
#pragma once

#include <cstdint>
#include <string>

struct FileIdentity;

int HostFlock(int handle, int operation);
int HostWholeFileLock(int handle, int type);
int HostHandleIdentity(int handle, FileIdentity* identity);
int HostNameIdentity(const char* path, bool follow, FileIdentity* identity);
int HostListFolder(const char* path, void (*each)(void* context, const char* name), void* context);
int HostRealPath(const char* path, std::string* resolved);
int HostSleepMs(uint32_t ms);
int64_t HostMonotonicMs();
int HostProcessId();
uint32_t HostEffectiveUser();
