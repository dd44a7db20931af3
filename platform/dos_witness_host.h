// The host calls behind platform/dos_witness.cpp, for the default host-call
// table in platform/dos.cpp.
#pragma once

#include <cstdint>

int HostSetLease(int handle, int type);
int HostGetLease(int handle);
int HostCatchSignal(int signal, void (*handler)(int));
int HostWatchOpen();
int HostWatchAdd(int watcher, const char* path, uint32_t events);
int HostExchange(int fromFolder, const char* from, int toFolder, const char* to);
