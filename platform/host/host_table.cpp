// The default host-call table and the one tests change: a test puts a call
// of its own in DosHost to make the host fail, and copies DosHostDefault
// back afterwards.
#include "platform/host/host.h"
#include "platform/host/host_calls.h"
#include "platform/host/terminal_host.h"

const DosHostCalls DosHostDefault = {
    HostOpen,       HostRead,          HostWrite,      HostClose,       HostFsync,        HostRename,
    HostUnlink,     HostSeek,          HostTruncate,   HostStatPath,    HostStatLink,     HostStatHandle,
    HostChangeOwner, HostChangeMode,   HostSetBlocking, HostRealPath,
    HostOpenFolder, HostReadFolder,    HostCloseFolder,
    HostWriteBack,  HostAdvise,        HostKernelCopy, HostWriteAt,     HostReserve,
    HostOpenAt,     HostStatAt,        HostRenameAt,   HostUnlinkAt,    HostOpenFolderAt, HostExchange,
    HostPoll,       HostIsTerminal,    HostGetEnv,     HostEffectiveUser, HostProcessId,  HostIgnoreSignal,
    HostCatchSignal,
    HostFlock,      HostWholeFileLock, HostSetLease,   HostGetLease,    HostWatchOpen,    HostWatchAdd,
    HostSleepMs,    HostMonotonicMs,
    // The terminal (platform/host/terminal_host.cpp).
    HostTtyOpen, HostTtyWindowSize, HostTtyGetModes, HostTtySetModes, HostTtySetRaw, HostTtyForegroundGroup, HostProcessGroup,
    HostPollWritable, HostPollInputMasked, HostSignalMask, HostSignalIgnored, HostSignalHandle, HostSignalRestore,
    HostRaiseSignal, HostLocaleIsUtf8, HostTermSetup, HostTermString, HostTermFlag, HostTermNumber,
    HostCoarseMonotonicMs, HostAtExit};
DosHostCalls DosHost = DosHostDefault;
