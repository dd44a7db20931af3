// The default host-call table and the one tests change: a test puts a call
// of its own in DosHost to make the host fail, and copies DosHostDefault
// back afterwards. Each field is set by its name from host_entries.h.
#include "platform/host/host.h"
#include "platform/host/host_calls.h"

const DosHostCalls DosHostDefault = {
#define HOST_ENTRY(Name, HostCall, Returns, Parameters) .Name = HostCall,
#include "platform/host/host_entries.h"
#undef HOST_ENTRY
};
DosHostCalls DosHost = DosHostDefault;
