// DOS services on the host: files by DOS name, record and text files, the
// run-time error exit, the date and the command line.
#include "platform/dos.h"
#include "platform/dos_hints.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/charset/ascii.h"
#include "platform/cleanup/cleanup.h"
#include "platform/dos_lock_host.h"
#include "platform/dos_witness_host.h"
#include "platform/terminal/terminal_host.h"

// ---------------------------------------------------------------------------
// Host calls

namespace {

int HostOpen(const char* path, int flags, unsigned mode) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode_t(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int64_t HostRead(int handle, void* buffer, size_t count) {
    ssize_t n;
    do {
        n = ::read(handle, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t HostWrite(int handle, const void* buffer, size_t count) {
    ssize_t n;
    do {
        n = ::write(handle, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

int HostClose(int handle) { return ::close(handle); }

int HostFsync(int handle) {
    int r;
    do {
        r = ::fsync(handle);
    } while (r < 0 && errno == EINTR);
    return r;
}

int HostRename(const char* from, const char* to) { return ::rename(from, to); }
int HostUnlink(const char* path) { return ::unlink(path); }
int64_t HostSeek(int handle, int64_t offset, int whence) { return ::lseek(handle, off_t(offset), whence); }
int HostTruncate(int handle, int64_t length) { return ::ftruncate(handle, off_t(length)); }

int HostStat(int handle, int64_t* size, bool* isDirectory) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return -1;
    if (size) *size = int64_t(st.st_size);
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return 0;
}

int HostWriteBack(int handle, int64_t offset, int64_t length) {
    int r;
    do {
        r = ::sync_file_range(handle, off_t(offset), off_t(length), SYNC_FILE_RANGE_WRITE);
    } while (r < 0 && errno == EINTR);
    return r;
}

int HostAdvise(int handle, int64_t offset, int64_t length, int advice) {
    int error = ::posix_fadvise(handle, off_t(offset), off_t(length), advice);
    if (error == 0) return 0;
    errno = error;
    return -1;
}

int HostStatPath(const char* path, struct stat* info) { return ::stat(path, info); }
int HostStatLink(const char* path, struct stat* info) { return ::lstat(path, info); }
int HostStatHandle(int handle, struct stat* info) { return ::fstat(handle, info); }
void* HostOpenFolder(const char* path) { return ::opendir(path); }

const char* HostReadFolder(void* folder) {
    errno = 0;
    dirent* e = ::readdir(static_cast<DIR*>(folder));
    return e ? e->d_name : nullptr;
}

int HostCloseFolder(void* folder) { return ::closedir(static_cast<DIR*>(folder)); }
int HostChangeOwner(int handle, uint32_t owner, uint32_t group) { return ::fchown(handle, uid_t(owner), gid_t(group)); }
int HostChangeMode(int handle, uint32_t mode) { return ::fchmod(handle, mode_t(mode)); }

int HostSetBlocking(int handle) {
    int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0) return -1;
    return (flags & O_NONBLOCK) ? ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) : 0;
}

int HostPoll(int handle, int timeoutMs) {
    pollfd p{handle, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r;
}

int HostIsTerminal(int handle) { return ::isatty(handle); }
const char* HostGetEnv(const char* name) { return std::getenv(name); }
int HostIgnoreSignal(int signal) { return std::signal(signal, SIG_IGN) == SIG_ERR ? -1 : 0; }

int HostOpenAt(int folder, const char* name, int flags, unsigned mode) {
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode_t(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Only calls that may run in a signal handler: the cleanup uses it.
int HostStatAt(int folder, const char* name, struct stat* info, bool follow) {
    return ::fstatat(folder, name, info, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

int HostRenameAt(int fromFolder, const char* from, int toFolder, const char* to) {
    return ::renameat(fromFolder, from, toFolder, to);
}

int HostUnlinkAt(int folder, const char* name) { return ::unlinkat(folder, name, 0); }

void* HostOpenFolderAt(int folder) {
    // A handle of its own: closing the listing must not close the folder's.
    int fd = HostOpenAt(folder, ".", O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return nullptr;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        int error = errno;
        ::close(fd);
        errno = error;
    }
    return listing;
}

}  // namespace

const DosHostCalls DosHostDefault = {
    HostOpen,          HostRead,          HostWrite,          HostClose,        HostFsync,       HostRename,
    HostUnlink,        HostSeek,          HostTruncate,       HostStat,
    HostStatPath,      HostStatLink,      HostStatHandle,     HostOpenFolder,   HostReadFolder,  HostCloseFolder,
    HostChangeOwner,   HostChangeMode,    HostSetBlocking,    HostPoll,         HostIsTerminal,  HostGetEnv,
    HostEffectiveUser, HostIgnoreSignal,
    HostFlock,         HostWholeFileLock, HostHandleIdentity, HostNameIdentity, HostListFolder,  HostRealPath,
    HostSleepMs,       HostMonotonicMs,   HostProcessId,
    HostWriteBack,     HostAdvise,
    HostOpenAt,        HostStatAt,        HostRenameAt,       HostUnlinkAt,     HostOpenFolderAt,
    HostSetLease,      HostGetLease,      HostCatchSignal,    HostWatchOpen,    HostWatchAdd,    HostExchange,
    // The terminal (platform/terminal/terminal_host.cpp).
    HostTtyOpen, HostTtyWindowSize, HostTtyGetModes, HostTtySetModes, HostTtySetRaw, HostTtyForegroundGroup, HostProcessGroup,
    HostPollWritable, HostPollInputMasked, HostSignalMask, HostSignalIgnored, HostSignalHandle, HostSignalRestore,
    HostRaiseSignal, HostLocaleIsUtf8, HostTermSetup, HostTermString, HostTermFlag, HostTermNumber,
    HostCoarseMonotonicMs, HostAtExit};
DosHostCalls DosHost = DosHostDefault;

uint16_t DosErrorFromErrno(int error, bool writing) {
    switch (error) {
        case ENOENT: return DosFileNotFound;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG: return DosPathNotFound;
        case EMFILE:
        case ENFILE: return DosTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
        case EEXIST: return DosAccessDenied;
        case EXDEV: return DosNotSameDevice;
        case ENXIO:   // a FIFO without a reader, a device that is not there
        case ENODEV: return DosAccessDenied;
        case EBADF: return DosFileNotOpen;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return DosDiskWriteError;
        default: return writing ? DosDiskWriteError : DosDiskReadError;
    }
}

// ---------------------------------------------------------------------------
// Run-time errors and exit

const char* RunTimeErrorText(uint16_t code) {
    switch (code) {
        case DosFileNotFound: return "file not found";
        case DosPathNotFound: return "path not found";
        case DosTooManyOpenFiles: return "too many open files";
        case DosAccessDenied: return "file access denied";
        case DosNotSameDevice: return "not same device";
        case DosDiskReadError: return "disk read error";
        case DosDiskWriteError: return "disk write error";
        case DosFileNotOpen: return "file not open";
        case DosFileNotOpenForInput: return "file not open for input";
        case DosFileNotOpenForOutput: return "file not open for output";
        case DosInvalidNumericFormat: return "invalid numeric format";
        case DosHeapOverflow: return "heap overflow";
        default: return "unknown error";
    }
}

namespace {
std::vector<std::string> ExitLines;
std::string Refusal;
bool RefusalIsLink = false;
}  // namespace

void DosTellAtExit(std::string_view line) {
    for (const std::string& told : ExitLines)
        if (told == line) return;
    ExitLines.emplace_back(line);
}

const std::string& DosRefusal() { return Refusal; }
bool DosRefusedLink() { return RefusalIsLink && !Refusal.empty(); }

void DosClearRefusal() {
    Refusal.clear();
    RefusalIsLink = false;
}

uint16_t DosRefuse(std::string_view why, bool link) {
    Refusal = std::string(why);
    RefusalIsLink = link;
    return DosAccessDenied;
}

void DosExit(uint8_t code) {
    // A program that fails leaves no incomplete file of its own behind.
    if (code != 0) DosFailureCleanup();
    CleanupRunExit();  // the terminal comes back
    std::fflush(stdout);
    for (const std::string& line : ExitLines) WriteStandardError(ShownName(line) + "\n");
    ExitLines.clear();
    std::fflush(stderr);
    std::exit(code);
}

std::string ShownName(std::string_view name) {
    // A name can come from a board's files; control bytes are shown as
    // \xNN so that they never reach a terminal as commands.
    std::string shown;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            static const char hex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 15];
        } else {
            shown += char(c);
        }
    }
    return shown;
}

void WriteStandardError(std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        int64_t n = DosHost.Write(2, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

void RunTimeError(uint16_t code, std::string_view what) {
    // The terminal comes back first, so that the report stays readable.
    CleanupRunExit();
    std::string line = "Runtime error " + std::to_string(code) + ": " + RunTimeErrorText(code);
    std::string named(what);
    // A refusal by the link rule says why.
    if (code == DosAccessDenied && !Refusal.empty()) named += (named.empty() ? "" : ": ") + Refusal;
    if (!named.empty()) line += " (" + ShownName(named) + ")";
    line += "\n";
    // A name on a drive that no VEXLOR_DRIVE_X maps: say which to set.
    if (std::string drive = DosDriveHint(what); !drive.empty()) line += drive + "\n";
    WriteStandardError(line);
    DosExit(uint8_t(code));
}

void DosRefusedLinkError(std::string_view what) { RunTimeError(DosAccessDenied, what); }

void DosCheck(uint16_t code, std::string_view what) {
    if (code != DosOk) RunTimeError(code, what);
}

// ---------------------------------------------------------------------------
// Files by DOS name

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string JoinPath(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// Finds `name` in the folder `dir` (empty: the current one). The exact
// spelling wins; otherwise the first entry, in byte order, that differs only
// in case, so that the choice never depends on the order of the folder.
// A folder that may be searched but not listed matches the spelling only.
uint16_t MatchComponent(const std::string& dir, std::string_view name, std::string& found, bool& matched) {
    matched = false;
    struct stat st {};
    std::string exact = JoinPath(dir, name);
    if (DosHost.StatLink(exact.c_str(), &st) == 0) {
        found = std::string(name);
        matched = true;
        return DosOk;
    }
    if (errno != ENOENT) return DosErrorFromErrno(errno, false);
    void* d = DosHost.OpenFolder(dir.empty() ? "." : dir.c_str());
    if (!d) {
        if (errno == EACCES || errno == ENOENT || errno == ENOTDIR) return DosOk;
        return DosErrorFromErrno(errno, false);
    }
    const char* e;
    while ((e = DosHost.ReadFolder(d)) != nullptr) {
        std::string_view entry(e);
        if (!SameIgnoringCase(entry, name)) continue;
        if (!matched || entry < std::string_view(found)) found = std::string(entry);
        matched = true;
    }
    int error = errno;
    DosHost.CloseFolder(d);
    return error != 0 ? DosErrorFromErrno(error, false) : uint16_t(DosOk);
}

// Whether `path` (empty: the current folder) is a folder, through links.
// A missing name is none; any other failure is its DOS code.
uint16_t CheckFolder(const std::string& path, bool& folder) {
    struct stat st {};
    folder = false;
    if (DosHost.StatPath(path.empty() ? "." : path.c_str(), &st) == 0) {
        folder = S_ISDIR(st.st_mode);
        return DosOk;
    }
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return DosOk;
    return DosErrorFromErrno(errno, false);
}

// A folder on the way to a name that is a symbolic link is followed by the
// link rule, as a link at the name itself is.
uint16_t CheckLinkOnTheWay(const std::string& path) {
    struct stat link {}, target {};
    if (DosHost.StatLink(path.c_str(), &link) != 0) return DosErrorFromErrno(errno, false);
    if (!S_ISLNK(link.st_mode)) return DosOk;
    if (DosHost.StatPath(path.c_str(), &target) != 0) return DosErrorFromErrno(errno, false);
    if (DosLinkMayBeFollowed(uint32_t(link.st_uid), uint32_t(target.st_uid))) return DosOk;
    return DosRefuse("the folder " + path + " is a symbolic link of user " + std::to_string(link.st_uid) +
                     " to a folder of user " + std::to_string(target.st_uid) + ", which is not followed", true);
}

}  // namespace

uint16_t DosResolveName(std::string_view dosName, std::string& hostPath, bool& exists) {
    exists = false;
    hostPath.clear();
    // A name that holds a NUL byte would name a shorter one to the host,
    // another file than the one asked for (perhaps the one being read).
    if (dosName.find('\0') != std::string_view::npos) return DosPathNotFound;
    std::string_view rest = dosName;
    std::string base;  // host folder the name starts from; empty: the current one

    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        char drive = AsciiUpper(rest[0]);
        std::string variable = std::string("VEXLOR_DRIVE_") + drive;
        const char* root = DosHost.GetEnv(variable.c_str());
        if (!root || !*root) return DosFileNotFound;
        base = root;
        rest.remove_prefix(2);
        while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    } else if (!rest.empty() && IsSeparator(rest.front())) {
        base = "/";
        while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    }

    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || IsSeparator(rest[i])) {
            if (i > start) parts.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.empty()) {
        if (base.empty()) return DosFileNotFound;
        hostPath = base;
        uint16_t code = CheckFolder(base, exists);
        if (code != DosOk) return code;
        return exists ? DosOk : DosPathNotFound;
    }

    std::string path = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::string_view part = parts[i];
        std::string found;
        bool matched = false;
        uint16_t code;
        if (part == "." || part == "..") {
            found = std::string(part);
            code = CheckFolder(JoinPath(path, part), matched);
        } else {
            code = MatchComponent(path, part, found, matched);
            if (!matched) found = std::string(part);
        }
        if (code != DosOk) return code;
        path = JoinPath(path, found);
        if (!last) {
            bool folder = false;
            if (matched && (code = CheckFolder(path, folder)) != DosOk) return code;
            if (!matched || !folder) return DosPathNotFound;
            if ((code = CheckLinkOnTheWay(path)) != DosOk) return code;
        }
        if (last) exists = matched;
    }
    hostPath = path;
    return DosOk;
}

// ---------------------------------------------------------------------------
// Opening by name

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The calls on a name: in a held folder through its handle, else by path
// (through the path calls of the table, which tests may fail).
int NameOpen(const HostName& n, int flags, unsigned mode) {
    return n.Folder == AT_FDCWD ? DosHost.Open(n.Leaf.c_str(), flags, mode)
                                : DosHost.OpenAt(n.Folder, n.Leaf.c_str(), flags, mode);
}

int NameStat(const HostName& n, struct stat* info, bool follow) {
    if (n.Folder != AT_FDCWD) return DosHost.StatAt(n.Folder, n.Leaf.c_str(), info, follow);
    return follow ? DosHost.StatPath(n.Leaf.c_str(), info) : DosHost.StatLink(n.Leaf.c_str(), info);
}

int NameUnlink(const HostName& n) {
    return n.Folder == AT_FDCWD ? DosHost.Unlink(n.Leaf.c_str()) : DosHost.UnlinkAt(n.Folder, n.Leaf.c_str());
}

int NameRename(const HostName& from, const HostName& to) {
    if (from.Folder == AT_FDCWD && to.Folder == AT_FDCWD) return DosHost.Rename(from.Leaf.c_str(), to.Leaf.c_str());
    return DosHost.RenameAt(from.Folder, from.Leaf.c_str(), to.Folder, to.Leaf.c_str());
}

// The folder a name lives in.
int FolderStat(const HostName& n, struct stat* folder) {
    if (n.Folder != AT_FDCWD) return DosHost.StatHandle(n.Folder, folder);
    return DosHost.StatPath(FolderOf(n.Leaf).c_str(), folder);
}

std::string UserText(uint32_t user) { return "user " + std::to_string(user); }

std::string LinkRefusal(uint32_t linkOwner, uint32_t targetOwner) {
    return "a symbolic link of " + UserText(linkOwner) + " to a file of " + UserText(targetOwner) +
           ", which is not followed";
}

// What stands at an existing name, looked at before it is opened: a plain
// file, or a link that the link rule lets be followed to one. `expect` gets
// what the open must find; `isLink` whether it goes through a link.
uint16_t LookBeforeOpening(const HostName& n, bool noFollow, bool oneName, struct stat& expect, bool& isLink) {
    isLink = false;
    struct stat st {};
    if (NameStat(n, &st, false) != 0) return DosErrorFromErrno(errno, false);
    if (S_ISLNK(st.st_mode)) {
        if (noFollow) return DosRefuse("a symbolic link, which is not followed here", true);
        struct stat target {};
        if (NameStat(n, &target, true) != 0) return DosErrorFromErrno(errno, false);
        if (!DosLinkMayBeFollowed(uint32_t(st.st_uid), uint32_t(target.st_uid)))
            return DosRefuse(LinkRefusal(uint32_t(st.st_uid), uint32_t(target.st_uid)), true);
        st = target;
        isLink = true;
    }
    if (!S_ISREG(st.st_mode)) return DosRefuse("not a plain file");
    if (oneName && st.st_nlink > 1)
        return DosRefuse("it has " + std::to_string(uint64_t(st.st_nlink)) +
                             " names (hard links); it is written only under its one name",
                         true);
    expect = st;
    return DosOk;
}

// A file made new in a folder of another user (the board's, from root's
// crontab or a sysop of the board's group) takes the folder's owner (only
// root may give it), group (a member may) and permission bits without the
// execute bits; others get no more than the umask gave them. In a folder
// of its own the file stays as the umask makes it.
void TakeFolderOwnership(int handle, const HostName& n, const struct stat& made) {
    struct stat folder {};
    uint32_t user = DosHost.EffectiveUser();
    if (FolderStat(n, &folder) != 0 || uint32_t(folder.st_uid) == user) return;
    if (user == 0) {
        if (made.st_uid != folder.st_uid || made.st_gid != folder.st_gid)
            (void)DosHost.ChangeOwner(handle, uint32_t(folder.st_uid), uint32_t(folder.st_gid));
    } else if (made.st_gid != folder.st_gid &&
               DosHost.ChangeOwner(handle, uint32_t(-1), uint32_t(folder.st_gid)) != 0 && (folder.st_mode & S_IWGRP)) {
        DosTellAtExit(ShownName(n.Leaf) + " could not be given to the folder's group " +
                      std::to_string(folder.st_gid) + " (" + std::strerror(errno) + ")");
    }
    mode_t mode = (folder.st_mode & 0666) & (made.st_mode | 0660);
    if (mode != (made.st_mode & 0777)) (void)DosHost.ChangeMode(handle, uint32_t(mode));
}

// Gives the open file the owner (when root), group and permission bits of
// `like`. What cannot be kept is told at exit; where the owner cannot be
// kept, the group that the file keeps may write it, so that the board's
// user is not shut out of its own file.
uint16_t TakeOwnershipOf(int handle, const struct stat& like, std::string_view name) {
    struct stat now {};
    if (DosHost.StatHandle(handle, &now) != 0) return DosErrorFromErrno(errno, false);
    uint32_t user = DosHost.EffectiveUser();
    bool groupKept = now.st_gid == like.st_gid;
    if (user == 0) {
        if ((now.st_uid != like.st_uid || now.st_gid != like.st_gid) &&
            DosHost.ChangeOwner(handle, uint32_t(like.st_uid), uint32_t(like.st_gid)) == 0)
            groupKept = true;
    } else if (!groupKept) {
        groupKept = DosHost.ChangeOwner(handle, uint32_t(-1), uint32_t(like.st_gid)) == 0;
    }
    bool ownerKept = user == 0 || user == uint32_t(like.st_uid);
    mode_t mode = like.st_mode & 0777;
    std::string shown = ShownName(name);
    if (!ownerKept) {
        std::string line = shown + " now belongs to " + UserText(user) + ", not to " + UserText(uint32_t(like.st_uid)) +
                           " (only root can give a file to another user)";
        if (groupKept && (mode & S_IWUSR) && !(mode & S_IWGRP)) {
            mode |= S_IWGRP;
            line += "; its group " + std::to_string(like.st_gid) + " may write it";
        }
        if (!groupKept) line += ", nor to its group " + std::to_string(like.st_gid) + "; run as that user or as root";
        DosTellAtExit(line);
    } else if (!groupKept) {
        DosTellAtExit(shown + " could not be given to the group " + std::to_string(like.st_gid));
    }
    if (mode != (now.st_mode & 0777)) (void)DosHost.ChangeMode(handle, uint32_t(mode));
    return DosOk;
}

// Opens a DOS name. Only plain files are opened: a FIFO or a device would
// make the program wait or read for ever, and DOS refuses folders; what
// stands at the name is looked at first, so that neither is opened at all,
// and the open itself does not wait (O_NONBLOCK until the kind is known)
// and never takes a terminal as the controlling one. A symbolic link is
// followed only by the link rule, and the open must find the file that was
// looked at. With `fresh` whatever the name holds goes first and a new file
// is made: writing into a file that another name shares (a link to the
// index, say) would change that other file too. With `noFollow` a symbolic
// link at the name is refused, with `oneName` a file with more than one
// name. `bytes`, when given, receives the file's size.
uint16_t OpenByName(std::string_view name, int flags, int& handle, bool fresh = false, int64_t* bytes = nullptr,
                    bool noFollow = false, bool oneName = false) {
    handle = -1;
    DosClearRefusal();
    HostName n;
    bool exists = false;
    uint16_t code = DosResolveAt(name, n, exists);
    if (code != DosOk) return code;
    struct stat expect {};
    bool isLink = false;
    if (fresh) {
        struct stat st {};
        if (exists && NameStat(n, &st, false) == 0) {
            // Only a plain file or a link is put aside; a folder, FIFO or
            // device at the name is not ours to remove.
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return DosRefuse("not a plain file");
            if (NameUnlink(n) != 0 && errno != ENOENT) return DosErrorFromErrno(errno, false);
        } else if (exists && errno != ENOENT) {
            return DosErrorFromErrno(errno, false);
        }
        flags = (flags & ~O_TRUNC) | O_CREAT | O_EXCL;
    } else if (exists) {
        code = LookBeforeOpening(n, noFollow, oneName, expect, isLink);
        if (code != DosOk) return code;
    }
    // No link is followed but the one looked at.
    if (!isLink) flags |= O_NOFOLLOW;
    int fd = NameOpen(n, flags | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        // O_NOFOLLOW meeting a link at the name: refused, as a file of the wrong kind.
        if (errno == ELOOP) return DosRefuse("a symbolic link, which is not followed here", true);
        return DosErrorFromErrno(errno, false);
    }
    struct stat st {};
    code = DosOk;
    if (DosHost.StatHandle(fd, &st) != 0)
        code = DosErrorFromErrno(errno, false);
    else if (!S_ISREG(st.st_mode))
        code = DosRefuse("not a plain file");
    else if (exists && !fresh && (st.st_dev != expect.st_dev || st.st_ino != expect.st_ino))
        code = DosRefuse("another file was put in its place while it was opened", true);
    else if (oneName && st.st_nlink > 1)
        code = DosRefuse("it has more than one name (hard links); it is written only under its one name", true);
    else if (DosHost.SetBlocking(fd) != 0)
        code = DosErrorFromErrno(errno, false);
    if (code != DosOk) {
        DosHost.Close(fd);
        // A file this open made is not left behind.
        if (fresh) NameUnlink(n);
        return code;
    }
    if (bytes) *bytes = int64_t(st.st_size);
    if (fresh) TakeFolderOwnership(fd, n, st);
    handle = fd;
    return DosOk;
}

// Reads until `count` bytes or the end of the file.
int64_t ReadFully(int handle, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        int64_t n = DosHost.Read(handle, buffer + done, count - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

// Writes all bytes; a write that stores nothing is a full disk.
uint16_t WriteFully(int handle, const uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        int64_t n = DosHost.Write(handle, buffer + done, count - done);
        if (n < 0) return DosErrorFromErrno(errno, true);
        if (n == 0) return DosDiskWriteError;
        done += size_t(n);
    }
    return DosOk;
}

uint16_t CloseHandle(int& handle, bool writing) {
    if (handle < 0) return DosFileNotOpen;
    int fd = handle;
    handle = -1;
    if (DosHost.Close(fd) != 0) return DosErrorFromErrno(errno, writing);
    return DosOk;
}

}  // namespace

namespace {

// MatchComponent inside an open folder.
uint16_t MatchInFolder(int folder, std::string_view name, std::string& found, bool& matched) {
    matched = false;
    struct stat st {};
    std::string exact(name);
    if (DosHost.StatAt(folder, exact.c_str(), &st, false) == 0) {
        found = exact;
        matched = true;
        return DosOk;
    }
    if (errno != ENOENT) return DosErrorFromErrno(errno, false);
    void* d = DosHost.OpenFolderAt(folder);
    if (!d) {
        if (errno == EACCES) return DosOk;
        return DosErrorFromErrno(errno, false);
    }
    const char* e;
    while ((e = DosHost.ReadFolder(d)) != nullptr) {
        std::string_view entry(e);
        if (!SameIgnoringCase(entry, name)) continue;
        if (!matched || entry < std::string_view(found)) found = std::string(entry);
        matched = true;
    }
    int error = errno;
    DosHost.CloseFolder(d);
    return error != 0 ? DosErrorFromErrno(error, false) : uint16_t(DosOk);
}

}  // namespace

bool DosLinkMayBeFollowed(uint32_t linkOwner, uint32_t targetOwner) {
    // Root's own links are the system's; anyone could follow them anyway.
    return linkOwner == targetOwner || linkOwner == DosHost.EffectiveUser() || linkOwner == 0;
}

uint16_t DosResolveAt(std::string_view dosName, HostName& name, bool& exists) {
    name = HostName{};
    exists = false;
    if (dosName.find('\0') != std::string_view::npos) return DosPathNotFound;
    size_t cut = dosName.find_last_of("\\/:");
    std::string_view folder = cut == std::string_view::npos ? std::string_view() : dosName.substr(0, cut + 1);
    std::string_view leaf = cut == std::string_view::npos ? dosName : dosName.substr(cut + 1);
    int held = leaf.empty() || leaf == "." || leaf == ".." ? -1 : DosHeldFolder(folder);
    if (held >= 0) {
        std::string found;
        bool matched = false;
        uint16_t code = MatchInFolder(held, leaf, found, matched);
        if (code != DosOk) return code;
        name.Folder = held;
        name.Leaf = matched ? found : std::string(leaf);
        exists = matched;
        return DosOk;
    }
    return DosResolveName(dosName, name.Leaf, exists);
}

int DosOpenName(const HostName& name, int flags, unsigned mode) { return NameOpen(name, flags, mode); }
int DosStatName(const HostName& name, struct stat* info, bool follow) { return NameStat(name, info, follow); }
int DosUnlinkName(const HostName& name) { return NameUnlink(name); }

// ---------------------------------------------------------------------------
// Record files

namespace {

enum class RecordMode { Read, Create, Update };

uint16_t RecordOpen(RecordFile& file, std::string_view name, uint16_t recordSize, RecordMode mode) {
    if (RecordIsOpen(file)) RecordClose(file);  // DOS closes a file before it reopens it
    file = RecordFile{};
    file.Name = std::string(name);
    file.RecordSize = recordSize == 0 ? 1 : recordSize;
    int fd = -1;
    int64_t bytes = 0;
    bool create = mode == RecordMode::Create;
    int flags = create ? (O_WRONLY | O_CREAT | O_TRUNC) : mode == RecordMode::Update ? O_WRONLY : O_RDONLY;
    uint16_t code = OpenByName(name, flags, fd, create, &bytes, mode == RecordMode::Update);
    if (code != DosOk) return code;
    file.Handle = fd;
    file.Writable = mode != RecordMode::Read;
    file.Size = uint64_t(bytes) / file.RecordSize;
    return DosOk;
}

}  // namespace

uint16_t RecordOpenRead(RecordFile& file, std::string_view name, uint16_t recordSize) {
    return RecordOpen(file, name, recordSize, RecordMode::Read);
}

uint16_t RecordCreate(RecordFile& file, std::string_view name, uint16_t recordSize) {
    return RecordOpen(file, name, recordSize, RecordMode::Create);
}

uint16_t RecordOpenWrite(RecordFile& file, std::string_view name, uint16_t recordSize) {
    return RecordOpen(file, name, recordSize, RecordMode::Update);
}

uint16_t RecordRead(RecordFile& file, void* buffer, uint32_t count, uint32_t* got) {
    if (got) *got = 0;
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (file.Writable) return DosFileNotOpenForInput;
    size_t want = size_t(count) * file.RecordSize;
    int64_t n = ReadFully(file.Handle, static_cast<uint8_t*>(buffer), want);
    if (n < 0) return DosErrorFromErrno(errno, false);
    uint32_t whole = uint32_t(uint64_t(n) / file.RecordSize);
    size_t partial = size_t(n) - size_t(whole) * file.RecordSize;
    // Keep the position on a record boundary: a part record is not read.
    if (partial != 0 && DosHost.Seek(file.Handle, -int64_t(partial), SEEK_CUR) < 0)
        return DosErrorFromErrno(errno, false);
    file.Position += whole;
    if (got) {
        *got = whole;
        return DosOk;
    }
    return whole == count ? DosOk : DosDiskReadError;
}

uint16_t RecordWrite(RecordFile& file, const void* buffer, uint32_t count) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (!file.Writable) return DosAccessDenied;
    uint16_t code = WriteFully(file.Handle, static_cast<const uint8_t*>(buffer), size_t(count) * file.RecordSize);
    if (code != DosOk) return code;
    file.Position += count;
    if (file.Position > file.Size) file.Size = file.Position;
    return DosOk;
}

uint16_t RecordFileSize(RecordFile& file, uint64_t& records) {
    records = 0;
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    int64_t bytes = 0;
    if (DosHost.Stat(file.Handle, &bytes, nullptr) != 0) return DosErrorFromErrno(errno, false);
    records = uint64_t(bytes) / file.RecordSize;
    return DosOk;
}

bool RecordEof(const RecordFile& file) { return !RecordIsOpen(file) || file.Position >= file.Size; }

uint16_t RecordSync(RecordFile& file) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (DosHost.Fsync(file.Handle) != 0) return DosErrorFromErrno(errno, true);
    return DosOk;
}

namespace {

// Where the file system cannot be asked for write-back or told how a file
// is read, the sync does it all later and reading goes on as it would.
bool CannotBeAsked(int error) { return error == EINVAL || error == ENOSYS || error == ESPIPE || error == ENOTSUP; }

uint16_t WriteBackPart(int handle, uint64_t from, uint64_t to) {
    // A length of 0 would mean the whole rest of the file to the host.
    if (to <= from) return DosOk;
    if (DosHost.WriteBack(handle, int64_t(from), int64_t(to - from)) != 0 && !CannotBeAsked(errno))
        return DosErrorFromErrno(errno, true);
    return DosOk;
}

}  // namespace

namespace {

// Parts end on a 64 KiB boundary, so that the copy never writes into a page
// that is on its way to the disk (which may have to wait for it).
constexpr uint64_t FlushAlign = 64 << 10;

}  // namespace

uint16_t RecordStartFlush(RecordFile& file) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    uint64_t written = file.Position * file.RecordSize / FlushAlign * FlushAlign;
    // Only the new part: asking again for the whole file would make the host
    // look through pages already on their way. The copy does not wait for
    // the disk here (waiting for older parts made the run slower on a disk
    // that keeps up), and the host's own limit on dirty pages still holds.
    uint16_t code = WriteBackPart(file.Handle, file.FlushStarted, written);
    if (code != DosOk) return code;
    if (written > file.FlushStarted) file.FlushStarted = written;
    return DosOk;
}

uint16_t RecordReadAhead(RecordFile& file) {
    if (!RecordIsOpen(file)) return DosFileNotOpen;
    if (DosHost.Advise(file.Handle, 0, 0, POSIX_FADV_SEQUENTIAL) != 0 && !CannotBeAsked(errno))
        return DosErrorFromErrno(errno, false);
    return DosOk;
}

uint16_t RecordClose(RecordFile& file) { return CloseHandle(file.Handle, file.Writable); }

bool RecordIsOpen(const RecordFile& file) { return file.Handle >= 0; }

// ---------------------------------------------------------------------------
// Erase, rename, replace

uint16_t DosErase(std::string_view name) {
    DosClearRefusal();
    HostName n;
    bool exists = false;
    uint16_t code = DosResolveAt(name, n, exists);
    if (code != DosOk) return code;
    if (!exists) return DosFileNotFound;
    struct stat st {};
    if (NameStat(n, &st, false) != 0) return DosErrorFromErrno(errno, false);
    if (S_ISDIR(st.st_mode)) return DosAccessDenied;
    if (NameUnlink(n) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

namespace {

uint16_t ResolveRename(std::string_view from, std::string_view to, HostName& fromName, HostName& toName,
                       bool& toExists) {
    DosClearRefusal();
    bool fromExists = false;
    uint16_t code = DosResolveAt(from, fromName, fromExists);
    if (code != DosOk) return code;
    if (!fromExists) return DosFileNotFound;
    return DosResolveAt(to, toName, toExists);
}

// Makes a rename in the folder of `n` durable: a held folder through its
// own handle.
uint16_t SyncFolderOf(const HostName& n) {
    int fd = n.Folder;
    if (fd == AT_FDCWD) {
        fd = DosHost.Open(FolderOf(n.Leaf).c_str(), O_RDONLY | O_DIRECTORY, 0);
        if (fd < 0) return DosErrorFromErrno(errno, true);
    }
    int result = DosHost.Fsync(fd);
    int error = errno;
    if (n.Folder == AT_FDCWD) DosHost.Close(fd);
    // Some file systems cannot sync a folder; the rename itself stands.
    if (result != 0 && error != EINVAL && error != ENOTSUP) return DosErrorFromErrno(error, true);
    return DosOk;
}

}  // namespace

uint16_t DosRename(std::string_view from, std::string_view to) {
    HostName fromName, toName;
    bool toExists = false;
    uint16_t code = ResolveRename(from, to, fromName, toName, toExists);
    if (code != DosOk) return code;
    // DOS never renames over another file. A new name that differs only in
    // case names the same file to DOS: the rename then just respells it.
    if (toExists) {
        if (toName.Folder != fromName.Folder || toName.Leaf != fromName.Leaf) return DosAccessDenied;
        std::string_view spelt = to;
        size_t sep = spelt.find_last_of("\\/:");
        if (sep != std::string_view::npos) spelt.remove_prefix(sep + 1);
        size_t slash = toName.Folder == AT_FDCWD ? toName.Leaf.rfind('/') : std::string::npos;
        toName.Leaf = (slash == std::string::npos ? std::string() : toName.Leaf.substr(0, slash + 1)) + std::string(spelt);
    }
    if (NameRename(fromName, toName) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

namespace {

// The file that takes another's place keeps its owner, group and permission
// bits: a run as root (from a scheduler, say) or by a member of the board's
// group must not leave the board's index or settings to another user, nor
// readable by others when they were not. The new file is changed through a
// handle opened without following a link, so that a link put in its place
// cannot pass the change on to another file. Best effort: where the host
// refuses, the data is still replaced whole.
void KeepOwnerAndMode(const struct stat& old, const HostName& from, std::string_view name) {
    int fd = NameOpen(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) return;
    struct stat now {};
    if (DosHost.StatHandle(fd, &now) == 0 && S_ISREG(now.st_mode)) (void)TakeOwnershipOf(fd, old, name);
    DosHost.Close(fd);
}

}  // namespace

uint16_t DosReplace(std::string_view from, std::string_view to) {
    HostName fromName, toName;
    bool toExists = false;
    uint16_t code = ResolveRename(from, to, fromName, toName, toExists);
    if (code != DosOk) return code;
    if (toExists) {
        // Only a plain file (or a link) is replaced: a folder, FIFO or device
        // of that name is not the file it stands for. A link gives nothing,
        // nor does what it leads to: the new file keeps what it was made with.
        struct stat st {};
        if (NameStat(toName, &st, false) != 0) return DosErrorFromErrno(errno, false);
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return DosRefuse("not a plain file");
        if (S_ISREG(st.st_mode)) KeepOwnerAndMode(st, fromName, to);
    }
    if (NameRename(fromName, toName) != 0) return DosErrorFromErrno(errno, true);
    return SyncFolderOf(toName);
}

uint16_t DosSyncFolder(std::string_view dosName) {
    HostName n;
    bool exists = false;
    uint16_t code = DosResolveAt(dosName, n, exists);
    if (code != DosOk) return code;
    return SyncFolderOf(n);
}

uint16_t RecordTakeOwnershipOf(RecordFile& file, const RecordFile& like) {
    if (!RecordIsOpen(file) || !RecordIsOpen(like)) return DosFileNotOpen;
    struct stat st {};
    if (DosHost.StatHandle(like.Handle, &st) != 0) return DosErrorFromErrno(errno, false);
    // Told under the name of the file it is to replace, as the replacement tells it.
    return TakeOwnershipOf(file.Handle, st, like.Name);
}

// ---------------------------------------------------------------------------
// Text files

namespace {

constexpr char EndOfFileMark = 26;
constexpr size_t TextChunk = 4096;

// Cuts an appended file of `size` bytes at the first end-of-file mark in its
// last 128 bytes.
uint16_t CutAtEndMark(int handle, int64_t size) {
    int64_t from = size > 128 ? size - 128 : 0;
    if (size > 0) {
        uint8_t tail[128];
        if (DosHost.Seek(handle, from, SEEK_SET) < 0) return DosErrorFromErrno(errno, false);
        int64_t n = ReadFully(handle, tail, size_t(size - from));
        if (n < 0) return DosErrorFromErrno(errno, false);
        for (int64_t i = 0; i < n; ++i) {
            if (tail[i] == EndOfFileMark) {
                if (DosHost.Truncate(handle, from + i) != 0) return DosErrorFromErrno(errno, true);
                break;
            }
        }
    }
    if (DosHost.Seek(handle, 0, SEEK_END) < 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

uint16_t TextOpen(TextFile& file, std::string_view name, int flags, bool reading, bool fresh = false,
                  int64_t* bytes = nullptr, bool noFollow = false, bool oneName = false) {
    if (file.Handle >= 0) TextClose(file);
    file = TextFile{};
    file.Name = std::string(name);
    file.Reading = reading;
    return OpenByName(name, flags, file.Handle, fresh, bytes, noFollow, oneName);
}

// Fills the read-ahead; false at the end of the file or on an error.
bool FillBuffer(TextFile& file) {
    if (file.BufferPos < file.Buffer.size()) return true;
    file.Buffer.resize(TextChunk);
    file.BufferPos = 0;
    int64_t n = DosHost.Read(file.Handle, file.Buffer.data(), TextChunk);
    if (n < 0) {
        file.PendingError = DosErrorFromErrno(errno, false);
        n = 0;
    }
    file.Buffer.resize(size_t(n));
    if (n == 0) file.AtEnd = true;
    return n > 0;
}

}  // namespace

uint16_t TextCreate(TextFile& file, std::string_view name) { return TextOpen(file, name, O_WRONLY, false, true); }

uint16_t TextAppend(TextFile& file, std::string_view name) {
    int64_t size = 0;
    // Appending through a link would let whoever placed it choose what gets
    // cut and written, with the rights of the run (root's, from its crontab).
    // A log with a second name (a hard link to another user's file) would
    // be cut and written for whoever laid it.
    uint16_t code = TextOpen(file, name, O_RDWR, false, false, &size, true, true);
    if (code != DosOk) return code;
    code = CutAtEndMark(file.Handle, size);
    if (code != DosOk) CloseHandle(file.Handle, false);
    return code;
}

uint16_t TextOpenRead(TextFile& file, std::string_view name) { return TextOpen(file, name, O_RDONLY, true); }

uint16_t TextCheckWrite(std::string_view name, bool append) {
    DosClearRefusal();
    HostName n;
    bool exists = false;
    uint16_t code = DosResolveAt(name, n, exists);
    if (code != DosOk || !exists) return code;
    struct stat st {};
    if (!append) {
        if (NameStat(n, &st, false) != 0) return DosErrorFromErrno(errno, false);
        return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? uint16_t(DosOk) : DosRefuse("not a plain file");
    }
    bool isLink = false;
    return LookBeforeOpening(n, true, true, st, isLink);
}

uint16_t TextWrite(TextFile& file, std::string_view text) {
    if (file.Handle < 0) return DosFileNotOpen;
    if (file.Reading) return DosFileNotOpenForOutput;
    return WriteFully(file.Handle, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint16_t TextWriteLine(TextFile& file, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return TextWrite(file, line);
}

uint16_t TextReadLine(TextFile& file, std::string& line, size_t maxLength) {
    line.clear();
    if (file.Handle < 0) return DosFileNotOpen;
    if (!file.Reading) return DosFileNotOpenForInput;
    bool pendingCr = false;
    auto keep = [&](char c) {
        if (line.size() < maxLength) line += c;
    };
    while (!file.AtEnd) {
        if (file.PendingError != DosOk) break;
        if (!FillBuffer(file)) break;
        char c = file.Buffer[file.BufferPos];
        if (c == EndOfFileMark) {
            file.AtEnd = true;
            break;
        }
        ++file.BufferPos;
        if (c == '\n') {
            pendingCr = false;
            break;
        }
        if (pendingCr) keep('\r');
        pendingCr = c == '\r';
        if (!pendingCr) keep(c);
    }
    // A CR before the end of the file ends the line as well.
    uint16_t error = file.PendingError;
    file.PendingError = DosOk;
    return error;
}

bool TextEof(TextFile& file) {
    if (file.Handle < 0 || !file.Reading) return true;
    if (file.AtEnd) return true;
    if (!FillBuffer(file)) return true;
    if (file.Buffer[file.BufferPos] == EndOfFileMark) file.AtEnd = true;
    return file.AtEnd;
}

uint16_t TextClose(TextFile& file) {
    file.Buffer.clear();
    file.BufferPos = 0;
    file.AtEnd = false;
    return CloseHandle(file.Handle, !file.Reading);
}

// ---------------------------------------------------------------------------
// Date

namespace {
bool DateFixed = false;
DosDate FixedDate{};
}  // namespace

DosDate DosGetDate() {
    if (DateFixed) return FixedDate;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    DosDate date{};
    date.Year = uint16_t(local.tm_year + 1900);
    date.Month = uint8_t(local.tm_mon + 1);
    date.Day = uint8_t(local.tm_mday);
    date.DayOfWeek = uint8_t(local.tm_wday);
    return date;
}

void DosSetDateForTests(const DosDate* date) {
    DateFixed = date != nullptr;
    if (date) FixedDate = *date;
}

// ---------------------------------------------------------------------------
// Command line

namespace {
std::vector<std::string> Params;
}

void DosSetCommandLine(int argc, char** argv) {
    // DOS hands a program one command tail and splits it at blanks, so an
    // argument with a blank in it counts as two parameters.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    Params.clear();
    std::string word;
    for (char c : tail) {
        if (uint8_t(c) <= ' ') {
            if (!word.empty()) Params.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) Params.push_back(word);
}

int DosParamCount() { return int(Params.size()); }

std::string DosParamStr(int index) {
    if (index < 1 || index > int(Params.size())) return {};
    return Params[size_t(index - 1)];
}
