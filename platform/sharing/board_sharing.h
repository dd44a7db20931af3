// Sharing a board with other writers: the board's writer lock, the record
// locks of a file that the board writes, who else has a file open for
// writing, and the incomplete file a failing run removes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/failure_cleanup.h"
#include "platform/host/host.h"

// Exit codes of their own, neither 0 nor a DOS error.
constexpr uint8_t ExitBoardInUse = 75;       // another of our programs holds the board's writer lock
constexpr uint8_t ExitWriterInTheWay = 76;   // another writer kept changing a file; nothing replaced

// The writer lock of a folder (a DOS name; empty: the current folder): an
// exclusive advisory lock on the folder itself, held until the process
// ends, so it leaves no file behind and goes with a killed process. A
// folder already locked by this process counts as taken. `held` is true
// when another process holds it; `hostFolder` names the folder for a report.
// The folder stays open as a held folder (DosResolveAt).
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
// That line, without the exit.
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

// A process other than this one that holds `file` open for writing, among
// those whose open files this process may look at (/proc/PID/fd). The look
// stops after `budgetMs` (CutShort): with very many processes it would
// otherwise cost seconds each time.
struct OpenWriter {
    int32_t Pid = 0;
    std::string Command;
};
enum class WriterLook : uint8_t { NoneSeen, Found, CutShort };
WriterLook DosLookForWriter(const FileIdentity& file, OpenWriter& writer, uint32_t budgetMs);

// Who holds the writer lock on a host folder: the process and its program
// name, as far as this process may see them (the kernel's list of locks,
// else the processes that have the folder open).
struct LockHolder {
    int32_t Pid = 0;
    std::string Command;
};
bool DosFindLockHolder(std::string_view hostFolder, LockHolder& holder);
// "vexset (process 1234)", or "another vexlor, vexset or vexconv" when the
// holder cannot be seen.
std::string LockHolderText(std::string_view hostFolder);

// The incomplete file this process is writing (a DOS name and its open
// handle), removed by DosFailureCleanup when the program ends before it is
// done. An empty name forgets it.
// With `alsoHandle`, the file of that handle goes too should it stand at the
// name instead: for a name two files of this process exchange.
void DosRemoveOnFailure(std::string_view dosName, int handle, int alsoHandle = -1);
// A second file, one this process keeps at a name of its own until it is
// done (the index a pass replaced, held for a board that may still write
// it), removed on failure likewise. An empty name forgets it.
void DosRemoveHeldOnFailure(std::string_view dosName, int handle);
