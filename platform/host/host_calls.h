// The host's own calls behind the default table (platform/host/host_table.cpp),
// one for each entry of host_entries.h; their code is in the host_*.cpp
// files: files, folders, locks and reports, the process, the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/host.h"

#define HOST_ENTRY(Name, HostCall, Returns, Parameters) Returns HostCall Parameters;
#include "platform/host/host_entries.h"
#undef HOST_ENTRY
