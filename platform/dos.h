// DOS services as the programs expect them: files by DOS name, files of
// fixed-size records, text files, the run-time error exit, the date, the
// command line, standard input and output, and program exit.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// DOS and run-time error numbers, as the run-time error report gives them.
enum : uint16_t {
    DosOk = 0,
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyOpenFiles = 4,
    DosAccessDenied = 5,
    DosNotSameDevice = 17,    // rename across host file systems
    DosDiskReadError = 100,   // also a record read short
    DosDiskWriteError = 101,  // also a short write or a full disk
    DosFileNotOpen = 103,
    DosFileNotOpenForInput = 104,
    DosFileNotOpenForOutput = 105,
    DosInvalidNumericFormat = 106,
    DosHeapOverflow = 203,    // no heap block large enough
};

// Program start: standard handles 0 to 2 opened on /dev/null where closed
// (so that no file takes their place), command line, the host machine
// profile, the terminal mirror and the signal handling: a closed pipe and a
// file-size limit are write errors, not deaths. Every main calls it first.
void DosStart(int argc, char** argv);

// The one way out of a program: the terminal is restored, output flushed,
// and the process ends with the code.
[[noreturn]] void DosExit(uint8_t code);

// The run-time error path: a one-line report on standard error such as
// "Runtime error 2: file not found (VEXLOR11.CFG)" and the number as the
// exit code.
[[noreturn]] void RunTimeError(uint16_t code, std::string_view what);
const char* RunTimeErrorText(uint16_t code);
// A name as a report shows it: control bytes as \xNN.
std::string ShownName(std::string_view name);
// All of `text` to standard error, at once and unbuffered.
void WriteStandardError(std::string_view text);
// Every file operation is checked right after it: a non-zero code ends the
// program through RunTimeError.
void DosCheck(uint16_t code, std::string_view what);

// Files by DOS name: "\" and "/" separate components; each component of an
// existing file matches without regard to case (an exact match wins); a new
// file gets the name as spelt; "X:" maps to the host folder in the variable
// VEXLOR_DRIVE_X, an unmapped drive fails as a missing file would.
// Returns DosOk, the host path and whether the name matched an existing file
// or folder, or a DOS error code; a missing folder on the way is
// DosPathNotFound.
uint16_t DosResolveName(std::string_view dosName, std::string& hostPath, bool& exists);

// The folders a program holds open: the board folder and the message folder,
// opened once as their writer lock is taken (DosLockFolder). A DOS name whose
// folder part is spelt as a held folder's was is looked up in that open
// folder, and every open, create, rename, erase and folder sync of it is
// made relative to its handle: a folder swapped or a link put in its place
// later changes nothing.
struct HostName { int Folder = -100 /* AT_FDCWD */; std::string Leaf; };
// Where a DOS name lives: a held folder's handle and the name inside it, or AT_FDCWD and the host path.
uint16_t DosResolveAt(std::string_view dosName, HostName& name, bool& exists);

// The link rule of every open: a symbolic link, at the name or as a folder on
// the way to it, is followed only when it belongs to the owner of what it
// leads to, to the user running the program, or to root (whose links are
// the system's); any other is refused with DosAccessDenied, and so is whatever is
// not a plain file (looked at before it is opened, and again after). Why the
// last file service refused a name by these rules, for the report; empty
// when it did not. RunTimeError adds it to a report of DosAccessDenied.
const std::string& DosRefusal();
// True when that refusal was of a symbolic link by the link rule: a program
// then stops with run-time error 5 rather than taking the file as missing.
bool DosRefusedLink();
// Ends the program with run-time error 5 naming `what` and the refusal.
[[noreturn]] void DosRefusedLinkError(std::string_view what);

// A line for standard error once the program ends (after the terminal is
// back): what a file service could not do as it should, such as keeping a
// file's owner.
void DosTellAtExit(std::string_view line);

// The DOS code for a failed host call; `writing` picks the code for an
// unexpected failure of a write (101) rather than of a read or open.
uint16_t DosErrorFromErrno(int error, bool writing);

struct FileIdentity;

// Every host call the file services make goes through this table, so that a
// test can make any one of them fail. The calls follow the host's
// convention: -1 and errno on failure.
struct DosHostCalls {
    int (*Open)(const char* path, int flags, unsigned mode);
    int64_t (*Read)(int handle, void* buffer, size_t count);
    int64_t (*Write)(int handle, const void* buffer, size_t count);
    int (*Close)(int handle);
    int (*Fsync)(int handle);
    int (*Rename)(const char* from, const char* to);
    int (*Unlink)(const char* path);
    int64_t (*Seek)(int handle, int64_t offset, int whence);
    int (*Truncate)(int handle, int64_t length);
    int (*Stat)(int handle, int64_t* size, bool* isDirectory);

    // Name lookup, kinds and owners of files, the process and its console.
    int (*StatPath)(const char* path, struct stat* info);  // follows a symbolic link
    int (*StatLink)(const char* path, struct stat* info);  // the link itself
    int (*StatHandle)(int handle, struct stat* info);
    void* (*OpenFolder)(const char* path);                 // nullptr and errno on failure
    // The next entry's name; nullptr at the end (errno 0) or on failure.
    const char* (*ReadFolder)(void* folder);
    int (*CloseFolder)(void* folder);
    int (*ChangeOwner)(int handle, uint32_t owner, uint32_t group);
    int (*ChangeMode)(int handle, uint32_t mode);
    int (*SetBlocking)(int handle);  // clears O_NONBLOCK
    // 1 when the handle has input (or its end) within `timeoutMs` (-1: wait), 0 when not.
    int (*Poll)(int handle, int timeoutMs);
    int (*IsTerminal)(int handle);  // 1 or 0
    const char* (*GetEnv)(const char* name);
    uint32_t (*EffectiveUser)();
    int (*IgnoreSignal)(int signal);

    // Writers beside each other (platform/dos_lock.cpp).
    int (*Flock)(int handle, int operation);
    // A whole-file lock of the open file description (F_OFD_SETLK): `type`
    // F_RDLCK, F_WRLCK or F_UNLCK; never waits.
    int (*WholeFileLock)(int handle, int type);
    int (*HandleIdentity)(int handle, struct FileIdentity* identity);
    int (*NameIdentity)(const char* path, bool follow, struct FileIdentity* identity);
    // Each entry of a folder but "." and "..", to `each`.
    int (*ListFolder)(const char* path, void (*each)(void* context, const char* name), void* context);
    int (*RealPath)(const char* path, std::string* resolved);
    int (*SleepMs)(uint32_t ms);
    int64_t (*MonotonicMs)();
    int (*ProcessId)();

    // The disk beside a long copy (platform/dos.cpp). WriteBack starts
    // sending the bytes [offset, offset + length) to the disk, without
    // waiting for them.
    int (*WriteBack)(int handle, int64_t offset, int64_t length);
    // How the bytes [offset, offset + length) will be used (POSIX_FADV_*);
    // length 0: to the end of the file.
    int (*Advise)(int handle, int64_t offset, int64_t length, int advice);

    // Names inside an open folder (platform/dos.cpp): `folder` is a folder's
    // handle, or AT_FDCWD for a path as the calls above take it.
    int (*OpenAt)(int folder, const char* name, int flags, unsigned mode);
    int (*StatAt)(int folder, const char* name, struct stat* info, bool follow);
    int (*RenameAt)(int fromFolder, const char* from, int toFolder, const char* to);
    int (*UnlinkAt)(int folder, const char* name);
    // A listing of the open folder itself, read with ReadFolder and closed
    // with CloseFolder; nullptr and errno on failure.
    void* (*OpenFolderAt)(int folder);

    // The kernel as witness of other writers (platform/dos_witness.cpp).
    int (*SetLease)(int handle, int type);  // F_SETLEASE: F_RDLCK or F_UNLCK
    int (*GetLease)(int handle);            // F_GETLEASE: the lease held, or F_UNLCK once broken
    int (*CatchSignal)(int signal, void (*handler)(int));
    int (*WatchOpen)();                     // a non-blocking inotify instance
    int (*WatchAdd)(int watcher, const char* path, uint32_t events);
    // renameat2 with RENAME_EXCHANGE.
    int (*Exchange)(int fromFolder, const char* from, int toFolder, const char* to);

    // The terminal (platform/terminal/terminal_host.cpp; its records in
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

// A file of fixed-size records.
struct RecordFile {
    int Handle = -1;
    uint16_t RecordSize = 0;
    uint64_t Position = 0;  // in records
    uint64_t Size = 0;      // whole records, as the file was opened (grows on write)
    bool Writable = false;
    std::string Name;       // DOS name, for reports
    // Bytes whose write-out RecordStartFlush has started.
    uint64_t FlushStarted = 0;
};

// Every open refuses what is not a plain file (a folder, a FIFO, a device,
// a socket) with DosAccessDenied, without opening it, and follows a symbolic
// link only by the link rule (DosRefusal). A file made new in a folder of
// another user takes the folder's owner (when root), group and permission
// bits (less the execute bits; others' bits only where the umask lets them).
uint16_t RecordOpenRead(RecordFile& file, std::string_view name, uint16_t recordSize);
// Creates the file, open for writing. An existing file of that name is
// replaced by a new empty one (a link or symbolic link of that name goes,
// and what it led to stays as it was).
uint16_t RecordCreate(RecordFile& file, std::string_view name, uint16_t recordSize);
// Opens an existing file for writing in place, without cutting it; a
// symbolic link at the name is refused (DosAccessDenied).
uint16_t RecordOpenWrite(RecordFile& file, std::string_view name, uint16_t recordSize);
// Reads up to `count` records; `got` receives the number of whole records
// read. With got == nullptr fewer than `count` records is DosDiskReadError.
uint16_t RecordRead(RecordFile& file, void* buffer, uint32_t count, uint32_t* got);
// Writes `count` records; storing fewer is DosDiskWriteError.
uint16_t RecordWrite(RecordFile& file, const void* buffer, uint32_t count);
uint16_t RecordFileSize(RecordFile& file, uint64_t& records);
bool RecordEof(const RecordFile& file);
// Flushes the file's data to the disk (for replacing a file safely).
uint16_t RecordSync(RecordFile& file);
// For a file written from its start on: starts writing what was written
// since the last call to the disk without waiting for it, so that a long
// file's RecordSync has little left to wait for.
uint16_t RecordStartFlush(RecordFile& file);
// Tells the host that the file will be read from start to end, so that it
// reads further ahead.
uint16_t RecordReadAhead(RecordFile& file);
uint16_t RecordClose(RecordFile& file);
bool RecordIsOpen(const RecordFile& file);
// Gives `file` (open for writing) the owner (when root), group and
// permission bits of the open file `like`, the one it is to replace: a
// member of the file's group may give a file that group. What cannot be
// kept is told on standard error at exit, under `like`'s name; where the owner cannot be kept
// the group gets write permission, so that the board's user can still
// write the file.
uint16_t RecordTakeOwnershipOf(RecordFile& file, const RecordFile& like);

uint16_t DosErase(std::string_view name);
// DOS rename: fails with DosAccessDenied when `to` exists.
uint16_t DosRename(std::string_view from, std::string_view to);
// Puts `from` in the place of `to` in one step (rename over it) and syncs the
// directory, so that `to` is never missing. A plain file at `to` gives
// `from` its owner, group and mode first (RecordTakeOwnershipOf); a link
// at `to` gives nothing, not even of what it leads to.
uint16_t DosReplace(std::string_view from, std::string_view to);
// Makes a rename in the folder of the DOS name durable: a held folder
// through its own handle (a file system that cannot sync a folder is no
// error).
uint16_t DosSyncFolder(std::string_view dosName);

// A text file of lines ended by CR LF.
struct TextFile {
    int Handle = -1;
    bool Reading = false;
    bool AtEnd = false;
    std::string Buffer;     // read-ahead or pending output
    size_t BufferPos = 0;
    std::string Name;
    uint16_t PendingError = 0;  // a read failure met by TextEof, told by the next read
};

// Made anew as RecordCreate makes a file: a link standing at the name goes.
uint16_t TextCreate(TextFile& file, std::string_view name);
// Opens for appending: the file is first cut at the first end-of-file mark
// (character 26) within its last 128 bytes. Fails when the file is missing;
// a symbolic link at the name is refused (DosAccessDenied), never followed,
// and so is a file with more than one name (a hard link).
uint16_t TextAppend(TextFile& file, std::string_view name);
uint16_t TextOpenRead(TextFile& file, std::string_view name);
// Whether TextCreate (`append` false) or TextAppend (`append` true) would
// refuse `name` for what stands there (a folder, FIFO or device, a link, a
// second name), without opening or changing anything: DosOk, or
// DosAccessDenied with DosRefusal told. For a preview of what a run writes.
uint16_t TextCheckWrite(std::string_view name, bool append);
uint16_t TextWrite(TextFile& file, std::string_view text);
uint16_t TextWriteLine(TextFile& file, std::string_view text);  // text, then CR LF
// Reads one line, keeping its first `maxLength` characters and passing over
// the rest. A line ends at LF; a CR right before it is dropped; character 26
// ends the file. At the end of the file the line is empty.
uint16_t TextReadLine(TextFile& file, std::string& line, size_t maxLength);
bool TextEof(TextFile& file);
uint16_t TextClose(TextFile& file);

// The system date in local time.
struct DosDate {
    uint16_t Year;
    uint8_t Month;
    uint8_t Day;
    uint8_t DayOfWeek;  // 0 Sunday
};
DosDate DosGetDate();
// Tests may fix the date; nullptr returns to the host clock.
void DosSetDateForTests(const DosDate* date);

// The command line as DOS gives it: parameters separated by blanks.
void DosSetCommandLine(int argc, char** argv);
int DosParamCount();
std::string DosParamStr(int index);  // 1-based; empty when absent

// Standard output: to the emulated screen through the BIOS teletype when it
// is the terminal, else unchanged to the file or pipe.
uint16_t DosWriteStdout(std::string_view bytes);
uint16_t DosWriteLineStdout(std::string_view text);  // text, then CR LF
bool DosStdoutIsConsole();
// Tests: route standard output into the emulated screen (true) or to the
// host file (false) regardless of what it is.
void DosSetStdoutConsole(bool console);

// From here on standard output goes to the terminal as plain lines, which it
// scrolls and keeps, rather than through the emulated screen: the screen is
// shown as it stands once more and then no longer mirrored. For output
// longer than one screen. Nothing changes when standard output is no console.
void DosStdoutPlainLines();

// The value of an environment variable, empty when it is not set.
std::string DosGetEnv(std::string_view name);

// Standard input, byte by byte; -1 at its end.
int DosReadStdinByte();
bool DosStdinIsConsole();
// Tests: line input from the console keys (true) or bytes from fd 0 (false).
void DosSetStdinConsole(bool console);
// Read of a whole number as the run-time does it: blanks and line ends are
// skipped, the number ends at the next blank or line end, the rest of that
// line is discarded. End of input before a digit gives 0. A reply that is no
// number gives DosInvalidNumericFormat.
// On the terminal the line is read as a Linux terminal reads one: echo,
// Enter ends it, Backspace (and the kill character) edit it, the end-of-file
// character at the start of the line ends the input, the interrupt character
// ends the program by SIGINT and the suspend character stops it.
// A whole number as the run-time converts it: an optional sign, then
// decimal digits or "$" and hexadecimal digits; nothing else, blanks
// neither. `tooLarge` tells a well-formed number beyond 32 bits from one
// that is no number.
bool DosTextToInteger(std::string_view text, int32_t& value, bool& tooLarge);
struct IntegerReadInfo {
    bool EndedBeforeDigit = false;  // no digit came: the value 0 was not typed
    bool TooLarge = false;          // a well-formed number beyond 32 bits (DosInvalidNumericFormat)
};
uint16_t DosReadInteger(int32_t& value, IntegerReadInfo* info = nullptr);

// Ends the program with a message of its own: the terminal comes back, the
// line goes to standard error, the process ends with the code.
[[noreturn]] void DosExitWithMessage(uint8_t code, std::string_view line);

// DOS function 07h: one key code from the console without echo; a key
// without a character code gives 0, then its scan code.
uint8_t DosReadKeyNoEcho();

// ---------------------------------------------------------------------------
// Writers beside each other: the board's writer lock, the record locks of a
// file that the board writes, who else has a file open for writing, and the
// incomplete file a failing run removes.

// Exit codes of their own, neither 0 nor a DOS error.
constexpr uint8_t ExitBoardInUse = 75;       // another of our programs holds the board's writer lock
constexpr uint8_t ExitWriterInTheWay = 76;   // another writer kept changing a file; nothing replaced

// Which file a handle or name is and how it stood: another file put in its
// place, or a write to it, changes one of Device, Inode, Size, ModifiedNs.
struct FileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;  // modification time, nanoseconds since 1970
    uint32_t Owner = 0;
    bool IsLink = false;
    bool IsRegular = false;
};
bool SameFile(const FileIdentity& a, const FileIdentity& b);  // device and inode
bool SameFileState(const FileIdentity& a, const FileIdentity& b);  // and size and time of change
FileIdentity FileIdentityOf(const struct stat& info);

// The writer lock of a folder (a DOS name; empty: the current folder): an
// exclusive advisory lock on the folder itself, held until the process
// ends, so it leaves no file behind and goes with a killed process. A
// folder already locked by this process counts as taken. `held` is true
// when another process holds it; `hostFolder` names the folder for a report.
uint16_t DosLockFolder(std::string_view dosFolder, bool& held, std::string& hostFolder);
// Lets go of every folder lock before the process ends: for a test that runs
// many boards in one process.
void DosReleaseFolderLocks();
// The writer lock of the board folder (the current one) for a program that
// may write there; when another holds it, the program ends at once with
// ExitBoardInUse, after `tell` (if given) has had the line for the screen.
void DosTakeBoardLock(void (*tell)(std::string_view line) = nullptr);
// The report for a held lock on `hostFolder`: one line on standard error
// naming `what` and the process that holds it, and the exit code ExitBoardInUse.
[[noreturn]] void DosBoardInUse(std::string_view what, std::string_view hostFolder);
std::string BoardInUseText(std::string_view what, std::string_view hostFolder);

// The record locks the board takes on a file it writes, honoured through
// an open file description of our own (its locks stay while other handles
// of the file are closed). Opened for reading and writing where allowed, as
// a write lock needs that; where the file is not writable to us the read
// lock stands in for it, which keeps a locking writer out just the same.
struct FileLocks {
    int Handle = -1;
    bool CanWrite = false;
    bool Held = false;
};
uint16_t FileLocksOpen(FileLocks& locks, std::string_view dosName);
// A whole-file lock, waiting at most `waitMs` for the locks of others;
// `got` is false when they still held theirs.
uint16_t FileLocksTake(FileLocks& locks, bool exclusive, uint32_t waitMs, bool& got);
void FileLocksRelease(FileLocks& locks);  // lets go of the lock, keeps the handle
uint16_t FileLocksIdentity(const FileLocks& locks, FileIdentity& identity);
void FileLocksClose(FileLocks& locks);

uint16_t RecordIdentity(const RecordFile& file, FileIdentity& identity);
// Moves a record file's position to record `record` (from 0).
uint16_t RecordSeek(RecordFile& file, uint64_t record);
// The name itself, a symbolic link not followed; `exists` false when nothing has it.
uint16_t DosNameIdentity(std::string_view dosName, FileIdentity& identity, bool& exists);
// Where a name leads. For a symbolic link `target` is the host path of the
// file it leads to, and `sameOwner` tells whether the link belongs to the
// owner of that file or to this process's user (a link that another user
// laid to someone else's file must not decide what gets written).
uint16_t DosLinkTarget(std::string_view dosName, std::string& target, bool& isLink, bool& sameOwner);

// A process other than this one that holds `file` open for writing, among
// those whose open files this process may look at (/proc/PID/fd).
struct OpenWriter {
    int32_t Pid = 0;
    std::string Command;
};
bool DosFindWriter(const FileIdentity& file, OpenWriter& writer);

int64_t DosClockMs();  // monotonic
void DosSleepMs(uint32_t ms);

// The incomplete file this process is writing (a DOS name and its open
// handle); it is removed when the program ends before it is done: a
// run-time error, an exit with a code other than 0, or a fatal signal. Only
// the file this process made goes, never another that took its name since.
// An empty name forgets it.
void DosRemoveOnFailure(std::string_view dosName, int handle);
// Removes it; safe to call from a signal handler.
void DosFailureCleanup();
