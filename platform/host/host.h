// The one door to Linux: every host call the programs make goes through the
// table DosHost, so that a test can make any one of them fail. The calls
// follow the host's convention: -1 and errno on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Which file a handle or name is and how it stood, as the host tells it:
// another file put in its place, or a write to it, changes one of Device,
// Inode, Size, ModifiedNs.
struct FileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;  // modification time, nanoseconds since 1970
    uint32_t Owner = 0;
    uint32_t Group = 0;
    uint32_t Mode = 0;       // permission bits (07777)
    uint64_t Links = 0;      // names the file has
    bool IsLink = false;
    bool IsRegular = false;
    bool IsFolder = false;
};

struct DosHostCalls {
    // Files by path or handle.
    int (*Open)(const char* path, int flags, unsigned mode);
    int64_t (*Read)(int handle, void* buffer, size_t count);
    int64_t (*Write)(int handle, const void* buffer, size_t count);
    int (*Close)(int handle);
    int (*Fsync)(int handle);
    int (*Rename)(const char* from, const char* to);
    int (*Unlink)(const char* path);
    int64_t (*Seek)(int handle, int64_t offset, int whence);
    int (*Truncate)(int handle, int64_t length);
    int (*StatPath)(const char* path, FileIdentity* info);  // follows a symbolic link
    int (*StatLink)(const char* path, FileIdentity* info);  // the link itself
    int (*StatHandle)(int handle, FileIdentity* info);
    int (*ChangeOwner)(int handle, uint32_t owner, uint32_t group);
    int (*ChangeMode)(int handle, uint32_t mode);
    int (*SetBlocking)(int handle);  // clears O_NONBLOCK
    int (*RealPath)(const char* path, std::string* resolved);

    // Folders: a listing is read entry by entry ("." and ".." among them).
    void* (*OpenFolder)(const char* path);  // nullptr and errno on failure
    // The next entry's name; nullptr at the end (errno 0) or on failure.
    const char* (*ReadFolder)(void* folder);
    int (*CloseFolder)(void* folder);

    // The disk beside a long copy. WriteBack starts sending the bytes
    // [offset, offset + length) to the disk, without waiting for them.
    int (*WriteBack)(int handle, int64_t offset, int64_t length);
    // How the bytes [offset, offset + length) will be used (POSIX_FADV_*);
    // length 0: to the end of the file.
    int (*Advise)(int handle, int64_t offset, int64_t length, int advice);
    // Copies up to `count` bytes of the file `from`, from *offset on (moved
    // on by what was copied), to `to` at its position, inside the kernel
    // (sendfile's way: the pages spliced through a pipe): the bytes never
    // pass through the program. Returns what was copied, as a write does;
    // EINVAL or ENOSYS where the kernel cannot copy between these two files.
    int64_t (*KernelCopy)(int to, int from, int64_t* offset, size_t count);
    // pwrite: writes at `offset`, leaving the handle's position as it is.
    int64_t (*WriteAt)(int handle, const void* buffer, size_t count, int64_t offset);
    // Sets room on the disk aside for the bytes [offset, offset + length)
    // without changing the file's size (fallocate, FALLOC_FL_KEEP_SIZE):
    // ENOSPC where there is none, EOPNOTSUPP where the file system cannot.
    int (*Reserve)(int handle, int64_t offset, int64_t length);

    // Names inside an open folder: `folder` is a folder's handle, or
    // AT_FDCWD for a path as the calls above take it.
    int (*OpenAt)(int folder, const char* name, int flags, unsigned mode);
    int (*StatAt)(int folder, const char* name, FileIdentity* info, bool follow);
    int (*RenameAt)(int fromFolder, const char* from, int toFolder, const char* to);
    int (*UnlinkAt)(int folder, const char* name);
    // A listing of the open folder itself, read with ReadFolder and closed
    // with CloseFolder; nullptr and errno on failure.
    void* (*OpenFolderAt)(int folder);
    // renameat2 with RENAME_EXCHANGE.
    int (*Exchange)(int fromFolder, const char* from, int toFolder, const char* to);

    // Standard handles and the process.
    // 1 when the handle has input (or its end) within `timeoutMs` (-1: wait), 0 when not.
    int (*Poll)(int handle, int timeoutMs);
    int (*IsTerminal)(int handle);  // 1 or 0
    const char* (*GetEnv)(const char* name);
    uint32_t (*EffectiveUser)();
    int (*ProcessId)();
    int (*IgnoreSignal)(int signal);
    int (*CatchSignal)(int signal, void (*handler)(int));

    // Locks between writers. Flock: an advisory lock of the whole file.
    int (*Flock)(int handle, int operation);
    // A whole-file lock of the open file description (F_OFD_SETLK): `type`
    // F_RDLCK, F_WRLCK or F_UNLCK; never waits.
    int (*WholeFileLock)(int handle, int type);
    int (*SetLease)(int handle, int type);  // F_SETLEASE: F_RDLCK or F_UNLCK
    int (*GetLease)(int handle);            // F_GETLEASE: the lease held, or F_UNLCK once broken
    int (*WatchOpen)();                     // a non-blocking inotify instance
    int (*WatchAdd)(int watcher, const char* path, uint32_t events);

    // Clocks.
    int (*SleepMs)(uint32_t ms);
    int64_t (*MonotonicMs)();

    // The terminal (platform/host/terminal_host.cpp; its records in
    // terminal_host.h): size, modes and foreground group of the terminal,
    // waits, signals, the locale, terminfo, a coarse clock, the exit hook.
    int (*TtyOpen)();  // /dev/tty for reading and writing, never made the controlling terminal
    int (*TtyWindowSize)(int handle, int* rows, int* cols);  // TIOCGWINSZ
    int (*TtyGetModes)(int handle, struct TtyModes* modes);
    // Sets the modes now, or (`drain`) once the output sent has gone.
    int (*TtySetModes)(int handle, const struct TtyModes* modes, bool drain);
    // Sets raw modes for reading keys, made from `from`; `raw` keeps them.
    int (*TtySetRaw)(int handle, const struct TtyModes* from, struct TtyModes* raw);
    int (*TtyForegroundGroup)(int handle);  // tcgetpgrp
    int (*ProcessGroup)();                  // getpgrp
    // 1 when the handle takes output within `timeoutMs`, 0 when not; one
    // try (an interruption is -1 and EINTR).
    int (*PollWritable)(int handle, int timeoutMs);
    // ppoll for input, with the signals of `mask` (SignalBit) blocked while
    // it waits; timeoutMs < 0 waits as long as it takes.
    int (*PollInputMasked)(int handle, int timeoutMs, uint64_t mask);
    // sigprocmask: `how` SignalsBlock, SignalsUnblock or SignalsSetMask;
    // `old` (may be nullptr) gets the signals held back before.
    int (*SignalMask)(int how, uint64_t signals, uint64_t* old);
    int (*SignalIgnored)(int signal);  // 1 when its action is SIG_IGN, 0 when not
    // Sets a handler (nullptr: the default action) with an empty mask and,
    // when `restart`, SA_RESTART; `old` (may be nullptr) gets the action before.
    int (*SignalHandle)(int signal, void (*handler)(int), bool restart, struct HostSignalAction* old);
    int (*SignalRestore)(int signal, const struct HostSignalAction* saved);
    int (*RaiseSignal)(int signal);
    int (*LocaleIsUtf8)();  // 1 when the user's locale (LC_CTYPE) is UTF-8
    int (*TermSetup)(int handle);  // reads $TERM's terminfo entry: 0, or -1
    const char* (*TermString)(const char* name);  // nullptr when it has none
    int (*TermFlag)(const char* name);
    int (*TermNumber)(const char* name);
    int64_t (*CoarseMonotonicMs)();
    int (*AtExit)(void (*hook)());
};
extern DosHostCalls DosHost;               // what the services call
extern const DosHostCalls DosHostDefault;  // the host's own calls
