// Names on the host: DOS names resolved to host paths, the folders a
// program holds open, and the link rule.
#include "platform/dos/dos_names.h"

#include <cerrno>
#include <vector>

#include "platform/charset/ascii.h"
#include "platform/dos/dos_errors.h"
#include "platform/host/host_flags.h"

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

// Whether `path` (empty: the current folder) is a folder, through links.
// A missing name is none; any other failure is its DOS code.
uint16_t CheckFolder(const std::string& path, bool& folder) {
    FileIdentity st {};
    folder = false;
    if (DosHost.StatPath(path.empty() ? "." : path.c_str(), &st) == 0) {
        folder = st.IsFolder;
        return DosOk;
    }
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return DosOk;
    return DosErrorFromErrno(errno, false);
}

// A folder on the way to a name that is a symbolic link is followed by the
// link rule, as a link at the name itself is.
uint16_t CheckLinkOnTheWay(const std::string& path) {
    FileIdentity link {}, target {};
    if (DosHost.StatLink(path.c_str(), &link) != 0) return DosErrorFromErrno(errno, false);
    if (!link.IsLink) return DosOk;
    if (DosHost.StatPath(path.c_str(), &target) != 0) return DosErrorFromErrno(errno, false);
    if (DosLinkMayBeFollowed(uint32_t(link.Owner), uint32_t(target.Owner))) return DosOk;
    return DosRefuse("the folder " + path + " is a symbolic link of user " + std::to_string(link.Owner) +
                     " to a folder of user " + std::to_string(target.Owner) + ", which is not followed", true);
}

// The folder a DOS name starts from: the host folder of its drive
// (VEXLOR_DRIVE_X), the root for a name spelt from it, else the current
// one (empty). What it takes is cut from `rest`.
uint16_t TakeStartOfName(std::string_view& rest, std::string& base) {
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

    return DosOk;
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

    uint16_t code = TakeStartOfName(rest, base);
    if (code != DosOk) return code;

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
        code = CheckFolder(base, exists);
        if (code != DosOk) return code;
        return exists ? DosOk : DosPathNotFound;
    }

    std::string path = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::string_view part = parts[i];
        std::string found;
        bool matched = false;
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

// ---------------------------------------------------------------------------
// Held folders

namespace {
std::vector<HeldFolder> HeldFolders;
}  // namespace

std::vector<HeldFolder>& DosHeldFolders() { return HeldFolders; }

std::string_view DosHeldKey(std::string_view dosFolder) {
    while (!dosFolder.empty() && (dosFolder.back() == '\\' || dosFolder.back() == '/')) dosFolder.remove_suffix(1);
    return dosFolder;
}

int DosHeldFolder(std::string_view dosFolder, std::string* hostPath) {
    std::string_view key = DosHeldKey(dosFolder);
    // A name spelt from the root ("/x" or "\x") has no held folder "".
    if (key.empty() && !dosFolder.empty()) return -1;
    for (const HeldFolder& h : HeldFolders)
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

uint16_t DosLinkTarget(std::string_view dosName, std::string& target, bool& isLink, bool& sameOwner) {
    isLink = false;
    sameOwner = true;
    HostName name;
    FileIdentity link {};
    uint16_t code = DosLookAtName(dosName, name, link);
    if (code != DosOk) return code;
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
    if (DosHost.StatLink(resolved.c_str(), &file) != 0) return DosErrorFromErrno(errno, false);
    sameOwner = DosLinkMayBeFollowed(link.Owner, file.Owner);
    target = resolved;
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
