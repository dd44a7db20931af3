// The entries of the host-call table DosHost, each once: its name, the
// host's own call behind it and its signature. host.h makes the table's
// fields from this list, host_calls.h the declarations of the host's calls,
// host_table.cpp the default table, and a test the wrappers of its fault
// sweep; a new Linux call is one line here and its code in a host_*.cpp.
// Included with HOST_ENTRY(Name, HostCall, Returns, (Parameters)) defined;
// no include guard, on purpose.

// Files by path or handle.
HOST_ENTRY(Open, HostOpen, int, (const char* path, int flags, unsigned mode))
HOST_ENTRY(Read, HostRead, int64_t, (int handle, void* buffer, size_t count))
HOST_ENTRY(Write, HostWrite, int64_t, (int handle, const void* buffer, size_t count))
HOST_ENTRY(Close, HostClose, int, (int handle))
HOST_ENTRY(Fsync, HostFsync, int, (int handle))
HOST_ENTRY(Rename, HostRename, int, (const char* from, const char* to))
HOST_ENTRY(Unlink, HostUnlink, int, (const char* path))
HOST_ENTRY(Seek, HostSeek, int64_t, (int handle, int64_t offset, int whence))
HOST_ENTRY(Truncate, HostTruncate, int, (int handle, int64_t length))
HOST_ENTRY(StatPath, HostStatPath, int, (const char* path, FileIdentity* info))  // follows a symbolic link
HOST_ENTRY(StatLink, HostStatLink, int, (const char* path, FileIdentity* info))  // the link itself
HOST_ENTRY(StatHandle, HostStatHandle, int, (int handle, FileIdentity* info))
HOST_ENTRY(ChangeOwner, HostChangeOwner, int, (int handle, uint32_t owner, uint32_t group))
HOST_ENTRY(ChangeMode, HostChangeMode, int, (int handle, uint32_t mode))
HOST_ENTRY(SetBlocking, HostSetBlocking, int, (int handle))  // clears O_NONBLOCK
HOST_ENTRY(RealPath, HostRealPath, int, (const char* path, std::string* resolved))

// Folders: a listing is read entry by entry ("." and ".." among them).
HOST_ENTRY(OpenFolder, HostOpenFolder, void*, (const char* path))  // nullptr and errno on failure
// The next entry's name; nullptr at the end (errno 0) or on failure.
HOST_ENTRY(ReadFolder, HostReadFolder, const char*, (void* folder))
HOST_ENTRY(CloseFolder, HostCloseFolder, int, (void* folder))

// The disk beside a long copy. WriteBack starts sending the bytes
// [offset, offset + length) to the disk, without waiting for them.
HOST_ENTRY(WriteBack, HostWriteBack, int, (int handle, int64_t offset, int64_t length))
// How the bytes [offset, offset + length) will be used (POSIX_FADV_*);
// length 0: to the end of the file.
HOST_ENTRY(Advise, HostAdvise, int, (int handle, int64_t offset, int64_t length, int advice))
// Copies up to `count` bytes of the file `from`, from *offset on (moved
// on by what was copied), to `to` at its position, inside the kernel
// (sendfile's way: the pages spliced through a pipe): the bytes never
// pass through the program. Returns what was copied, as a write does;
// EINVAL or ENOSYS where the kernel cannot copy between these two files.
HOST_ENTRY(KernelCopy, HostKernelCopy, int64_t, (int to, int from, int64_t* offset, size_t count))
// pwrite: writes at `offset`, leaving the handle's position as it is.
HOST_ENTRY(WriteAt, HostWriteAt, int64_t, (int handle, const void* buffer, size_t count, int64_t offset))
// Sets room on the disk aside for the bytes [offset, offset + length)
// without changing the file's size (fallocate, FALLOC_FL_KEEP_SIZE):
// ENOSPC where there is none, EOPNOTSUPP where the file system cannot.
HOST_ENTRY(Reserve, HostReserve, int, (int handle, int64_t offset, int64_t length))

// Names inside an open folder: `folder` is a folder's handle, or
// AT_FDCWD for a path as the calls above take it.
HOST_ENTRY(OpenAt, HostOpenAt, int, (int folder, const char* name, int flags, unsigned mode))
HOST_ENTRY(StatAt, HostStatAt, int, (int folder, const char* name, FileIdentity* info, bool follow))
HOST_ENTRY(RenameAt, HostRenameAt, int, (int fromFolder, const char* from, int toFolder, const char* to))
HOST_ENTRY(UnlinkAt, HostUnlinkAt, int, (int folder, const char* name))
// A listing of the open folder itself, read with ReadFolder and closed
// with CloseFolder; nullptr and errno on failure.
HOST_ENTRY(OpenFolderAt, HostOpenFolderAt, void*, (int folder))
// renameat2 with RENAME_EXCHANGE.
HOST_ENTRY(Exchange, HostExchange, int, (int fromFolder, const char* from, int toFolder, const char* to))
// renameat2 with RENAME_NOREPLACE: fails with EEXIST where `to` exists.
HOST_ENTRY(RenameNoReplace, HostRenameNoReplace, int, (int fromFolder, const char* from, int toFolder, const char* to))
// linkat, a link at `from` not followed: fails with EEXIST where `to` exists.
HOST_ENTRY(LinkAt, HostLinkAt, int, (int fromFolder, const char* from, int toFolder, const char* to))
// The type of the file system a handle's file is on (statfs f_type).
HOST_ENTRY(FileSystemType, HostFileSystemType, int, (int handle, uint64_t* type))

// Standard handles and the process.
// 1 when the handle has input (or its end) within `timeoutMs` (-1: wait), 0 when not.
HOST_ENTRY(Poll, HostPoll, int, (int handle, int timeoutMs))
HOST_ENTRY(IsTerminal, HostIsTerminal, int, (int handle))  // 1 or 0
HOST_ENTRY(GetEnv, HostGetEnv, const char*, (const char* name))
HOST_ENTRY(EffectiveUser, HostEffectiveUser, uint32_t, ())
HOST_ENTRY(ProcessId, HostProcessId, int, ())

// Locks between writers. Flock: an advisory lock of the whole file.
HOST_ENTRY(Flock, HostFlock, int, (int handle, int operation))
// A whole-file lock of the open file description (F_OFD_SETLK): `type`
// F_RDLCK, F_WRLCK or F_UNLCK; never waits.
HOST_ENTRY(WholeFileLock, HostWholeFileLock, int, (int handle, int type))
HOST_ENTRY(SetLease, HostSetLease, int, (int handle, int type))  // F_SETLEASE: F_RDLCK or F_UNLCK
HOST_ENTRY(GetLease, HostGetLease, int, (int handle))  // F_GETLEASE: the lease held, or F_UNLCK once broken
HOST_ENTRY(WatchOpen, HostWatchOpen, int, ())          // a non-blocking inotify instance
HOST_ENTRY(WatchAdd, HostWatchAdd, int, (int watcher, const char* path, uint32_t events))

// Signals (their records in host.h).
// sigprocmask: `how` SignalsBlock, SignalsUnblock or SignalsSetMask;
// `old` (may be nullptr) gets the signals held back before.
HOST_ENTRY(SignalMask, HostSignalMask, int, (int how, uint64_t signals, uint64_t* old))
HOST_ENTRY(SignalIgnored, HostSignalIgnored, int, (int signal))  // 1 when its action is SIG_IGN, 0 when not
// Sets a handler (nullptr: the default action) with an empty mask and,
// when `restart`, SA_RESTART; `old` (may be nullptr) gets the action before.
HOST_ENTRY(SignalHandle, HostSignalHandle, int,
           (int signal, void (*handler)(int), bool restart, struct HostSignalAction* old))
HOST_ENTRY(SignalIgnore, HostSignalIgnore, int, (int signal))  // SIG_IGN
HOST_ENTRY(SignalRestore, HostSignalRestore, int, (int signal, const struct HostSignalAction* saved))
HOST_ENTRY(RaiseSignal, HostRaiseSignal, int, (int signal))

// Clocks.
HOST_ENTRY(SleepMs, HostSleepMs, int, (uint32_t ms))
HOST_ENTRY(MonotonicMs, HostMonotonicMs, int64_t, ())

// Who the process is. UserGroups: the user's group and its supplementary
// groups from the user database (`count`: room in `groups`, then how many
// there are); -1 and ENOENT when the user has no entry.
HOST_ENTRY(UserGroups, HostUserGroups, int, (uint32_t user, uint32_t* group, uint32_t* groups, int* count))
HOST_ENTRY(SetGroups, HostSetGroups, int, (const uint32_t* groups, int count))                      // setgroups
HOST_ENTRY(SetGroupIds, HostSetGroupIds, int, (uint32_t real, uint32_t effective, uint32_t saved))    // setresgid
HOST_ENTRY(SetUserIds, HostSetUserIds, int, (uint32_t real, uint32_t effective, uint32_t saved))      // setresuid
HOST_ENTRY(GetUserIds, HostGetUserIds, int, (uint32_t* real, uint32_t* effective, uint32_t* saved))  // getresuid

// Extended attributes of an open file (its ACL among them).
// ListAttributes: the names, each ended by a NUL byte.
HOST_ENTRY(ListAttributes, HostListAttributes, int, (int handle, std::string* names))
HOST_ENTRY(GetAttribute, HostGetAttribute, int, (int handle, const char* name, std::string* value))
HOST_ENTRY(SetAttribute, HostSetAttribute, int, (int handle, const char* name, const std::string& value))

// The terminal (terminal_host.cpp; its records in terminal_host.h): size,
// modes and foreground group of the terminal, waits, the locale, terminfo,
// a coarse clock, the exit hook.
// /dev/tty for reading and writing, never made the controlling terminal.
HOST_ENTRY(TtyOpen, HostTtyOpen, int, ())
HOST_ENTRY(TtyWindowSize, HostTtyWindowSize, int, (int handle, int* rows, int* cols))  // TIOCGWINSZ
HOST_ENTRY(TtyGetModes, HostTtyGetModes, int, (int handle, struct TtyModes* modes))
// Sets the modes now, or (`drain`) once the output sent has gone.
HOST_ENTRY(TtySetModes, HostTtySetModes, int, (int handle, const struct TtyModes* modes, bool drain))
// Sets raw modes for reading keys, made from `from`; `raw` keeps them.
HOST_ENTRY(TtySetRaw, HostTtySetRaw, int, (int handle, const struct TtyModes* from, struct TtyModes* raw))
HOST_ENTRY(TtyForegroundGroup, HostTtyForegroundGroup, int, (int handle))  // tcgetpgrp
HOST_ENTRY(ProcessGroup, HostProcessGroup, int, ())                        // getpgrp
// 1 when the handle takes output within `timeoutMs`, 0 when not; one
// try (an interruption is -1 and EINTR).
HOST_ENTRY(PollWritable, HostPollWritable, int, (int handle, int timeoutMs))
// ppoll for input, with the signals of `mask` (SignalBit) blocked while
// it waits; timeoutMs < 0 waits as long as it takes.
HOST_ENTRY(PollInputMasked, HostPollInputMasked, int, (int handle, int timeoutMs, uint64_t mask))
HOST_ENTRY(LocaleIsUtf8, HostLocaleIsUtf8, int, ())  // 1 when the user's locale (LC_CTYPE) is UTF-8
HOST_ENTRY(TermSetup, HostTermSetup, int, (int handle))  // reads $TERM's terminfo entry: 0, or -1
HOST_ENTRY(TermString, HostTermString, const char*, (const char* name))  // nullptr when it has none
HOST_ENTRY(TermFlag, HostTermFlag, int, (const char* name))
HOST_ENTRY(TermNumber, HostTermNumber, int, (const char* name))
HOST_ENTRY(CoarseMonotonicMs, HostCoarseMonotonicMs, int64_t, ())
HOST_ENTRY(AtExit, HostAtExit, int, (void (*hook)()))
