// The host's calls on files, by path, by handle and inside an open folder.
// Interrupted calls are made again, so that a signal never fails a file.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host/host_calls.h"

namespace {

// Wraps the Linux file calls and gives their results in the host's own types. The stat calls fill
// a system record and pass it through IdentityOf, writing the caller's record only on success.
// Calls such as open, read, write and fsync are repeated while errno is EINTR; close, rename and
// unlink are made once. HostKernelCopy has steps of its own: it moves bytes from file to pipe to
// file with SpliceAgain and keeps the caller's offset in step with what arrived.
FileIdentity IdentityOf(const struct stat& st) {
    FileIdentity identity;
    identity.Device = uint64_t(st.st_dev);
    identity.Inode = uint64_t(st.st_ino);
    identity.Size = int64_t(st.st_size);
    // One number in place of two, so that times compare in one test: 5 s and 20 ns make
    // 5000000020. The cast comes first so that the product is made in 64 bits.
    identity.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.Owner = uint32_t(st.st_uid);
    identity.Group = uint32_t(st.st_gid);
    // Keeps the permission, set-ID and sticky bits and drops the file type: 0100644 becomes 0644.
    identity.Mode = uint32_t(st.st_mode & 07777);
    identity.Links = uint64_t(st.st_nlink);
    // False after HostStatPath, which follows links to what they name; HostStatLink, or HostStatAt
    // without `follow`, can make it true.
    identity.IsLink = S_ISLNK(st.st_mode);
    identity.IsRegular = S_ISREG(st.st_mode);
    identity.IsFolder = S_ISDIR(st.st_mode);
    return identity;
}

}  // namespace

int HostOpen(const char* path, int flags, unsigned mode) {
    int fd;
    do {
        // O_CLOEXEC is added whatever the caller asks, so that a program started by exec does not
        // inherit the handle.
        fd = ::open(path, flags | O_CLOEXEC, mode_t(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A short count is returned as it is and 0 means the end of the file, so a caller that needs all
// `count` bytes must loop.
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

// Not repeated on EINTR: Linux has released the number by then, and a second close could hit a
// file another thread has just opened.
int HostClose(int handle) { return ::close(handle); }

int HostFsync(int handle) {
    int r;
    do {
        r = ::fsync(handle);
    } while (r < 0 && errno == EINTR);
    return r;
}

// An existing file at `to` is replaced in one step, so other processes find the old file or the
// new one there.
int HostRename(const char* from, const char* to) { return ::rename(from, to); }
int HostUnlink(const char* path) { return ::unlink(path); }
int64_t HostSeek(int handle, int64_t offset, int whence) { return ::lseek(handle, off_t(offset), whence); }
int HostTruncate(int handle, int64_t length) { return ::ftruncate(handle, off_t(length)); }

// Only calls that may run in a signal handler: the failure cleanup uses the
// stat calls.
int HostStatPath(const char* path, FileIdentity* info) {
    struct stat st {};
    if (::stat(path, &st) != 0) return -1;
    *info = IdentityOf(st);
    return 0;
}

int HostStatLink(const char* path, FileIdentity* info) {
    struct stat st {};
    if (::lstat(path, &st) != 0) return -1;
    *info = IdentityOf(st);
    return 0;
}

int HostStatHandle(int handle, FileIdentity* info) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return -1;
    *info = IdentityOf(st);
    return 0;
}

int HostStatAt(int folder, const char* name, FileIdentity* info, bool follow) {
    struct stat st {};
    if (::fstatat(folder, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return -1;
    *info = IdentityOf(st);
    return 0;
}

// An id of 0xFFFFFFFF becomes -1, which fchown takes as "leave it". Changing the owner can clear
// the set-ID bits, so a mode that has them is set after this call.
int HostChangeOwner(int handle, uint32_t owner, uint32_t group) { return ::fchown(handle, uid_t(owner), gid_t(group)); }
int HostChangeMode(int handle, uint32_t mode) { return ::fchmod(handle, mode_t(mode)); }

int HostSetBlocking(int handle) {
    int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0) return -1;
    // The flag belongs to the open file description, so clearing it also affects duplicates of the
    // handle, even in other processes.
    return (flags & O_NONBLOCK) ? ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) : 0;
}

int HostRealPath(const char* path, std::string* resolved) {
    char* full = ::realpath(path, nullptr);
    if (!full) return -1;
    *resolved = full;
    // realpath allocates the result itself when given nullptr, so it is freed here once copied.
    std::free(full);
    return 0;
}

// No substitute for HostFsync: neither the file's metadata nor the disk's own cache is flushed.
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
    // posix_fadvise returns the error number and leaves errno alone; this turns it into the -1 and
    // errno of the other calls.
    errno = error;
    return -1;
}

namespace {

// The pipe the kernel's copy goes through: the larger it is, the larger the
// parts in which the file system takes the bytes. sendfile's own pipe holds
// 64 KiB; one of 256 KiB took the copy of a 415 MB index on ext4 from 0.125
// to 0.07 s of processor time.
constexpr size_t CopyPipeBytes = 256 << 10;

// With `at` given, splice reads from there and leaves the position of `from` alone; a pipe end
// must get nullptr. Output goes to the current position of `to`.
ssize_t SpliceAgain(int from, loff_t* at, int to, size_t count) {
    ssize_t n;
    do {
        n = ::splice(from, at, to, nullptr, count, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

// sendfile's way, splicing the file's pages through a pipe; a pipe of its
// own for each call, so that nothing stays in it when the call returns.
int64_t HostKernelCopy(int to, int from, int64_t* offset, size_t count) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
    ::fcntl(pipe[1], F_SETPIPE_SZ, int(CopyPipeBytes));  // the default size otherwise
    size_t done = 0;
    int error = 0;
    while (done < count) {
        // A copy, because splice moves it on by what entered the pipe, while *offset may count
        // only what reached `to`. If 256 KiB enter and the write fails after 100 KiB, *offset
        // moves on by 100 KiB and the call returns that.
        loff_t at = loff_t(*offset);
        ssize_t in = SpliceAgain(from, &at, pipe[1], count - done < CopyPipeBytes ? count - done : CopyPipeBytes);
        if (in <= 0) {
            error = in < 0 ? errno : 0;
            break;
        }
        ssize_t moved = 0;
        while (moved < in) {
            ssize_t out = SpliceAgain(pipe[0], nullptr, to, size_t(in - moved));
            if (out <= 0) {
                // Bytes still wait in the pipe, so an output of 0 is made an error; otherwise this
                // loop could go round forever.
                error = out < 0 ? errno : EIO;
                break;
            }
            moved += out;
        }
        done += size_t(moved);
        *offset += moved;
        if (error) break;
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    // After a partial copy the count is returned and the error dropped. errno is set only here
    // because the two closes could overwrite it.
    if (done == 0 && error) {
        errno = error;
        return -1;
    }
    return int64_t(done);
}

// On Linux a handle opened with O_APPEND appends, whatever `offset` says.
int64_t HostWriteAt(int handle, const void* buffer, size_t count, int64_t offset) {
    ssize_t n;
    do {
        n = ::pwrite(handle, buffer, count, off_t(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

int HostReserve(int handle, int64_t offset, int64_t length) {
    int r;
    do {
        r = ::fallocate(handle, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(length));
    } while (r < 0 && errno == EINTR);
    return r;
}

int HostOpenAt(int folder, const char* name, int flags, unsigned mode) {
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode_t(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int HostRenameAt(int fromFolder, const char* from, int toFolder, const char* to) {
    return ::renameat(fromFolder, from, toFolder, to);
}

// With flags 0 this removes files and links; a folder is refused.
int HostUnlinkAt(int folder, const char* name) { return ::unlinkat(folder, name, 0); }

// Both names must exist; they are swapped in one step, with no moment at which either is missing.
int HostExchange(int fromFolder, const char* from, int toFolder, const char* to) {
    return ::renameat2(fromFolder, from, toFolder, to, RENAME_EXCHANGE);
}

int HostRenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
    return ::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE);
}

int HostLinkAt(int fromFolder, const char* from, int toFolder, const char* to) {
    return ::linkat(fromFolder, from, toFolder, to, 0);
}

int HostFileSystemType(int handle, uint64_t* type) {
    struct statfs fs {};
    int r;
    do {
        r = ::fstatfs(handle, &fs);
    } while (r < 0 && errno == EINTR);
    if (r == 0) *type = uint64_t(fs.f_type);
    return r;
}
