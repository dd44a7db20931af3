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
#include "platform/dos_lock_host.h"
#include "platform/dos_witness_host.h"
#include "platform/terminal.h"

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
    HostSetLease,      HostGetLease,      HostCatchSignal,    HostWatchOpen,    HostWatchAdd,    HostExchange};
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

void DosExit(uint8_t code) {
    // A program that fails leaves no incomplete file of its own behind.
    if (code != 0) DosFailureCleanup();
    TerminalStop();
    std::fflush(stdout);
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
    TerminalStop();
    std::string line = "Runtime error " + std::to_string(code) + ": " + RunTimeErrorText(code);
    if (!what.empty()) line += " (" + ShownName(what) + ")";
    line += "\n";
    // A name on a drive that no VEXLOR_DRIVE_X maps: say which to set.
    if (std::string drive = DosDriveHint(what); !drive.empty()) line += drive + "\n";
    WriteStandardError(line);
    DosExit(uint8_t(code));
}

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

bool IsFolder(const std::string& path) {
    bool folder = false;
    return CheckFolder(path, folder) == DosOk && folder;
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

// A file that root makes in a folder of another user (a board's folder, from
// root's crontab) goes to that folder's owner and group, so that the board's
// user can go on writing it. Best effort: the file stands either way.
void GiveToFolderOwner(int handle, const std::string& path) {
    uint32_t user = DosHost.EffectiveUser();
    if (user != 0) return;
    struct stat folder {};
    if (DosHost.StatPath(FolderOf(path).c_str(), &folder) != 0 || folder.st_uid == user) return;
    (void)DosHost.ChangeOwner(handle, folder.st_uid, folder.st_gid);
}

// Opens a DOS name. Only plain files are opened: a FIFO or a device would
// make the program wait or read for ever, and DOS refuses folders. The open
// itself does not wait (O_NONBLOCK until the kind is known) and never takes
// a terminal as the controlling one. With `fresh` whatever the name holds
// goes first and a new file is made: writing into a file that another name
// shares (a link to the index, say) would change that other file too. With
// `noFollow` a symbolic link at the name is refused. `bytes`, when given,
// receives the file's size.
uint16_t OpenByName(std::string_view name, int flags, int& handle, bool fresh = false, int64_t* bytes = nullptr,
                    bool noFollow = false) {
    handle = -1;
    std::string path;
    bool exists = false;
    uint16_t code = DosResolveName(name, path, exists);
    if (code != DosOk) return code;
    if (fresh) {
        struct stat st {};
        if (exists && DosHost.StatLink(path.c_str(), &st) == 0) {
            // Only a plain file or a link is put aside; a folder, FIFO or
            // device at the name is not ours to remove.
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return DosAccessDenied;
            if (DosHost.Unlink(path.c_str()) != 0 && errno != ENOENT) return DosErrorFromErrno(errno, false);
        } else if (exists && errno != ENOENT) {
            return DosErrorFromErrno(errno, false);
        }
        flags = (flags & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW;
    }
    if (noFollow) flags |= O_NOFOLLOW;
    int fd = DosHost.Open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        // O_NOFOLLOW meeting a link at the name: refused, as a file of the wrong kind.
        if (errno == ELOOP && (flags & O_NOFOLLOW)) return DosAccessDenied;
        return DosErrorFromErrno(errno, false);
    }
    struct stat st {};
    code = DosOk;
    if (DosHost.StatHandle(fd, &st) != 0)
        code = DosErrorFromErrno(errno, false);
    else if (!S_ISREG(st.st_mode))
        code = DosAccessDenied;
    else if (DosHost.SetBlocking(fd) != 0)
        code = DosErrorFromErrno(errno, false);
    if (code != DosOk) {
        DosHost.Close(fd);
        // A file this open made is not left behind.
        if (fresh) DosHost.Unlink(path.c_str());
        return code;
    }
    if (bytes) *bytes = int64_t(st.st_size);
    if (fresh) GiveToFolderOwner(fd, path);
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
    std::string path;
    bool exists = false;
    uint16_t code = DosResolveName(name, path, exists);
    if (code != DosOk) return code;
    if (!exists) return DosFileNotFound;
    if (IsFolder(path)) return DosAccessDenied;
    if (DosHost.Unlink(path.c_str()) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

namespace {

uint16_t ResolveRename(std::string_view from, std::string_view to, std::string& fromPath, std::string& toPath,
                       bool& toExists) {
    bool fromExists = false;
    uint16_t code = DosResolveName(from, fromPath, fromExists);
    if (code != DosOk) return code;
    if (!fromExists) return DosFileNotFound;
    return DosResolveName(to, toPath, toExists);
}

}  // namespace

uint16_t DosSyncFolderOf(const std::string& path) {
    int fd = DosHost.Open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return DosErrorFromErrno(errno, true);
    int result = DosHost.Fsync(fd);
    int error = errno;
    DosHost.Close(fd);
    // Some file systems cannot sync a folder; the rename itself stands.
    if (result != 0 && error != EINVAL && error != ENOTSUP) return DosErrorFromErrno(error, true);
    return DosOk;
}

uint16_t DosRename(std::string_view from, std::string_view to) {
    std::string fromPath, toPath;
    bool toExists = false;
    uint16_t code = ResolveRename(from, to, fromPath, toPath, toExists);
    if (code != DosOk) return code;
    // DOS never renames over another file. A new name that differs only in
    // case names the same file to DOS: the rename then just respells it.
    if (toExists) {
        if (toPath != fromPath) return DosAccessDenied;
        std::string_view spelt = to;
        size_t sep = spelt.find_last_of("\\/:");
        if (sep != std::string_view::npos) spelt.remove_prefix(sep + 1);
        size_t slash = toPath.rfind('/');
        toPath = (slash == std::string::npos ? std::string() : toPath.substr(0, slash + 1)) + std::string(spelt);
    }
    if (DosHost.Rename(fromPath.c_str(), toPath.c_str()) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

namespace {

// The file that takes another's place keeps its owner and permission bits:
// a run as root (from a scheduler, say) must not leave the board's index or
// settings to root, nor readable by others when they were not. The new file
// is changed through a handle opened without following a link, so that a
// link put in its place cannot pass the change on to another file. Best
// effort: where the host refuses, the data is still replaced whole.
void KeepOwnerAndMode(const std::string& oldPath, const std::string& newPath) {
    struct stat old {};
    if (DosHost.StatPath(oldPath.c_str(), &old) != 0) return;
    int fd = DosHost.Open(newPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) return;
    struct stat now {};
    if (DosHost.StatHandle(fd, &now) == 0 && S_ISREG(now.st_mode)) {
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && DosHost.EffectiveUser() == 0)
            (void)DosHost.ChangeOwner(fd, old.st_uid, old.st_gid);
        if ((now.st_mode & 0777) != (old.st_mode & 0777)) (void)DosHost.ChangeMode(fd, old.st_mode & 0777);
    }
    DosHost.Close(fd);
}

}  // namespace

uint16_t DosReplace(std::string_view from, std::string_view to) {
    std::string fromPath, toPath;
    bool toExists = false;
    uint16_t code = ResolveRename(from, to, fromPath, toPath, toExists);
    if (code != DosOk) return code;
    if (toExists) {
        // Only a plain file (or a link) is replaced: a folder, FIFO or device
        // of that name is not the file it stands for.
        struct stat st {};
        if (DosHost.StatLink(toPath.c_str(), &st) != 0) return DosErrorFromErrno(errno, false);
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return DosAccessDenied;
        KeepOwnerAndMode(toPath, fromPath);
    }
    if (DosHost.Rename(fromPath.c_str(), toPath.c_str()) != 0) return DosErrorFromErrno(errno, true);
    return DosSyncFolderOf(toPath);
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
                  int64_t* bytes = nullptr, bool noFollow = false) {
    if (file.Handle >= 0) TextClose(file);
    file = TextFile{};
    file.Name = std::string(name);
    file.Reading = reading;
    return OpenByName(name, flags, file.Handle, fresh, bytes, noFollow);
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
    uint16_t code = TextOpen(file, name, O_RDWR, false, false, &size, true);
    if (code != DosOk) return code;
    code = CutAtEndMark(file.Handle, size);
    if (code != DosOk) CloseHandle(file.Handle, false);
    return code;
}

uint16_t TextOpenRead(TextFile& file, std::string_view name) { return TextOpen(file, name, O_RDONLY, true); }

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
