// Opening by DOS name for the record and text files: what stands at a name
// is looked at before it is opened, a new file takes its folder's owner,
// and a replacement takes the owner of the file it replaces.
#include "platform/dos/dos_open.h"

#include <cerrno>
#include <cstring>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/host/host_flags.h"

namespace {

std::string UserText(uint32_t user) { return "user " + std::to_string(user); }

// A file with more than one name, not the running user's own: another
// user may have laid the second name, to have the run read or write it.
uint16_t SecondNames(const FileIdentity& st) {
    return DosRefuse("it has " + std::to_string(uint64_t(st.Links)) + " names (hard links) and belongs to " +
                         UserText(st.Owner) + "; it is neither read nor written under a second name",
                     true);
}

std::string LinkRefusal(uint32_t linkOwner, uint32_t targetOwner) {
    return "a symbolic link of " + UserText(linkOwner) + " to a file of " + UserText(targetOwner) +
           ", which is not followed";
}

}  // namespace

// What stands at an existing name, looked at before it is opened: a plain
// file, or a link that the link rule lets be followed to one. `expect` gets
// what the open must find; `isLink` whether it goes through a link.
uint16_t DosLookBeforeOpening(const HostName& n, bool noFollow, bool oneName, FileIdentity& expect, bool& isLink) {
    isLink = false;
    FileIdentity st {};
    if (DosStatName(n, &st, false) != 0) return DosErrorFromErrno(errno, false);
    if (!DosMayUseNamed(st)) return SecondNames(st);
    if (st.IsLink) {
        if (noFollow) return DosRefuse("a symbolic link, which is not followed here", true);
        FileIdentity target {};
        if (DosStatName(n, &target, true) != 0) return DosErrorFromErrno(errno, false);
        if (!DosLinkMayBeFollowed(uint32_t(st.Owner), uint32_t(target.Owner)))
            return DosRefuse(LinkRefusal(uint32_t(st.Owner), uint32_t(target.Owner)), true);
        if (!DosMayUseNamed(target)) return SecondNames(target);
        st = target;
        isLink = true;
    }
    if (!st.IsRegular) return DosRefuse("not a plain file");
    if (oneName && st.Links > 1)
        return DosRefuse("it has " + std::to_string(uint64_t(st.Links)) +
                             " names (hard links); it is written only under its one name",
                         true);
    expect = st;
    return DosOk;
}

namespace {

// A file made new in a folder of another user (the board's, from root's
// crontab or a sysop of the board's group) takes the folder's owner (only
// root may give it), group (a member may) and permission bits without the
// execute bits; others get no more than the umask gave them. In a folder
// of its own the file stays as the umask makes it.
void TakeFolderOwnership(int handle, const HostName& n, const FileIdentity& made) {
    FileIdentity folder {};
    uint32_t user = DosHost.EffectiveUser();
    if (DosStatFolderOf(n, &folder) != 0 || uint32_t(folder.Owner) == user) return;
    if (user == 0) {
        if (made.Owner != folder.Owner || made.Group != folder.Group)
            (void)DosHost.ChangeOwner(handle, uint32_t(folder.Owner), uint32_t(folder.Group));
    } else if (made.Group != folder.Group &&
               DosHost.ChangeOwner(handle, uint32_t(-1), uint32_t(folder.Group)) != 0 && (folder.Mode & S_IWGRP)) {
        DosTellAtExit(ShownName(n.Leaf) + " could not be given to the folder's group " +
                      std::to_string(folder.Group) + " (" + std::strerror(errno) + ")");
    }
    uint32_t mode = (folder.Mode & 0666) & (made.Mode | 0660);
    if (mode != (made.Mode & 0777)) (void)DosHost.ChangeMode(handle, uint32_t(mode));
}

}  // namespace

// Gives the open file the owner (when root), group and permission bits of
// `like`. What cannot be kept is told at exit; where the owner cannot be
// kept, the group that the file keeps may write it, so that the board's
// user is not shut out of its own file.
uint16_t DosTakeOwnershipOf(int handle, const FileIdentity& like, std::string_view name) {
    FileIdentity now {};
    if (DosHost.StatHandle(handle, &now) != 0) return DosErrorFromErrno(errno, false);
    uint32_t user = DosHost.EffectiveUser();
    bool groupKept = now.Group == like.Group;
    if (user == 0) {
        if ((now.Owner != like.Owner || now.Group != like.Group) &&
            DosHost.ChangeOwner(handle, uint32_t(like.Owner), uint32_t(like.Group)) == 0)
            groupKept = true;
    } else if (!groupKept) {
        groupKept = DosHost.ChangeOwner(handle, uint32_t(-1), uint32_t(like.Group)) == 0;
    }
    bool ownerKept = user == 0 || user == uint32_t(like.Owner);
    uint32_t mode = like.Mode & 0777;
    std::string shown = ShownName(name);
    if (!ownerKept) {
        std::string line = shown + " now belongs to " + UserText(user) + ", not to " + UserText(uint32_t(like.Owner)) +
                           " (only root can give a file to another user)";
        if (groupKept && (mode & S_IWUSR) && !(mode & S_IWGRP)) {
            mode |= S_IWGRP;
            line += "; its group " + std::to_string(like.Group) + " may write it";
        }
        if (!groupKept) line += ", nor to its group " + std::to_string(like.Group) + "; run as that user or as root";
        DosTellAtExit(line);
    } else if (!groupKept) {
        DosTellAtExit(shown + " could not be given to the group " + std::to_string(like.Group));
    }
    if (mode != (now.Mode & 0777)) (void)DosHost.ChangeMode(handle, uint32_t(mode));
    return DosOk;
}

void DosCopyAttributes(int to, int from, std::string_view name) {
    std::string names;
    // A file system without attributes has none to copy.
    if (DosHost.ListAttributes(from, &names) != 0) return;
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find('\0', at);
        if (end == std::string::npos) end = names.size();
        std::string attribute = names.substr(at, end - at);
        at = end + 1;
        if (attribute.empty()) continue;
        std::string value;
        if (DosHost.GetAttribute(from, attribute.c_str(), &value) != 0) continue;
        if (DosHost.SetAttribute(to, attribute.c_str(), value) == 0 || attribute.starts_with("security."))
            continue;
        DosTellAtExit(ShownName(name) + " lost its attribute " + ShownName(attribute) + " (" + std::strerror(errno) +
                      ")");
    }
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
uint16_t DosOpenByName(std::string_view name, int flags, int& handle, bool fresh, int64_t* bytes, bool noFollow,
                    bool oneName) {
    handle = -1;
    DosClearRefusal();
    HostName n;
    bool exists = false;
    uint16_t code = DosResolveAt(name, n, exists);
    if (code != DosOk) return code;
    FileIdentity expect {};
    bool isLink = false;
    if (fresh) {
        FileIdentity st {};
        if (exists && DosStatName(n, &st, false) == 0) {
            // Only a plain file or a link is put aside; a folder, FIFO or
            // device at the name is not ours to remove.
            if (!st.IsRegular && !st.IsLink) return DosRefuse("not a plain file");
            if (DosUnlinkName(n) != 0 && errno != ENOENT) return DosErrorFromErrno(errno, false);
        } else if (exists && errno != ENOENT) {
            return DosErrorFromErrno(errno, false);
        }
        flags = (flags & ~O_TRUNC) | O_CREAT | O_EXCL;
    } else if (exists) {
        code = DosLookBeforeOpening(n, noFollow, oneName, expect, isLink);
        if (code != DosOk) return code;
    }
    // No link is followed but the one looked at.
    if (!isLink) flags |= O_NOFOLLOW;
    int fd = DosOpenName(n, flags | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        // O_NOFOLLOW meeting a link at the name: refused, as a file of the wrong kind.
        if (errno == ELOOP) return DosRefuse("a symbolic link, which is not followed here", true);
        return DosErrorFromErrno(errno, false);
    }
    FileIdentity st {};
    code = DosOk;
    if (DosHost.StatHandle(fd, &st) != 0)
        code = DosErrorFromErrno(errno, false);
    else if (!st.IsRegular)
        code = DosRefuse("not a plain file");
    else if (exists && !fresh && (st.Device != expect.Device || st.Inode != expect.Inode))
        code = DosRefuse("another file was put in its place while it was opened", true);
    else if (!DosMayUseNamed(st))
        code = SecondNames(st);
    else if (oneName && st.Links > 1)
        code = DosRefuse("it has more than one name (hard links); it is written only under its one name", true);
    else if (DosHost.SetBlocking(fd) != 0)
        code = DosErrorFromErrno(errno, false);
    if (code != DosOk) {
        DosHost.Close(fd);
        // A file this open made is not left behind.
        if (fresh) DosUnlinkName(n);
        return code;
    }
    if (bytes) *bytes = int64_t(st.Size);
    if (fresh) TakeFolderOwnership(fd, n, st);
    handle = fd;
    return DosOk;
}

// Reads until `count` bytes or the end of the file.
int64_t DosReadFully(int handle, uint8_t* buffer, size_t count) {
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
uint16_t DosWriteFully(int handle, const uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        int64_t n = DosHost.Write(handle, buffer + done, count - done);
        if (n < 0) return DosErrorFromErrno(errno, true);
        if (n == 0) return DosDiskWriteError;
        done += size_t(n);
    }
    return DosOk;
}

uint16_t DosCloseHandle(int& handle, bool writing) {
    if (handle < 0) return DosFileNotOpen;
    int fd = handle;
    handle = -1;
    if (DosHost.Close(fd) != 0) return DosErrorFromErrno(errno, writing);
    return DosOk;
}
