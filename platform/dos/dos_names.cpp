// Names on the host: DOS names resolved to host paths, the folders a
// program holds open, and the link rule.
#include "platform/dos/dos_names.h"

#include <cerrno>
#include <vector>

#include "platform/charset/ascii.h"
#include "platform/dos/dos_errors.h"
#include "platform/host/host_flags.h"

namespace {

// What the unit keeps across calls. WalkedFolders: folders opened on the way
// to a name that no lock holds, one handle per folder, kept until the held
// folders go (DosReleaseFolderLocks): a name resolved in one refers to it by
// its handle. HeldFolders: the folders the run's locks hold (DosHeldFolders).
struct NamesState {
    std::vector<HeldFolder> WalkedFolders;
    std::vector<HeldFolder> HeldFolders;
};
NamesState Names;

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

// Reads the open listing `d` to its end and closes it: the first entry, in
// byte order, that differs from `name` only in case.
uint16_t MatchInListing(void* d, std::string_view name, std::string& found, bool& matched) {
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

// Finds `name` in the folder `dir` (empty: the current one). The exact
// spelling wins; otherwise the first entry, in byte order, that differs only
// in case, so that the choice never depends on the order of the folder.
// A folder that may be searched but not listed matches the spelling only.
uint16_t MatchComponent(const std::string& dir, std::string_view name, std::string& found, bool& matched) {
    matched = false;
    FileIdentity st {};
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
    return MatchInListing(d, name, found, matched);
}

int KeepWalked(int fd) {
    FileIdentity identity {};
    if (DosHost.StatHandle(fd, &identity) != 0) {
        int error = errno;
        DosHost.Close(fd);
        errno = error;
        return -1;
    }
    for (const HeldFolder& w : Names.WalkedFolders)
        if (SameFile(w.Identity, identity)) {
            DosHost.Close(fd);
            return w.Handle;
        }
    Names.WalkedFolders.push_back({identity, fd, "", ""});
    return fd;
}

// A folder reached so far: an open folder (AT_FDCWD: the current one, or the
// root with Prefix "/"), and its host path for messages ("" for the current
// folder).
struct Walk {
    int Folder = AT_FDCWD;
    std::string Prefix;
    std::string HostPath;
};

uint16_t MissingFolder(int error) {
    if (error == ENOENT || error == ENOTDIR) return DosPathNotFound;
    return DosErrorFromErrno(error, false);
}

std::string LinkText(uint32_t linkOwner, uint32_t targetOwner, const char* what) {
    return "a symbolic link of user " + std::to_string(linkOwner) + " to " + what + " of user " +
           std::to_string(targetOwner) + ", which is not followed";
}

// One step of a walk: the folder `name` inside `w`, opened relative to it
// and never by a path that could be changed meanwhile. A symbolic link is
// followed only by the link rule, checked on the folder the open found; any
// other step does not follow a link (one put in its place since the look
// fails the open).
uint16_t OpenStep(Walk& w, const std::string& name) {
    std::string at = w.Prefix + name;
    std::string shown = JoinPath(w.HostPath, name);
    FileIdentity st {};
    if (DosHost.StatAt(w.Folder, at.c_str(), &st, false) != 0) return MissingFolder(errno);
    if (!st.IsLink && !st.IsFolder) return DosPathNotFound;
    if (st.IsLink && !DosMayUseNamed(st))
        return DosRefuse("the folder " + shown + " is a symbolic link with " + std::to_string(st.Links) +
                             " names (hard links), which is not followed", true);
    int flags = O_RDONLY | O_DIRECTORY | O_NOCTTY | O_NONBLOCK | (st.IsLink ? 0 : O_NOFOLLOW);
    int fd = DosHost.OpenAt(w.Folder, at.c_str(), flags, 0);
    // A folder that may be searched but not listed is still a way.
    if (fd < 0 && errno == EACCES) fd = DosHost.OpenAt(w.Folder, at.c_str(), O_PATH | (flags & ~O_RDONLY), 0);
    if (fd < 0) {
        if (errno == ELOOP && !st.IsLink)
            return DosRefuse("the folder " + shown + " was replaced by a symbolic link as it was opened", true);
        return MissingFolder(errno);
    }
    if (st.IsLink) {
        FileIdentity target {};
        if (DosHost.StatHandle(fd, &target) != 0 || !DosLinkMayBeFollowed(st.Owner, target.Owner)) {
            uint32_t owner = target.Owner;
            DosHost.Close(fd);
            return DosRefuse("the folder " + shown + " is " + LinkText(st.Owner, owner, "a folder"), true);
        }
    }
    fd = KeepWalked(fd);
    if (fd < 0) return DosErrorFromErrno(errno, false);
    w.Folder = fd;
    w.Prefix.clear();
    w.HostPath = shown;
    return DosOk;
}

// Finds `name` in the folder reached: MatchInFolder in an open folder,
// MatchComponent in the current folder or the root.
uint16_t MatchInWalk(const Walk& w, std::string_view name, std::string& found, bool& matched);

// A host path's leaf, as it stands.
uint16_t MatchExactly(const Walk& w, const std::string& leaf, bool& exists) {
    FileIdentity st {};
    std::string at = w.Prefix + leaf;
    exists = DosHost.StatAt(w.Folder, at.c_str(), &st, false) == 0;
    if (!exists && errno != ENOENT) return DosErrorFromErrno(errno, false);
    return DosOk;
}

// The parts of a name between its separators.
std::vector<std::string_view> PartsOf(std::string_view rest, bool dos) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '/' || (dos && rest[i] == '\\')) {
            if (i > start) parts.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Walks the folders of `parts` from `w`, one step at a time; a DOS name's
// parts match without regard to case, a host path's as they stand.
uint16_t WalkParts(Walk& w, const std::vector<std::string_view>& parts, bool dos) {
    for (std::string_view part : parts) {
        if (part == ".") continue;
        std::string found(part);
        if (dos && part != "..") {
            bool matched = false;
            uint16_t code = MatchInWalk(w, part, found, matched);
            if (code != DosOk) return code;
            if (!matched) return DosPathNotFound;
        }
        uint16_t code = OpenStep(w, found);
        if (code != DosOk) return code;
    }
    return DosOk;
}

// A host path (the drive variable's folder, where a link leads): absolute
// from the root, else from the current folder; `\` is a character of a name.
uint16_t WalkHostPath(std::string_view path, Walk& w) {
    w = Walk{};
    if (!path.empty() && path.front() == '/') {
        w.Prefix = "/";
        w.HostPath = "/";
    }
    return WalkParts(w, PartsOf(path, false), false);
}

// A DOS folder (the folder part of a name, or a whole folder's name): from
// the host folder of its drive (VEXLOR_DRIVE_X, itself walked under the link
// rule), the root for a name spelt from it, else the current folder.
uint16_t WalkDosFolder(std::string_view name, Walk& w) {
    w = Walk{};
    std::string_view rest = name;
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        std::string variable = std::string("VEXLOR_DRIVE_") + AsciiUpper(rest[0]);
        const char* root = DosHost.GetEnv(variable.c_str());
        if (!root || !*root) return DosFileNotFound;
        uint16_t code = WalkHostPath(root, w);
        // The drive's own folder missing is a missing path, as DOS says it.
        if (code != DosOk) return code;
        if (w.HostPath.empty()) w.HostPath = root;
        rest.remove_prefix(2);
    } else if (!rest.empty() && IsSeparator(rest.front())) {
        w.Prefix = "/";
        w.HostPath = "/";
    }
    return WalkParts(w, PartsOf(rest, true), true);
}

// A name that DosHostPathName made: the host path it carries.
bool IsHostPathName(std::string_view name) { return name.size() > 2 && name.starts_with("//"); }

// Where a name's folder part ends (after its separator), 0 for none.
size_t FolderCut(std::string_view name) {
    size_t cut = IsHostPathName(name) ? name.rfind('/') : name.find_last_of("\\/:");
    return cut == std::string_view::npos ? 0 : cut + 1;
}

// Where a resolved name lives: the folder reached and the leaf in it,
// matched as DOS does (or as it stands, in a host path).
uint16_t ResolveInWalk(std::string_view dosName, Walk& w, std::string& leaf, bool& exists) {
    exists = false;
    size_t cut = FolderCut(dosName);
    std::string_view folder = dosName.substr(0, cut), rest = dosName.substr(cut);
    bool host = IsHostPathName(dosName);
    // A name with no leaf ("C:", "MSGS\..") is the folder itself.
    if (rest.empty() || rest == "." || rest == "..") {
        uint16_t code = host ? WalkHostPath(dosName.substr(1), w) : WalkDosFolder(dosName, w);
        if (code != DosOk) return code;
        leaf = w.Prefix.empty() ? "." : "/";
        exists = true;
        return DosOk;
    }
    uint16_t code = host ? WalkHostPath(folder.substr(1), w) : WalkDosFolder(folder, w);
    if (code != DosOk) return code;
    leaf = std::string(rest);
    return host ? MatchExactly(w, leaf, exists) : MatchInWalk(w, rest, leaf, exists);
}

}  // namespace

std::string DosHostPathName(std::string_view hostPath) { return "/" + std::string(hostPath); }

std::string DosFolderOfName(std::string_view name) { return std::string(name.substr(0, FolderCut(name))); }

uint16_t DosResolveName(std::string_view dosName, std::string& hostPath, bool& exists) {
    exists = false;
    hostPath.clear();
    // A name that holds a NUL byte would name a shorter one to the host,
    // another file than the one asked for (perhaps the one being read).
    if (dosName.find('\0') != std::string_view::npos) return DosPathNotFound;
    if (dosName.empty()) return DosFileNotFound;
    Walk w;
    std::string leaf;
    uint16_t code = ResolveInWalk(dosName, w, leaf, exists);
    if (code != DosOk) return code;
    if (leaf == "." || leaf == "/") {
        hostPath = w.HostPath.empty() ? leaf : w.HostPath;
        return DosOk;
    }
    hostPath = JoinPath(w.HostPath, leaf);
    return DosOk;
}

uint16_t DosFolderOfTheBoard(std::string_view dosFolder, std::string_view what) {
    int handle = -1;
    std::string host;
    // A folder that is not there is told by what is opened in it.
    if (DosOpenFolder(dosFolder, handle, host) != DosOk) return DosOk;
    FileIdentity named {}, board {};
    bool looked = DosHost.StatHandle(handle, &named) == 0 && DosHost.StatPath(".", &board) == 0;
    DosHost.Close(handle);
    if (!looked || named.Owner == board.Owner || named.Owner == DosHost.EffectiveUser()) return DosOk;
    return DosRefuse(std::string(what) + " " + host + " belongs to user " + std::to_string(named.Owner) +
                     ", not to the board folder's owner (user " + std::to_string(board.Owner) +
                     ") nor to this run's user");
}

void DosCloseWalkedFolders() {
    for (const HeldFolder& w : Names.WalkedFolders) DosHost.Close(w.Handle);
    Names.WalkedFolders.clear();
}

uint16_t DosOpenFolder(std::string_view dosFolder, int& handle, std::string& hostPath) {
    handle = -1;
    Walk w;
    std::string_view name = dosFolder.empty() ? std::string_view(".") : dosFolder;
    uint16_t code = IsHostPathName(name) ? WalkHostPath(name.substr(1), w) : WalkDosFolder(name, w);
    if (code != DosOk) return code;
    hostPath = w.HostPath.empty() ? std::string(w.Prefix.empty() ? "." : "/") : w.HostPath;
    // The handle the walk reached becomes the caller's.
    for (size_t i = 0; i < Names.WalkedFolders.size(); ++i)
        if (Names.WalkedFolders[i].Handle == w.Folder) {
            handle = w.Folder;
            Names.WalkedFolders.erase(Names.WalkedFolders.begin() + std::ptrdiff_t(i));
            return DosOk;
        }
    handle = DosHost.Open(w.Prefix.empty() ? "." : "/", O_RDONLY | O_DIRECTORY | O_NOCTTY, 0);
    if (handle < 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

std::string HostFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The calls on a name: in a held folder through its handle, else by path
// (through the path calls of the table, which tests may fail).
int DosOpenName(const HostName& n, int flags, unsigned mode) {
    return n.Folder == AT_FDCWD ? DosHost.Open(n.Leaf.c_str(), flags, mode)
                                : DosHost.OpenAt(n.Folder, n.Leaf.c_str(), flags, mode);
}

int DosStatName(const HostName& n, FileIdentity* info, bool follow) {
    if (n.Folder != AT_FDCWD) return DosHost.StatAt(n.Folder, n.Leaf.c_str(), info, follow);
    return follow ? DosHost.StatPath(n.Leaf.c_str(), info) : DosHost.StatLink(n.Leaf.c_str(), info);
}

int DosUnlinkName(const HostName& n) {
    return n.Folder == AT_FDCWD ? DosHost.Unlink(n.Leaf.c_str()) : DosHost.UnlinkAt(n.Folder, n.Leaf.c_str());
}

int DosRenameName(const HostName& from, const HostName& to) {
    if (from.Folder == AT_FDCWD && to.Folder == AT_FDCWD) return DosHost.Rename(from.Leaf.c_str(), to.Leaf.c_str());
    return DosHost.RenameAt(from.Folder, from.Leaf.c_str(), to.Folder, to.Leaf.c_str());
}

// The folder a name lives in.
int DosStatFolderOf(const HostName& n, FileIdentity* folder) {
    if (n.Folder != AT_FDCWD) return DosHost.StatHandle(n.Folder, folder);
    return DosHost.StatPath(HostFolderOf(n.Leaf).c_str(), folder);
}

namespace {

// MatchComponent inside an open folder.
uint16_t MatchInFolder(int folder, std::string_view name, std::string& found, bool& matched) {
    matched = false;
    FileIdentity st {};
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
    return MatchInListing(d, name, found, matched);
}

}  // namespace

bool DosLinkMayBeFollowed(uint32_t linkOwner, uint32_t targetOwner) {
    // Root's own links are the system's; anyone could follow them anyway.
    return linkOwner == targetOwner || linkOwner == DosHost.EffectiveUser() || linkOwner == 0;
}

bool DosMayUseNamed(const FileIdentity& file) { return file.Links <= 1 || file.Owner == DosHost.EffectiveUser(); }

namespace {

uint16_t MatchInWalk(const Walk& w, std::string_view name, std::string& found, bool& matched) {
    if (w.Folder != AT_FDCWD) return MatchInFolder(w.Folder, name, found, matched);
    return MatchComponent(w.Prefix, name, found, matched);
}

}  // namespace

uint16_t DosResolveAt(std::string_view dosName, HostName& name, bool& exists) {
    name = HostName{};
    exists = false;
    if (dosName.find('\0') != std::string_view::npos) return DosPathNotFound;
    if (dosName.empty()) return DosFileNotFound;
    size_t cut = FolderCut(dosName);
    std::string_view folder = dosName.substr(0, cut), leaf = dosName.substr(cut);
    int held = leaf.empty() || leaf == "." || leaf == ".." ? -1 : DosHeldFolder(folder);
    if (held >= 0) {
        Walk w;
        w.Folder = held;
        std::string found(leaf);
        bool matched = false;
        uint16_t code = IsHostPathName(dosName) ? MatchExactly(w, found, matched) : MatchInWalk(w, leaf, found, matched);
        if (code != DosOk) return code;
        name.Folder = held;
        name.Leaf = found;
        exists = matched;
        return DosOk;
    }
    // Every folder on the way is opened in the one before it.
    Walk w;
    std::string found;
    uint16_t code = ResolveInWalk(dosName, w, found, exists);
    if (code != DosOk) return code;
    name.Folder = w.Folder;
    name.Leaf = found == "/" ? found : w.Prefix + found;
    return DosOk;
}

// ---------------------------------------------------------------------------
// Held folders

std::vector<HeldFolder>& DosHeldFolders() { return Names.HeldFolders; }

std::string_view DosHeldKey(std::string_view dosFolder) {
    while (!dosFolder.empty() && (dosFolder.back() == '\\' || dosFolder.back() == '/')) dosFolder.remove_suffix(1);
    return dosFolder;
}

int DosHeldFolder(std::string_view dosFolder, std::string* hostPath) {
    std::string_view key = DosHeldKey(dosFolder);
    // A name spelt from the root ("/x" or "\x") has no held folder "".
    if (key.empty() && !dosFolder.empty()) return -1;
    for (const HeldFolder& h : Names.HeldFolders)
        if (h.DosFolder == key) {
            if (hostPath) *hostPath = h.HostPath;
            return h.Handle;
        }
    return -1;
}

// ---------------------------------------------------------------------------
// Identities

bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a.Device == b.Device && a.Inode == b.Inode; }

bool SameFileUnchanged(const FileIdentity& a, const FileIdentity& b) {
    return SameFile(a, b) && a.Size == b.Size && a.ModifiedNs == b.ModifiedNs;
}


uint16_t DosNameIdentity(std::string_view dosName, FileIdentity& identity, bool& exists) {
    HostName name;
    uint16_t code = DosResolveAt(dosName, name, exists);
    if (code != DosOk || !exists) return code;
    FileIdentity st {};
    if (DosStatName(name, &st, false) == 0) {
        identity = st;
        return DosOk;
    }
    exists = false;
    if (errno == ENOENT) return DosOk;
    return DosErrorFromErrno(errno, false);
}

uint16_t DosLookAtName(std::string_view dosName, HostName& name, FileIdentity& info) {
    DosClearRefusal();
    bool exists = false;
    uint16_t code = DosResolveAt(dosName, name, exists);
    if (code != DosOk) return code;
    if (!exists) return DosFileNotFound;
    if (DosStatName(name, &info, false) != 0) return DosErrorFromErrno(errno, false);
    return DosOk;
}

namespace {

// A link of the owner of the folder that holds its file, to a file with one
// name that is the running user's or the folder's group's: the file a run
// by a member of the board's group left in the board's folder, which only
// root could have given back to the board's user.
bool LeftByAMember(const FileIdentity& link, const FileIdentity& file, const std::string& resolved) {
    FileIdentity folder {};
    if (file.Links > 1 || DosHost.StatPath(HostFolderOf(resolved).c_str(), &folder) != 0) return false;
    return folder.Owner == link.Owner && (file.Owner == DosHost.EffectiveUser() || file.Group == folder.Group);
}

}  // namespace

uint16_t DosLinkTarget(std::string_view dosName, std::string& target, bool& isLink, bool& sameOwner) {
    isLink = false;
    sameOwner = true;
    HostName name;
    FileIdentity link {};
    uint16_t code = DosLookAtName(dosName, name, link);
    if (code != DosOk) return code;
    target = std::string(dosName);
    if (!link.IsLink) return DosOk;
    isLink = true;
    // The link is read in the folder it was found in, through its handle.
    std::string at = name.Folder == AT_FDCWD ? name.Leaf : "/proc/self/fd/" + std::to_string(name.Folder) + "/" + name.Leaf;
    std::string resolved;
    if (DosHost.RealPath(at.c_str(), &resolved) != 0) return DosErrorFromErrno(errno, false);
    FileIdentity file;
    if (DosHost.StatLink(resolved.c_str(), &file) != 0) return DosErrorFromErrno(errno, false);
    sameOwner = DosMayUseNamed(link) &&
                (DosLinkMayBeFollowed(link.Owner, file.Owner) || LeftByAMember(link, file, resolved));
    // A host path from here on: a "\" in it is a character of a name.
    target = DosHostPathName(resolved);
    return DosOk;
}

std::vector<std::string> DosFolderEntries(const std::string& hostPath) {
    std::vector<std::string> names;
    void* folder = DosHost.OpenFolder(hostPath.c_str());
    if (!folder) return names;
    while (const char* name = DosHost.ReadFolder(folder))
        if (std::string_view(name) != "." && std::string_view(name) != "..") names.emplace_back(name);
    DosHost.CloseFolder(folder);
    return names;
}
