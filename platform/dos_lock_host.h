// The host calls behind the writer services of platform/dos_lock.cpp, for
// the default host-call table in platform/dos.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct FileIdentity;
struct stat;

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

// Shared between the file services of platform/dos.cpp and dos_lock.cpp.
void DosClearRefusal();
// Records why (`link`: by the link rule) and gives DosAccessDenied.
uint16_t DosRefuse(std::string_view why, bool link = false);
// The handle of the held folder whose DOS spelling is `dosFolder` (the
// folder part of a name, separator included; "" for the current folder),
// or -1; `hostPath` gets the host path it was opened by.
int DosHeldFolder(std::string_view dosFolder, std::string* hostPath = nullptr);
// The link rule: a link is followed when it belongs to the owner of what it
// leads to, to the user running the program, or to root.
bool DosLinkMayBeFollowed(uint32_t linkOwner, uint32_t targetOwner);
struct HostName;
int DosOpenName(const HostName& name, int flags, unsigned mode);
int DosStatName(const HostName& name, struct stat* info, bool follow);
int DosUnlinkName(const HostName& name);
