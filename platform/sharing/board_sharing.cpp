// Sharing a board with other writers: the board's writer lock on a folder,
// the record locks of a file the board writes, the look for processes that
// hold a file open for writing or the board's lock, and the incomplete file
// a failing run removes.
#include "platform/sharing/board_sharing.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/cleanup/cleanup.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_hints.h"
#include "platform/dos/dos_names.h"
#include "platform/host/failure_cleanup.h"
#include "platform/host/host.h"
#include "platform/host/host_flags.h"

// ---------------------------------------------------------------------------
// The board's writer lock

void DosReleaseFolderLocks() {
    std::vector<HeldFolder>& held = DosHeldFolders();
    for (const HeldFolder& h : held) DosHost.Close(h.Handle);
    held.clear();
    DosCloseWalkedFolders();
}

uint16_t DosLockFolder(std::string_view dosFolder, bool& held, std::string& hostFolder) {
    held = false;
    DosClearRefusal();
    std::string key(DosHeldKey(dosFolder));
    // The root folder is locked, but names in it are looked up by path.
    if (key.empty() && !dosFolder.empty()) key = "\\";
    std::string path;
    int fd = -1;
    // Opened step by step, each folder inside the one before it: the folder
    // held is the one the link rule passed, whatever is swapped in later.
    uint16_t code = DosOpenFolder(dosFolder, fd, path);
    if (code != DosOk) return code;
    hostFolder = path;
    if (dosFolder.empty() && DosHost.RealPath(".", &hostFolder) != 0) hostFolder = ".";
    std::vector<HeldFolder>& folders = DosHeldFolders();
    FileIdentity identity;
    if (DosHost.StatHandle(fd, &identity) != 0) {
        int error = errno;
        DosHost.Close(fd);
        return DosErrorFromErrno(error, false);
    }
    // The same spelling again: the folder held already, or (for a test that
    // runs many boards) another folder by now, which takes its place.
    for (size_t i = 0; i < folders.size(); ++i)
        if (folders[i].DosFolder == key) {
            if (SameFile(folders[i].Identity, identity)) {
                DosHost.Close(fd);
                return DosOk;
            }
            DosHost.Close(folders[i].Handle);
            folders.erase(folders.begin() + std::ptrdiff_t(i));
            break;
        }
    bool locked = false;
    for (const HeldFolder& h : folders) locked = locked || SameFile(h.Identity, identity);
    // A folder locked already under another spelling is ours; it is held
    // under this one too.
    if (!locked && DosHost.Flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error == EWOULDBLOCK) {
            DosHost.Close(fd);
            held = true;
            return DosOk;
        }
        // A file system without such locks: the run goes on unlocked, as the
        // check of its own work file before each replacement still holds.
        if (error != ENOLCK && error != EOPNOTSUPP && error != EINVAL) {
            DosHost.Close(fd);
            return DosErrorFromErrno(error, false);
        }
    }
    folders.push_back({identity, fd, key, path});
    return DosOk;
}

std::string BoardInUseText(std::string_view what, std::string_view hostFolder) {
    return "Board in use: " + ShownName(what) + " is locked by " + LockHolderText(hostFolder) +
           "; nothing was changed";
}

void DosTakeBoardLock(void (*tell)(std::string_view line)) {
    bool held = false;
    std::string folder;
    DosCheck(DosLockFolder("", held, folder), "board folder");
    if (!held) return;
    std::string what = "the board folder " + folder;
    // Looked up once, so that the screen and standard error name the same holder.
    std::string line = BoardInUseText(what, folder);
    if (tell) tell(line);
    DosExitWithMessage(ExitBoardInUse, line);
}

void DosBoardInUse(std::string_view what, std::string_view hostFolder) {
    DosExitWithMessage(ExitBoardInUse, BoardInUseText(what, hostFolder));
}


// ---------------------------------------------------------------------------
// Record locks

uint16_t FileLocksOpen(FileLocks& locks, std::string_view dosName) {
    FileLocksClose(locks);
    // Looked at first: a FIFO or device at the name is not opened at all.
    HostName name;
    FileIdentity st;
    uint16_t code = DosLookAtName(dosName, name, st);
    if (code != DosOk) return code;
    if (!st.IsRegular) return DosRefuse(st.IsLink ? "a symbolic link, which is not followed here" : "not a plain file",
                         st.IsLink);
    int fd = DosOpenName(name, O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
    locks.CanWrite = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = DosOpenName(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) return DosErrorFromErrno(errno, false);
    locks.Handle = fd;
    locks.Held = false;
    return DosOk;
}

uint16_t FileLocksTake(FileLocks& locks, bool exclusive, uint32_t waitMs, bool& got) {
    got = false;
    if (locks.Handle < 0) return DosFileNotOpen;
    int type = exclusive && locks.CanWrite ? F_WRLCK : F_RDLCK;
    int64_t until = DosClockMs() + waitMs;
    for (;;) {
        if (DosHost.WholeFileLock(locks.Handle, type) == 0) {
            locks.Held = true;
            got = true;
            return DosOk;
        }
        if (errno != EAGAIN && errno != EACCES) {
            // No record locks here (an old kernel, a file system without
            // them): nobody can lock, so there is no lock to honour.
            if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
                got = true;
                return DosOk;
            }
            return DosErrorFromErrno(errno, false);
        }
        if (DosClockMs() >= until) return DosOk;
        DosSleepMs(10);
    }
}

void FileLocksRelease(FileLocks& locks) {
    if (locks.Handle >= 0 && locks.Held) DosHost.WholeFileLock(locks.Handle, F_UNLCK);
    locks.Held = false;
}

uint16_t FileLocksIdentity(const FileLocks& locks, FileIdentity& identity) {
    if (locks.Handle < 0) return DosFileNotOpen;
    if (DosHost.StatHandle(locks.Handle, &identity) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

void FileLocksClose(FileLocks& locks) {
    if (locks.Handle >= 0) DosHost.Close(locks.Handle);  // its locks go with it
    locks.Handle = -1;
    locks.Held = false;
    locks.CanWrite = false;
}

// ---------------------------------------------------------------------------
// Processes that hold a file open for writing

namespace {

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The open flags from /proc/PID/fdinfo/N: "flags:" and an octal number.
bool OpenForWriting(const std::string& fdinfo) {
    size_t at = fdinfo.find("flags:");
    if (at == std::string::npos) return false;
    unsigned long flags = std::strtoul(fdinfo.c_str() + at + 6, nullptr, 8);
    return (flags & O_ACCMODE) != O_RDONLY;
}

std::string ProgramName(int32_t pid) {
    std::string name = DosSmallFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    return name;
}

// The kernel's list of locks: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF",
// the device's numbers in hexadecimal; a waiter's line has "->" after the number.
bool HolderFromLockList(const FileIdentity& folder, int32_t& pid) {
    std::istringstream lines(DosSmallFile("/proc/locks"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, holder, where;
        if (!(fields >> number >> kind)) continue;
        if (kind == "->" || kind != "FLOCK") continue;
        if (!(fields >> mode >> access >> holder >> where)) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode != folder.Inode || major != gnu_dev_major(folder.Device) || minor != gnu_dev_minor(folder.Device))
            continue;
        pid = int32_t(std::atoi(holder.c_str()));
        if (pid > 0) return true;
    }
    return false;
}

// Where the list of locks does not name it (a file system whose device
// numbers differ from the kernel's): a process that has the folder itself
// open, as the lock's holder does.
bool HolderFromOpenFolders(const FileIdentity& folder, int32_t& pid) {
    std::string self = std::to_string(DosHost.ProcessId());
    for (const std::string& entry : DosFolderEntries("/proc")) {
        if (!AllDigits(entry) || entry == self) continue;
        std::string base = "/proc/" + entry + "/fd/";
        for (const std::string& fd : DosFolderEntries(base)) {
            FileIdentity open;
            if (DosHost.StatPath((base + fd).c_str(), &open) != 0 || !SameFile(open, folder)) continue;
            pid = int32_t(std::atoi(entry.c_str()));
            return true;
        }
    }
    return false;
}

}  // namespace

WriterLook DosLookForWriter(const FileIdentity& file, OpenWriter& writer, uint32_t budgetMs) {
    std::string self = std::to_string(DosHost.ProcessId());
    int64_t until = DosClockMs() + budgetMs;
    for (const std::string& pid : DosFolderEntries("/proc")) {
        if (!AllDigits(pid) || pid == self) continue;
        if (DosClockMs() > until) return WriterLook::CutShort;
        std::string base = "/proc/" + pid;
        // Processes of other users cannot be looked into (but by root).
        for (const std::string& fd : DosFolderEntries(base + "/fd")) {
            FileIdentity open;
            if (DosHost.StatPath((base + "/fd/" + fd).c_str(), &open) != 0) continue;
            if (!SameFile(open, file)) continue;
            if (!OpenForWriting(DosSmallFile(base + "/fdinfo/" + fd))) continue;
            writer.Pid = int32_t(std::atoi(pid.c_str()));
            writer.Command = ProgramName(writer.Pid);
            return WriterLook::Found;
        }
    }
    return WriterLook::NoneSeen;
}

bool DosFindLockHolder(std::string_view hostFolder, LockHolder& holder) {
    FileIdentity folder;
    if (DosHost.StatPath(std::string(hostFolder).c_str(), &folder) != 0) return false;
    int32_t pid = 0;
    if (!HolderFromLockList(folder, pid) && !HolderFromOpenFolders(folder, pid)) return false;
    holder.Pid = pid;
    holder.Command = ProgramName(pid);
    return true;
}

std::string LockHolderText(std::string_view hostFolder) {
    LockHolder holder;
    if (!DosFindLockHolder(hostFolder, holder)) return "another vexlor, vexset or vexconv";
    std::string name = holder.Command.empty() ? std::string("a program") : ShownName(holder.Command);
    return name + " (process " + std::to_string(holder.Pid) + ")";
}

// ---------------------------------------------------------------------------
// The incomplete file removed on failure

namespace {

void ArmRemoval(int slot, std::string_view dosName, int handle, int alsoHandle) {
    HostDisarmFailureCleanup(slot);
    CleanupAtFatalSignal(DosFailureCleanup);  // a fatal signal's handler removes it too
    if (dosName.empty() || handle < 0) return;
    HostName name;
    bool exists = false;
    if (DosResolveAt(dosName, name, exists) != DosOk || !exists || name.Leaf.size() > PATH_MAX) return;
    FileIdentity identity, also;
    if (DosHost.StatHandle(handle, &identity) != 0) return;
    if (alsoHandle < 0)
        also = identity;
    else if (DosHost.StatHandle(alsoHandle, &also) != 0)
        return;
    HostArmFailureCleanup(slot, name.Folder, name.Leaf.c_str(), identity, also);
}

}  // namespace

void DosRemoveOnFailure(std::string_view dosName, int handle, int alsoHandle) {
    ArmRemoval(CleanupWorkSlot, dosName, handle, alsoHandle);
}

void DosRemoveHeldOnFailure(std::string_view dosName, int handle) { ArmRemoval(CleanupHeldSlot, dosName, handle, -1); }
