// The host-call table's file calls over files in memory.
#include "tests/support/memory_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/dos_names.h"

namespace memhost {

Memory Files;

namespace {

// Where calls on handles that are not the memory's go. Install overwrites it with the table in
// force at that moment.
DosHostCalls Previous = DosHostDefault;
bool Installed = false;

// A handle table that only grows is a leak in the code under test: it
// fails as the host would once its descriptors run out.
constexpr size_t MaxHandles = 1024;

// "a/b" gives "a", "a" gives "" and "/a" gives "/". The two top folders "" and "/" are their own
// parents, which is how the climbs towards the top know when to stop.
std::string ParentOf(const std::string& key) {
    size_t slash = key.rfind('/');
    if (slash == std::string::npos) return key == "/" ? "/" : "";
    return slash == 0 ? "/" : key.substr(0, slash);
}

std::string LastPart(const std::string& key) {
    size_t slash = key.rfind('/');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

// Sets errno and returns -1, so that a failing call can end in one return statement.
int Fail(int error) {
    errno = error;
    return -1;
}

// Why `key` is not there: a file on the way is ENOTDIR, else ENOENT.
int MissingError(const std::string& key) {
    // Climbs until something exists. For "a/b/c" where "a" is a file, "a/b" is not found, then "a"
    // is and is no folder: ENOTDIR.
    for (std::string at = key;;) {
        std::string up = ParentOf(at);
        // Only a top folder is its own parent; nothing on the way existed.
        if (up == at) return ENOENT;
        if (auto found = Find(up)) return found->Folder ? ENOENT : ENOTDIR;
        at = up;
    }
}

// The folder a new entry `key` goes in, or the error that stops it.
int FolderFor(const std::string& key, std::shared_ptr<Node>& folder) {
    std::string parent = ParentOf(key);
    if (parent == key) return EEXIST;  // the top folder itself
    folder = Find(parent);
    // The parent itself may be missing because a file stands further up, so the reason is looked
    // for from the parent.
    if (!folder) return MissingError(parent);
    return folder->Folder ? 0 : ENOTDIR;
}

// Makes a node that no path leads to yet; Name enters it in the map and counts the link. Owner and
// group come from Files, so these must be set beforehand.
std::shared_ptr<Node> NewNode(bool isFolder, uint32_t mode) {
    auto node = std::make_shared<Node>();
    node->Folder = isFolder;
    node->Mode = mode & 07777;
    node->Owner = Files.Owner;
    node->Group = Files.Group;
    // Serves as the inode number, so two nodes made since the same Reset can be told apart by it.
    node->Number = Files.NextNumber++;
    return node;
}

// Null means that the handle is not one of the memory's, which callers take as the sign to pass
// the call on or to refuse it.
Handle* Mine(int handle) {
    auto it = Files.Handles.find(handle);
    return it == Files.Handles.end() ? nullptr : &it->second;
}

// Names a node, or takes a name away; a node counts its names as the
// host's link count does, so a file that lost its name shows 0 links.
void Name(const std::string& key, const std::shared_ptr<Node>& node) {
    // Indexing creates an empty entry for a new key, so a null here means that no older node is
    // being replaced.
    auto& at = Files.Nodes[key];
    // The replaced node loses this name but lives on while a handle still holds it.
    if (at) --at->Links;
    at = node;
    ++node->Links;
}

void Unname(const std::string& key) {
    auto it = Files.Nodes.find(key);
    if (it == Files.Nodes.end()) return;
    --it->second->Links;
    // Drops the map's share of the node alone; handles open on it go on reading and writing.
    Files.Nodes.erase(it);
}

void FillStat(const Node& node, FileIdentity* info) {
    *info = FileIdentity{};
    // The same for all nodes, so identities in memory differ by Inode.
    info->Device = 0x6d656d;
    info->Inode = node.Number;
    info->Mode = node.Mode;
    info->IsFolder = node.Folder;
    info->IsRegular = !node.Folder;
    // A folder on the host is also counted by its own "." entry, so one with a single name shows 2
    // links.
    info->Links = node.Folder ? node.Links + 1 : node.Links;
    info->Owner = node.Owner;
    info->Group = node.Group;
    info->Size = int64_t(node.Bytes.size());
}

// Paths under /proc (the look at other processes) stay the host's.
bool HostOnly(const char* path) { return std::string_view(path).starts_with("/proc/"); }

// Keys directly inside `folder`.
bool IsChild(const std::string& folder, const std::string& key) {
    // The top folder is its own parent and would otherwise be listed inside itself.
    if (key == folder || key.empty()) return false;
    return ParentOf(key) == folder;
}

// Finds or creates the node first, then makes a handle for it. The handle keeps the node, its path
// and the access allowed, and the later calls work from those alone.
int MemOpen(const char* path, int flags, unsigned mode) {
    std::string key = Normalise(path);
    int access = flags & O_ACCMODE;
    auto node = Find(key);
    if (!node) {
        // O_CREAT makes files only; together with O_DIRECTORY a missing path stays an error.
        if (!(flags & O_CREAT) || (flags & O_DIRECTORY)) return Fail(MissingError(key));
        std::shared_ptr<Node> folder;
        if (int error = FolderFor(key, folder)) return Fail(error);
        // Takes off the write bits for group and others, as a umask of 022 does: 0666 becomes
        // 0644.
        node = NewNode(false, mode & ~0022u);
        Name(key, node);
        // The new entry belongs to the folder's own data, and stays unsynced until the folder is
        // synced.
        folder->Dirty = true;
    } else {
        if ((flags & O_CREAT) && (flags & O_EXCL)) return Fail(EEXIST);
        if (node->Folder && access != O_RDONLY) return Fail(EISDIR);
        if ((flags & O_DIRECTORY) && !node->Folder) return Fail(ENOTDIR);
    }
    // Comes before the truncation, so running out of handles does not empty an existing file.
    if (Files.Handles.size() >= MaxHandles) return Fail(EMFILE);
    // A file that is already empty is not changed by O_TRUNC, so it is not marked as unsynced.
    if ((flags & O_TRUNC) && access != O_RDONLY && !node->Bytes.empty()) {
        node->Bytes.clear();
        node->Dirty = true;
    }
    int handle = Files.NextHandle++;
    Handle& h = Files.Handles[handle];
    h.File = node;
    // Kept for calls that name something relative to this handle; AtPath joins the name to it.
    h.Path = key;
    h.Reading = access != O_WRONLY;
    h.Writing = access != O_RDONLY;
    h.Appending = (flags & O_APPEND) != 0;
    return handle;
}

int64_t MemRead(int handle, void* buffer, size_t count) {
    Handle* h = Mine(handle);
    if (!h) return Previous.Read(handle, buffer, count);
    if (h->File->Folder) return Fail(EISDIR);
    if (!h->Reading) return Fail(EBADF);
    const std::string& bytes = h->File->Bytes;
    // A position at or past the end is no error: it reads as the end of the file.
    if (h->Position >= int64_t(bytes.size())) return 0;
    size_t n = bytes.size() - size_t(h->Position);
    // Reads can be short: with 10 bytes, position 7 and a count of 8, 3 bytes are returned.
    if (n > count) n = count;
    std::memcpy(buffer, bytes.data() + h->Position, n);
    h->Position += int64_t(n);
    return int64_t(n);
}

int64_t MemWrite(int handle, const void* buffer, size_t count) {
    Handle* h = Mine(handle);
    if (!h) return Previous.Write(handle, buffer, count);
    if (!h->Writing) return Fail(EBADF);
    std::string& bytes = h->File->Bytes;
    // Moved on every write, not just at the open, because the file may have grown through another
    // handle.
    if (h->Appending) h->Position = int64_t(bytes.size());
    size_t end = size_t(h->Position) + count;
    const char* from = static_cast<const char*>(buffer);
    if (size_t(h->Position) == bytes.size()) {
        bytes.append(from, count);  // the usual case: a file written from front to back
    } else {
        // A write past the end fills the gap with zeros. With 4 bytes, position 10 and a count of
        // 3, the file grows to 13 and bytes 4 to 9 are zero.
        if (end > bytes.size()) bytes.resize(end, '\0');
        std::memcpy(bytes.data() + h->Position, from, count);
    }
    h->Position = int64_t(end);
    h->File->Dirty = true;
    return int64_t(count);
}

// Borrows the handle's position for one MemWrite and puts it back, so a write at a place does not
// disturb reads and writes in sequence.
int64_t MemWriteAt(int handle, const void* buffer, size_t count, int64_t offset) {
    Handle* h = Mine(handle);
    if (!h) return Previous.WriteAt(handle, buffer, count, offset);
    if (!h->Writing || offset < 0) return Fail(h->Writing ? EINVAL : EBADF);
    int64_t position = h->Position;
    h->Position = offset;
    bool appending = h->Appending;
    // Otherwise MemWrite would move to the end of the file and ignore the offset.
    h->Appending = false;
    int64_t n = MemWrite(handle, buffer, count);
    h->Position = position;
    h->Appending = appending;
    return n;
}

// Between two files in memory the copy is a read and a write.
int64_t MemKernelCopy(int to, int from, int64_t* offset, size_t count) {
    Handle* in = Mine(from);
    // Goes to the host only when neither handle is the memory's; the next line refuses a mix with
    // EINVAL, as a copy the kernel cannot do.
    if (!in && !Mine(to)) return Previous.KernelCopy(to, from, offset, count);
    if (!in || !Mine(to) || !in->Reading || *offset < 0) return Fail(EINVAL);
    const std::string& bytes = in->File->Bytes;
    if (*offset >= int64_t(bytes.size())) return 0;
    size_t n = std::min(count, bytes.size() - size_t(*offset));
    // Copied out first, because both handles may be on the same file and the write may move its
    // bytes in memory.
    std::string part = bytes.substr(size_t(*offset), n);
    int64_t written = MemWrite(to, part.data(), part.size());
    // Moves the caller's offset by what was written. The position of the source handle is neither
    // used nor changed.
    if (written > 0) *offset += written;
    return written;
}

int MemClose(int handle) {
    if (!Mine(handle)) return Previous.Close(handle);
    // Drops the handle's share of the node; a file without a name goes away with its last handle.
    Files.Handles.erase(handle);
    return 0;
}

int MemFsync(int handle) {
    Handle* h = Mine(handle);
    if (!h) return Previous.Fsync(handle);
    // Clears the mark on this node alone: syncing a file does not sync the folder that holds its
    // name, nor the other way round.
    h->File->Dirty = false;
    return 0;
}

// Makes its checks before it changes anything, so a refused rename leaves the map as it was. Then
// it moves the contents of a folder, and last the name itself.
int MemRename(const char* fromPath, const char* toPath) {
    std::string from = Normalise(fromPath), to = Normalise(toPath);
    auto node = Find(from);
    if (!node) return Fail(MissingError(from));
    std::shared_ptr<Node> fromFolder, toFolder;
    // FolderFor says EEXIST for a top folder, which fits making an entry; for a rename the answer
    // is EBUSY.
    if (int error = FolderFor(from, fromFolder)) return Fail(error == EEXIST ? EBUSY : error);
    if (int error = FolderFor(to, toFolder)) return Fail(error == EEXIST ? EBUSY : error);
    // Renaming to the same name succeeds and changes nothing, but only after the source was found
    // to exist.
    if (from == to) return 0;
    // A folder cannot go inside itself. The added slash keeps "ab" from being taken for something
    // inside "a".
    if (node->Folder && to.starts_with(from + "/")) return Fail(EINVAL);
    if (auto old = Find(to)) {
        if (old->Folder && !node->Folder) return Fail(EISDIR);
        if (!old->Folder && node->Folder) return Fail(ENOTDIR);
        // A folder may take the place of another one only when that one is empty.
        if (old->Folder && !Names(to).empty()) return Fail(ENOTEMPTY);
        // Counts renames that put a file with unsynced bytes over an existing one, the case in
        // which a crash could lose both contents. A rename to a free name is not counted.
        if (!node->Folder && node->Dirty) ++Files.UnsyncedReplaces;
    }
    if (node->Folder) {
        // Everything inside goes along under the new name.
        std::string prefix = from + "/";
        std::vector<std::pair<std::string, std::shared_ptr<Node>>> moved;
        // The keys are sorted, so those that begin with the prefix lie next to each other and the
        // loop can stop at the first that does not.
        for (auto it = Files.Nodes.lower_bound(prefix); it != Files.Nodes.end() && it->first.starts_with(prefix);) {
            // When "a" becomes "b", "a/x/y" loses its prefix "a/" and becomes "b/x/y".
            moved.emplace_back(to + "/" + it->first.substr(prefix.size()), it->second);
            it = Files.Nodes.erase(it);
        }
        // Stored directly and not through Name, because these nodes trade one name for another and
        // their link counts stay the same.
        for (auto& [key, inside] : moved) Files.Nodes[key] = inside;
    }
    // The new name is entered before the old one goes, so the link count does not drop to zero in
    // between. Name also takes the link from a file that stood there.
    Name(to, node);
    Unname(from);
    // Both lists of names changed, so both folders count as unsynced until each is synced.
    fromFolder->Dirty = toFolder->Dirty = true;
    return 0;
}

int MemUnlink(const char* path) {
    std::string key = Normalise(path);
    auto node = Find(key);
    if (!node) return Fail(MissingError(key));
    // Folders are refused here with EISDIR, as unlink does on Linux.
    if (node->Folder) return Fail(EISDIR);
    Unname(key);
    if (auto folder = Find(ParentOf(key))) folder->Dirty = true;
    return 0;
}

int64_t MemSeek(int handle, int64_t offset, int whence) {
    Handle* h = Mine(handle);
    if (!h) return Previous.Seek(handle, offset, whence);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return Fail(EINVAL);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? h->Position : int64_t(h->File->Bytes.size());
    // A place before the start is refused and the position stays. One past the end is allowed:
    // reads there give nothing and a write fills the gap.
    if (base + offset < 0) return Fail(EINVAL);
    h->Position = base + offset;
    return h->Position;
}

int MemTruncate(int handle, int64_t length) {
    Handle* h = Mine(handle);
    if (!h) return Previous.Truncate(handle, length);
    if (!h->Writing || h->File->Folder || length < 0) return Fail(EINVAL);
    // Cuts the file or lengthens it with zeros. Positions of open handles are not moved, so they
    // can end up past the end.
    h->File->Bytes.resize(size_t(length), '\0');
    h->File->Dirty = true;
    return 0;
}

// Memory has no disk to write back to or read ahead from; only the
// arguments are checked as the host checks them.
int MemWriteBack(int handle, int64_t offset, int64_t length) {
    if (!Mine(handle)) return Previous.WriteBack(handle, offset, length);
    return offset < 0 || length < 0 ? Fail(EINVAL) : 0;
}

int MemAdvise(int handle, int64_t offset, int64_t length, int advice) {
    if (!Mine(handle)) return Previous.Advise(handle, offset, length, advice);
    // Which advice is given makes no difference, and it is not checked.
    return offset < 0 || length < 0 ? Fail(EINVAL) : 0;
}

// Memory has room for everything.
int MemReserve(int handle, int64_t offset, int64_t length) {
    Handle* h = Mine(handle);
    if (!h) return Previous.Reserve(handle, offset, length);
    if (!h->Writing) return Fail(EBADF);
    // Reserves nothing and leaves the size alone. Unlike the two calls above, a length of 0 is an
    // error here.
    return offset < 0 || length <= 0 ? Fail(EINVAL) : 0;
}

int MemStatPath(const char* path, FileIdentity* info) {
    // Asked before the memory is searched, since a /proc path would not be found there.
    if (HostOnly(path)) return Previous.StatPath(path, info);
    std::string key = Normalise(path);
    auto node = Find(key);
    if (!node) return Fail(MissingError(key));
    FillStat(*node, info);
    return 0;
}

// No links in memory: a name is what it leads to.
int MemStatLink(const char* path, FileIdentity* info) {
    return HostOnly(path) ? Previous.StatLink(path, info) : MemStatPath(path, info);
}

int MemStatHandle(int handle, FileIdentity* info) {
    Handle* h = Mine(handle);
    if (!h) return Previous.StatHandle(handle, info);
    FillStat(*h->File, info);
    return 0;
}

// Takes a copy of the names at this moment, so files made or removed while the listing is read do
// not disturb it. MemCloseFolder frees the copy.
void* MemOpenFolder(const char* path) {
    std::string key = Normalise(path);
    auto node = Find(key);
    if (!node) {
        errno = MissingError(key);
        return nullptr;
    }
    if (!node->Folder) {
        errno = ENOTDIR;
        return nullptr;
    }
    auto* listing = new Listing;
    // The host lists these two as well, so code that has to skip them is put to the test.
    listing->Names = {".", ".."};
    for (const std::string& name : Names(key)) listing->Names.push_back(name);
    return listing;
}

const char* MemReadFolder(void* folder) {
    auto* listing = static_cast<Listing*>(folder);
    // Null also stands for an error; a cleared errno tells the caller that this is the end. The
    // names handed out stay valid until the folder is closed.
    errno = 0;
    return listing->Next < listing->Names.size() ? listing->Names[listing->Next++].c_str() : nullptr;
}

int MemCloseFolder(void* folder) {
    delete static_cast<Listing*>(folder);
    return 0;
}

int MemChangeOwner(int handle, uint32_t owner, uint32_t group) {
    Handle* h = Mine(handle);
    if (!h) return Previous.ChangeOwner(handle, owner, group);
    h->File->Owner = owner;
    h->File->Group = group;
    return 0;
}

int MemChangeMode(int handle, uint32_t mode) {
    Handle* h = Mine(handle);
    if (!h) return Previous.ChangeMode(handle, mode);
    h->File->Mode = mode & 07777;
    return 0;
}

int MemSetBlocking(int handle) { return Mine(handle) ? 0 : Previous.SetBlocking(handle); }
// A file in memory always has its data (or its end) at hand.
int MemPoll(int handle, int timeoutMs) { return Mine(handle) ? 1 : Previous.Poll(handle, timeoutMs); }

int MemIsTerminal(int handle) {
    if (!Mine(handle)) return Previous.IsTerminal(handle);
    // Not a terminal is the answer 0 together with ENOTTY, as isatty gives it.
    errno = ENOTTY;
    return 0;
}

// One process and nobody else: every lock on a memory file is granted.
int MemFlock(int handle, int operation) { return Mine(handle) ? 0 : Previous.Flock(handle, operation); }
// Granted for any type, so two handles on one memory file do not shut each other out.
int MemWholeFileLock(int handle, int type) { return Mine(handle) ? 0 : Previous.WholeFileLock(handle, type); }

// With no links to follow, the normalised path is the answer. A relative path stays relative; no
// working folder is put in front.
int MemRealPath(const char* path, std::string* resolved) {
    std::string key = Normalise(path);
    if (!Find(key)) return Fail(MissingError(key));
    *resolved = key;
    return 0;
}


// Names inside a folder handed out by the memory: its path and the name.
bool AtPath(int folder, const char* name, std::string& path) {
    // Relative to the working folder, which for the memory is the top folder "", so the name
    // serves as it is.
    if (folder == AT_FDCWD) {
        path = name;
        return true;
    }
    Handle* h = Mine(folder);
    // False tells the caller that the folder's handle is not the memory's.
    if (!h) return false;
    // The top folder has an empty path, and joining with a slash would turn the name into an
    // absolute one. The double slash that comes from the folder "/" is removed by Normalise.
    path = h->Path.empty() ? std::string(name) : h->Path + "/" + name;
    return true;
}

int MemOpenAt(int folder, const char* name, int flags, unsigned mode) {
    std::string path;
    if (!AtPath(folder, name, path)) return Previous.OpenAt(folder, name, flags, mode);
    return MemOpen(path.c_str(), flags, mode);
}

int MemStatAt(int folder, const char* name, FileIdentity* info, bool follow) {
    std::string path;
    if (!AtPath(folder, name, path)) return Previous.StatAt(folder, name, info, follow);
    // The follow flag has no effect, as there are no links in memory.
    return MemStatPath(path.c_str(), info);
}

int MemRenameAt(int fromFolder, const char* from, int toFolder, const char* to) {
    std::string fromPath, toPath;
    // A rename with either folder outside the memory is refused like one across two file systems,
    // and is not passed on.
    if (!AtPath(fromFolder, from, fromPath) || !AtPath(toFolder, to, toPath)) return Fail(EXDEV);
    return MemRename(fromPath.c_str(), toPath.c_str());
}

// A rename that never replaces: the work file takes a name only where none stands.
int MemRenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
    std::string fromPath, toPath;
    if (!AtPath(fromFolder, from, fromPath) || !AtPath(toFolder, to, toPath)) return Fail(EXDEV);
    // Looked up before the rename because MemRename would replace a file there. Renaming to the
    // same name therefore fails here, while MemRename accepts it.
    if (Find(Normalise(toPath))) return Fail(EEXIST);
    return MemRename(fromPath.c_str(), toPath.c_str());
}

int MemUnlinkAt(int folder, const char* name) {
    std::string path;
    if (!AtPath(folder, name, path)) return Previous.UnlinkAt(folder, name);
    return MemUnlink(path.c_str());
}

void* MemOpenFolderAt(int folder) {
    Handle* h = Mine(folder);
    if (!h) return Previous.OpenFolderAt(folder);
    // Lists by the path the handle was opened with; "." leads to the top folder's empty key.
    return MemOpenFolder(h->Path.empty() ? "." : h->Path.c_str());
}

}  // namespace

namespace {

// No empty, "." or ".." part and no slash at the end: the path is its own key.
bool Plain(const std::string& path) {
    // Of the paths that are empty or end in a slash, just "" and "/" are keys already; "a/" is
    // not.
    if (path.empty() || path.back() == '/') return path.size() <= 1;
    for (size_t start = path[0] == '/' ? 1 : 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        size_t length = end - start;
        // Only the parts "." and ".." count: names such as ".x" or "..." begin with a dot and are
        // still plain.
        if (length == 0 || (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))))
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// Gives the one key under which a path is stored: "a/./b//c/" becomes "a/b/c" and "." becomes "".
// It works on the text alone and does not ask whether the folders exist.
std::string Normalise(const std::string& path) {
    // Most calls pass a path that is its own key, and for those the splitting below is saved.
    if (Plain(path)) return path;
    std::vector<std::string> parts;
    size_t start = 0;
    // Runs one past the last character, so that the end closes the last part as a slash would.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        // A ".." takes off the part before it. With none left to take off it is kept, so
        // "a/../../b" becomes "../b".
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else
            parts.push_back(part);
    }
    std::string key = !path.empty() && path[0] == '/' ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) key += (i == 0 ? "" : "/") + parts[i];
    return key;
}

// Normalises the path itself, so callers may pass it in any form. Null means that nothing has that
// name.
std::shared_ptr<Node> Find(const std::string& path) {
    auto it = Files.Nodes.find(Normalise(path));
    return it == Files.Nodes.end() ? nullptr : it->second;
}

// Starts over with no files and no handles. The top folder is made last, because NewNode takes its
// owner and group from the lines above. There is no "/" yet: MakeFolder or PutFile with an
// absolute path adds it.
void Reset() {
    Files = Memory{};
    Files.Owner = uint32_t(geteuid());
    Files.Group = uint32_t(getegid());
    Name("", NewNode(true, 0755));
}

// Frees everything, the top folder too, so Reset has to come before the next use.
void Release() { Files = Memory{}; }

void MakeFolder(const std::string& path) {
    std::string key = Normalise(path);
    // Also ends the recursion, which climbs to the nearest folder that exists and makes the
    // missing ones from there down.
    if (Find(key)) return;
    std::string parent = ParentOf(key);
    // "/" is its own parent, and without this test making it would recurse without end.
    if (parent != key) MakeFolder(parent);
    Name(key, NewNode(true, 0755));
}

// Makes the folders on the way as needed. It enters a new node even where a file of that name
// exists, so handles open on the older one keep its bytes.
void PutFile(const std::string& path, const std::string& bytes) {
    std::string key = Normalise(path);
    MakeFolder(ParentOf(key));
    auto node = NewNode(false, 0644);
    node->Bytes = bytes;
    Name(key, node);
}

bool Exists(const std::string& path) { return Find(path) != nullptr; }

std::string GetFile(const std::string& path) {
    auto node = Find(path);
    // Missing files and folders give an empty string, just as an empty file does; Exists tells
    // them apart.
    return node && !node->Folder ? node->Bytes : std::string();
}

// Goes through the whole map and keeps the direct children, files and folders alike, in the order
// of their keys. A folder that does not exist gives an empty list.
std::vector<std::string> Names(const std::string& folder) {
    std::string key = Normalise(folder);
    std::vector<std::string> names;
    for (const auto& [at, node] : Files.Nodes)
        if (IsChild(key, at)) names.push_back(LastPart(at));
    return names;
}

void Install() {
    // A second run would save the memory's own table as Previous, and calls passed on would then
    // come back to themselves without end.
    if (Installed) return;
    Installed = true;
    // Folders met on the way to names are the host's handles until now.
    DosCloseWalkedFolders();
    // Saved after the folders are closed and before the first entry changes, so Restore brings
    // back exactly the table found here, with any changes a test had made to it.
    Previous = DosHost;
    DosHostCalls& t = DosHost;
    t.Open = MemOpen;
    t.Read = MemRead;
    t.Write = MemWrite;
    t.Close = MemClose;
    t.Fsync = MemFsync;
    t.Rename = MemRename;
    t.Unlink = MemUnlink;
    t.Seek = MemSeek;
    t.Truncate = MemTruncate;
    t.StatPath = MemStatPath;
    t.StatLink = MemStatLink;
    t.StatHandle = MemStatHandle;
    t.OpenFolder = MemOpenFolder;
    t.ReadFolder = MemReadFolder;
    t.CloseFolder = MemCloseFolder;
    t.ChangeOwner = MemChangeOwner;
    t.ChangeMode = MemChangeMode;
    t.SetBlocking = MemSetBlocking;
    t.Poll = MemPoll;
    t.IsTerminal = MemIsTerminal;
    t.Flock = MemFlock;
    t.WholeFileLock = MemWholeFileLock;
    t.RealPath = MemRealPath;
    t.WriteBack = MemWriteBack;
    t.Advise = MemAdvise;
    t.KernelCopy = MemKernelCopy;
    t.WriteAt = MemWriteAt;
    t.Reserve = MemReserve;
    t.OpenAt = MemOpenAt;
    t.StatAt = MemStatAt;
    t.RenameAt = MemRenameAt;
    t.UnlinkAt = MemUnlinkAt;
    t.OpenFolderAt = MemOpenFolderAt;
    // No leases, write reports or exchanges in memory: the run falls back
    // to its own checks and a rename.
    t.SetLease = [](int, int) { errno = EINVAL; return -1; };
    t.GetLease = [](int) { errno = EINVAL; return -1; };
    t.WatchAdd = [](int, const char*, uint32_t) { errno = ENOENT; return -1; };
    t.Exchange = [](int, const char*, int, const char*) { errno = EINVAL; return -1; };
    t.RenameNoReplace = MemRenameNoReplace;
    // EPERM is what Linux reports for a file system without hard links.
    t.LinkAt = [](int, const char*, int, const char*) { errno = EPERM; return -1; };
    t.FileSystemType = [](int, uint64_t*) { errno = ENOSYS; return -1; };
    // Nobody else writes the files in memory: no pause is needed.
    t.SleepMs = [](uint32_t) { return 0; };
    // GetEnv, EffectiveUser, the signals, the clock and the process list
    // are no files: the previous table's stay.
}

void Restore() {
    if (!Installed) return;
    // Must run while the memory's table is still in force: after the switch, these handle numbers
    // would be closed on the host. The files themselves stay until Reset or Release.
    DosCloseWalkedFolders();  // handles of the memory's
    DosHost = Previous;
    Installed = false;
}

}  // namespace memhost
