// Erase, rename, replace and exchange: the services that change which file
// a name holds, each made durable in its folder.
#include "platform/dos/dos_replace.h"

#include <cerrno>
#include <cstdio>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/host/host.h"
#include "platform/host/host_flags.h"

// The folder test comes before the unlink, so a folder gives DosAccessDenied whatever error the
// host would report for unlinking one.
uint16_t DosErase(std::string_view name) {
    HostName n;
    FileIdentity st {};
    uint16_t code = DosLookAtName(name, n, st);
    if (code != DosOk) return code;
    if (st.IsFolder) return DosAccessDenied;
    if (DosUnlinkName(n) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

namespace {

// Resolves both names for a rename. Only `from` has to exist; a missing `to` is no error here, and
// `toExists` leaves the decision to the caller. The refusal is cleared first, so that one told
// afterwards belongs to this call.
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
    // With AT_FDCWD no folder is held open, so the folder part of the leaf is opened just for the
    // sync and closed again below. A held handle must stay open, as later lookups go through it.
    int fd = n.Folder;
    if (fd == AT_FDCWD) {
        fd = DosHost.Open(HostFolderOf(n.Leaf).c_str(), O_RDONLY | O_DIRECTORY, 0);
        if (fd < 0) return DosErrorFromErrno(errno, true);
    }
    int result = DosHost.Fsync(fd);
    // Kept before the close, which may change errno.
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
        // Both names must resolve to the very same host file to pass. `toName` then carries the
        // spelling found on the disk, so its last part is replaced by the one the caller wrote:
        // with the leaf "data/LOG.TXT" and `to` "DATA\Log.txt", the file is renamed to
        // "data/Log.txt".
        if (toName.Folder != fromName.Folder || toName.Leaf != fromName.Leaf) return DosAccessDenied;
        std::string_view spelt = to;
        size_t sep = spelt.find_last_of("\\/:");
        if (sep != std::string_view::npos) spelt.remove_prefix(sep + 1);
        // A leaf in a held folder is a bare name, so only a path looked up from the current folder
        // has a part to keep before the slash.
        size_t slash = toName.Folder == AT_FDCWD ? toName.Leaf.rfind('/') : std::string::npos;
        toName.Leaf = (slash == std::string::npos ? std::string() : toName.Leaf.substr(0, slash + 1)) + std::string(spelt);
    }
    if (DosRenameName(fromName, toName) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

uint16_t DosReplace(std::string_view from, std::string_view to) {
    HostName fromName, toName;
    bool toExists = false;
    uint16_t code = ResolveRename(from, to, fromName, toName, toExists);
    if (code != DosOk) return code;
    if (toExists) {
        // Only a plain file (or a link) is replaced: a folder, FIFO or device
        // of that name is not the file it stands for.
        FileIdentity st {};
        // Looks at the name itself without following a link, since the rename replaces the link
        // and not what it leads to.
        if (DosStatName(toName, &st, false) != 0) return DosErrorFromErrno(errno, false);
        if (!st.IsRegular && !st.IsLink) return DosRefuse("not a plain file");
    }
    if (DosRenameName(fromName, toName) != 0) return DosErrorFromErrno(errno, true);
    // The sync follows the rename: an error from here means that `to` already names the new file,
    // but that this may not have reached the disk.
    return SyncFolderOf(toName);
}

uint16_t DosSyncFolder(std::string_view dosName) {
    HostName n;
    bool exists = false;
    uint16_t code = DosResolveAt(dosName, n, exists);
    if (code != DosOk) return code;
    return SyncFolderOf(n);
}

uint16_t DosExchange(std::string_view first, std::string_view second, bool& supported) {
    supported = true;
    HostName a, b;
    bool firstExists = false, secondExists = false;
    uint16_t code = DosResolveAt(first, a, firstExists);
    if (code == DosOk) code = DosResolveAt(second, b, secondExists);
    if (code != DosOk) return code;
    if (!firstExists || !secondExists) return DosFileNotFound;
    // Both names must exist, as an exchange has no meaning for one file. The host call swaps them
    // in one step, so neither name is missing in between.
    if (DosHost.Exchange(a.Folder, a.Leaf.c_str(), b.Folder, b.Leaf.c_str()) != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
            // DosOk with `supported` false is not a success: the caller has to test the flag
            // before relying on the exchange.
            supported = false;
            return DosOk;
        }
        return DosErrorFromErrno(errno, true);
    }
    return DosSyncFolder(second);
}

namespace {

// Errors that mean this way of renaming is not available here, rather than that it failed: for
// instance EPERM from a file system without hard links, EXDEV between two file systems, or EMLINK
// when the file can take no more names.
bool CannotOnThisFileSystem(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM ||
           error == EXDEV || error == EMLINK;
}

}  // namespace

uint16_t DosRenameNoReplace(std::string_view from, std::string_view to, bool& supported, bool& existed) {
    supported = true;
    existed = false;
    HostName a, b;
    bool toExists = false;
    uint16_t code = ResolveRename(from, to, a, b, toExists);
    if (code != DosOk) return code;
    // `toExists` is deliberately not tested: a file could appear at `to` after the lookup, so only
    // the host call's own EEXIST decides.
    int result = DosHost.RenameNoReplace(a.Folder, a.Leaf.c_str(), b.Folder, b.Leaf.c_str());
    if (result != 0 && errno != EEXIST && CannotOnThisFileSystem(errno)) {
        // A second name never replaces either; the first then goes, and
        // only this process uses it.
        result = DosHost.LinkAt(a.Folder, a.Leaf.c_str(), b.Folder, b.Leaf.c_str());
        if (result != 0 && errno != EEXIST && CannotOnThisFileSystem(errno)) {
            supported = false;
            return DosOk;
        }
        // If the first name cannot be removed, the file keeps both names and the error is
        // returned; `to` is already in place then.
        if (result == 0 && DosUnlinkName(a) != 0) return DosErrorFromErrno(errno, true);
    }
    if (result != 0) {
        // Read before any other call can change errno. EEXIST arrives here from either the rename
        // or the link.
        existed = errno == EEXIST;
        return existed ? uint16_t(DosAccessDenied) : DosErrorFromErrno(errno, true);
    }
    return SyncFolderOf(b);
}

std::string DosFileSystemText(int handle) {
    static const struct {
        uint64_t Type;
        const char* Name;
    } known[] = {{0x65735546, "fuse"},  {0x6969, "nfs"},       {0xFF534D42, "cifs"},     {0xFE534D42, "smb2"},
                 {0x01021997, "9p"},    {0x786F4256, "vboxsf"}, {0x01021994, "tmpfs"},    {0xEF53, "ext4"},
                 {0x58465342, "xfs"},   {0x9123683E, "btrfs"},  {0x794C7630, "overlayfs"}, {0x4D44, "vfat"},
                 {0x2011BAB0, "exfat"}, {0x5346544E, "ntfs"}};
    uint64_t type = 0;
    if (DosHost.FileSystemType(handle, &type) != 0) return "a file system of unknown type";
    // The longest text, "type 0x" with 16 digits and the closing null, takes 24 bytes.
    char number[32];
    std::snprintf(number, sizeof number, "type 0x%llx", static_cast<unsigned long long>(type));
    for (const auto& k : known)
        if (k.Type == type) return std::string(k.Name) + " (" + number + ")";
    // An unlisted type still gives its number, such as "a file system of type 0x1234", so the
    // message stays useful.
    return std::string("a file system of ") + number;
}
