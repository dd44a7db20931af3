// Writers beside each other: the board's writer lock on a folder, the record
// locks of the index, who else holds a file open for writing, and the
// removal of this process's incomplete file when it fails.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/cleanup/cleanup.h"
#include "platform/dos.h"
#include "platform/dos_hints.h"
#include "platform/dos_lock_host.h"

// ---------------------------------------------------------------------------
// Host calls

namespace {


}  // namespace

FileIdentity FileIdentityOf(const struct stat& st) {
    FileIdentity identity;
    identity.Device = uint64_t(st.st_dev);
    identity.Inode = uint64_t(st.st_ino);
    identity.Size = int64_t(st.st_size);
    identity.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.Owner = uint32_t(st.st_uid);
    identity.IsLink = S_ISLNK(st.st_mode);
    identity.IsRegular = S_ISREG(st.st_mode);
    return identity;
}

int HostFlock(int handle, int operation) {
    int r;
    do {
        r = ::flock(handle, operation);
    } while (r < 0 && errno == EINTR);
    return r;
}

int HostWholeFileLock(int handle, int type) {
    struct flock range {};
    range.l_type = short(type);
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // to the end, however far the file grows
    return ::fcntl(handle, F_OFD_SETLK, &range);
}

int HostHandleIdentity(int handle, FileIdentity* identity) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return -1;
    *identity = FileIdentityOf(st);
    return 0;
}

// Only calls that may run in a signal handler: the cleanup uses it.
int HostNameIdentity(const char* path, bool follow, FileIdentity* identity) {
    struct stat st {};
    if ((follow ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return -1;
    *identity = FileIdentityOf(st);
    return 0;
}

int HostListFolder(const char* path, void (*each)(void* context, const char* name), void* context) {
    DIR* folder = ::opendir(path);
    if (!folder) return -1;
    while (dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        each(context, entry->d_name);
    }
    ::closedir(folder);
    return 0;
}

int HostRealPath(const char* path, std::string* resolved) {
    char* full = ::realpath(path, nullptr);
    if (!full) return -1;
    *resolved = full;
    std::free(full);
    return 0;
}

int HostSleepMs(uint32_t ms) {
    timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0)
        if (errno != EINTR) return -1;
    return 0;
}

int64_t HostMonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int HostProcessId() { return int(::getpid()); }
uint32_t HostEffectiveUser() { return uint32_t(::geteuid()); }

// ---------------------------------------------------------------------------
// Identities, clock

bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a.Device == b.Device && a.Inode == b.Inode; }

bool SameFileState(const FileIdentity& a, const FileIdentity& b) {
    return SameFile(a, b) && a.Size == b.Size && a.ModifiedNs == b.ModifiedNs;
}

uint16_t RecordIdentity(const RecordFile& file, FileIdentity& identity) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (DosHost.HandleIdentity(file.Handle, &identity) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

uint16_t RecordSeek(RecordFile& file, uint64_t record) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (DosHost.Seek(file.Handle, int64_t(record * file.RecordSize), SEEK_SET) < 0) return DosErrorFromErrno(errno, false);
    file.Position = decltype(file.Position)(record);
    return DosOk;
}

uint16_t DosNameIdentity(std::string_view dosName, FileIdentity& identity, bool& exists) {
    HostName name;
    uint16_t code = DosResolveAt(dosName, name, exists);
    if (code != DosOk || !exists) return code;
    struct stat st {};
    if (DosStatName(name, &st, false) == 0) {
        identity = FileIdentityOf(st);
        return DosOk;
    }
    exists = false;
    if (errno == ENOENT) return DosOk;
    return DosErrorFromErrno(errno, false);
}

uint16_t DosLinkTarget(std::string_view dosName, std::string& target, bool& isLink, bool& sameOwner) {
    isLink = false;
    sameOwner = true;
    DosClearRefusal();
    HostName name;
    bool exists = false;
    uint16_t code = DosResolveAt(dosName, name, exists);
    if (code != DosOk) return code;
    if (!exists) return DosFileNotFound;
    struct stat st {};
    if (DosStatName(name, &st, false) != 0) return DosErrorFromErrno(errno, false);
    FileIdentity link = FileIdentityOf(st);
    target = name.Leaf;
    if (name.Folder != AT_FDCWD) {
        std::string folder;
        size_t cut = dosName.find_last_of("\\/:");
        DosHeldFolder(cut == std::string_view::npos ? std::string_view() : dosName.substr(0, cut + 1), &folder);
        target = folder + "/" + name.Leaf;
    }
    if (!link.IsLink) return DosOk;
    isLink = true;
    std::string resolved;
    if (DosHost.RealPath(target.c_str(), &resolved) != 0) return DosErrorFromErrno(errno, false);
    FileIdentity file;
    if (DosHost.NameIdentity(resolved.c_str(), false, &file) != 0) return DosErrorFromErrno(errno, false);
    sameOwner = DosLinkMayBeFollowed(link.Owner, file.Owner);
    target = resolved;
    return DosOk;
}

int64_t DosClockMs() { return DosHost.MonotonicMs(); }
void DosSleepMs(uint32_t ms) { DosHost.SleepMs(ms); }

// ---------------------------------------------------------------------------
// The board's writer lock

namespace {

// The folders this process holds open until it ends: each writer lock taken,
// under the DOS spelling it was asked for, so that later names spelt with it
// are looked up in the open folder (DosResolveAt).
struct HeldFolder {
    FileIdentity Identity;
    int Handle;
    std::string DosFolder;  // as asked for; "" for the current folder
    std::string HostPath;   // as opened
};
std::vector<HeldFolder> HeldFolders;

// The spelling a name's folder part is held under: without its separator.
std::string_view HeldKey(std::string_view dosFolder) {
    while (!dosFolder.empty() && (dosFolder.back() == '\\' || dosFolder.back() == '/')) dosFolder.remove_suffix(1);
    return dosFolder;
}

}  // namespace

int DosHeldFolder(std::string_view dosFolder, std::string* hostPath) {
    std::string_view key = HeldKey(dosFolder);
    // A name spelt from the root ("/x" or "\x") has no held folder "".
    if (key.empty() && !dosFolder.empty()) return -1;
    for (const HeldFolder& h : HeldFolders)
        if (h.DosFolder == key) {
            if (hostPath) *hostPath = h.HostPath;
            return h.Handle;
        }
    return -1;
}

void DosReleaseFolderLocks() {
    for (const HeldFolder& h : HeldFolders) DosHost.Close(h.Handle);
    HeldFolders.clear();
}

uint16_t DosLockFolder(std::string_view dosFolder, bool& held, std::string& hostFolder) {
    held = false;
    DosClearRefusal();
    std::string key(HeldKey(dosFolder));
    // The root folder is locked, but names in it are looked up by path.
    if (key.empty() && !dosFolder.empty()) key = "\\";
    std::string path;
    if (dosFolder.empty()) {
        path = ".";
        hostFolder = ".";
        std::string full;
        if (DosHost.RealPath(".", &full) == 0) hostFolder = full;
    } else {
        bool exists = true;
        uint16_t code = DosResolveName(dosFolder, path, exists);
        if (code != DosOk) return code;
        if (!exists) return DosPathNotFound;
        hostFolder = path;
        // The folder itself may be a link: followed by the link rule.
        struct stat link {}, target {};
        if (DosHost.StatLink(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
            DosHost.StatPath(path.c_str(), &target) == 0 &&
            !DosLinkMayBeFollowed(uint32_t(link.st_uid), uint32_t(target.st_uid)))
            return DosRefuse("a symbolic link of user " + std::to_string(link.st_uid) + " to a folder of user " +
                             std::to_string(target.st_uid) + ", which is not followed", true);
    }
    int fd = DosHost.Open(path.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return DosErrorFromErrno(errno, false);
    FileIdentity identity;
    if (DosHost.HandleIdentity(fd, &identity) != 0) {
        int error = errno;
        DosHost.Close(fd);
        return DosErrorFromErrno(error, false);
    }
    // The same spelling again: the folder held already, or (for a test that
    // runs many boards) another folder by now, which takes its place.
    for (size_t i = 0; i < HeldFolders.size(); ++i)
        if (HeldFolders[i].DosFolder == key) {
            if (SameFile(HeldFolders[i].Identity, identity)) {
                DosHost.Close(fd);
                return DosOk;
            }
            DosHost.Close(HeldFolders[i].Handle);
            HeldFolders.erase(HeldFolders.begin() + std::ptrdiff_t(i));
            break;
        }
    bool locked = false;
    for (const HeldFolder& h : HeldFolders) locked = locked || SameFile(h.Identity, identity);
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
    HeldFolders.push_back({identity, fd, key, path});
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
    DosClearRefusal();
    HostName name;
    bool exists = false;
    uint16_t code = DosResolveAt(dosName, name, exists);
    if (code != DosOk) return code;
    if (!exists) return DosFileNotFound;
    // Looked at first: a FIFO or device at the name is not opened at all.
    struct stat st {};
    if (DosStatName(name, &st, false) != 0) return DosErrorFromErrno(errno, false);
    if (!S_ISREG(st.st_mode)) return DosRefuse(S_ISLNK(st.st_mode) ? "a symbolic link, which is not followed here" : "not a plain file",
                         S_ISLNK(st.st_mode));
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
    if (DosHost.HandleIdentity(locks.Handle, &identity) != 0) return DosErrorFromErrno(errno, false);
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

void Collect(void* context, const char* name) { static_cast<std::vector<std::string>*>(context)->push_back(name); }

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DosHost.ListFolder(path.c_str(), Collect, &names) != 0) names.clear();
    return names;
}

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string SmallFile(const std::string& path) {
    std::string text;
    int fd = DosHost.Open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) return text;
    char chunk[512];
    int64_t n = DosHost.Read(fd, chunk, sizeof chunk);
    if (n > 0) text.assign(chunk, size_t(n));
    DosHost.Close(fd);
    return text;
}

// The open flags from /proc/PID/fdinfo/N: "flags:" and an octal number.
bool OpenForWriting(const std::string& fdinfo) {
    size_t at = fdinfo.find("flags:");
    if (at == std::string::npos) return false;
    unsigned long flags = std::strtoul(fdinfo.c_str() + at + 6, nullptr, 8);
    return (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

bool DosFindWriter(const FileIdentity& file, OpenWriter& writer) {
    std::string self = std::to_string(DosHost.ProcessId());
    for (const std::string& pid : FolderEntries("/proc")) {
        if (!AllDigits(pid) || pid == self) continue;
        std::string base = "/proc/" + pid;
        // Processes of other users cannot be looked into (but by root).
        for (const std::string& fd : FolderEntries(base + "/fd")) {
            FileIdentity open;
            if (DosHost.NameIdentity((base + "/fd/" + fd).c_str(), true, &open) != 0) continue;
            if (!SameFile(open, file)) continue;
            if (!OpenForWriting(SmallFile(base + "/fdinfo/" + fd))) continue;
            writer.Pid = int32_t(std::atoi(pid.c_str()));
            writer.Command = SmallFile(base + "/comm");
            while (!writer.Command.empty() && (writer.Command.back() == '\n' || writer.Command.back() == '\0'))
                writer.Command.pop_back();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The incomplete file removed on failure

namespace {

char CleanupPath[PATH_MAX + 1];  // in CleanupFolder, or a path by itself
int CleanupFolder = AT_FDCWD;
FileIdentity CleanupIdentity;
volatile sig_atomic_t CleanupArmed = 0;

}  // namespace

void DosRemoveOnFailure(std::string_view dosName, int handle) {
    CleanupArmed = 0;
    CleanupAtFatalSignal(DosFailureCleanup);  // a fatal signal's handler removes it too
    if (dosName.empty() || handle < 0) return;
    HostName name;
    bool exists = false;
    if (DosResolveAt(dosName, name, exists) != DosOk || !exists || name.Leaf.size() > PATH_MAX) return;
    FileIdentity identity;
    if (DosHost.HandleIdentity(handle, &identity) != 0) return;
    std::memcpy(CleanupPath, name.Leaf.c_str(), name.Leaf.size() + 1);
    CleanupFolder = name.Folder;
    CleanupIdentity = identity;
    CleanupArmed = 1;
}

void DosFailureCleanup() {
    if (!CleanupArmed) return;
    CleanupArmed = 0;
    if (CleanupFolder == AT_FDCWD) {
        FileIdentity now;
        if (DosHost.NameIdentity(CleanupPath, false, &now) == 0 && SameFile(now, CleanupIdentity))
            DosHost.Unlink(CleanupPath);
        return;
    }
    struct stat st {};
    if (DosHost.StatAt(CleanupFolder, CleanupPath, &st, false) == 0 && SameFile(FileIdentityOf(st), CleanupIdentity))
        DosHost.UnlinkAt(CleanupFolder, CleanupPath);
}
