// Lines that tell the operator what to do: the folder a program looked in
// and the process that holds the board's lock.
#include "platform/dos/dos_hints.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/charset/ascii.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/host/host.h"
#include "platform/host/host_flags.h"
#include "platform/terminal/mirror.h"

namespace {

// A file of /proc, whole (they are small but for the list of locks).
std::string ProcFile(const std::string& path) {
    std::string text;
    int fd = DosHost.Open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) return text;
    char chunk[4096];
    for (;;) {
        int64_t n = DosHost.Read(fd, chunk, sizeof chunk);
        if (n <= 0 || text.size() > (4u << 20)) break;
        text.append(chunk, size_t(n));
    }
    DosHost.Close(fd);
    return text;
}

std::string ProgramName(int32_t pid) {
    std::string name = ProcFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    return name;
}

// The kernel's list of locks: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF",
// the device's numbers in hexadecimal; a waiter's line has "->" after the number.
bool HolderFromLockList(const FileIdentity& folder, int32_t& pid) {
    std::istringstream lines(ProcFile("/proc/locks"));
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

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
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

// The name of a user or group in a file of the passwd form
// ("name:x:id:..."), or "" where it has none there.
std::string IdName(const std::string& file, uint32_t id) {
    std::istringstream lines(ProcFile(file));
    std::string line;
    while (std::getline(lines, line)) {
        size_t name = line.find(':');
        size_t idAt = name == std::string::npos ? name : line.find(':', name + 1);
        if (idAt == std::string::npos) continue;
        size_t idEnd = line.find(':', idAt + 1);
        if (line.substr(idAt + 1, idEnd - idAt - 1) == std::to_string(id)) return ShownName(line.substr(0, name));
    }
    return {};
}

std::string IdText(const char* kind, const std::string& file, uint32_t id) {
    std::string name = IdName(file, id);
    return std::string(kind) + " " + (name.empty() ? "" : name + ", ") + std::to_string(id);
}

}  // namespace

std::string DosDriveFolderText(std::string_view dosName) {
    std::string variable = DosDriveVariable(dosName);
    if (variable.empty()) return {};
    char drive = variable.back();
    const char* root = DosHost.GetEnv(variable.c_str());
    if (root == nullptr || *root == 0) return {};
    FileIdentity folder;
    bool there = DosHost.StatPath(root, &folder) == 0 && folder.IsFolder;
    return variable + " makes " + std::string(1, drive) + ": stand for " + ShownName(DosFullPath(root)) +
           (there ? "" : ", which does not exist");
}

std::string DosRightsText(std::string_view hostPath) {
    FileIdentity info;
    if (DosHost.StatPath(std::string(hostPath).c_str(), &info) != 0) return {};
    uint32_t user = DosHost.EffectiveUser();
    if (user == 0 || user == info.Owner) return {};
    return "run as its owner (" + IdText("user", "/etc/passwd", info.Owner) + ") or a member of its group (" +
           IdText("group", "/etc/group", info.Group) + ")";
}

std::string DosCurrentFolder() {
    std::string full;
    if (DosHost.RealPath(".", &full) == 0) return full;
    return ".";
}

std::string DosFullPath(std::string_view hostPath) {
    std::string full;
    if (DosHost.RealPath(std::string(hostPath).c_str(), &full) == 0) return full;
    if (!hostPath.empty() && hostPath[0] == '/') return std::string(hostPath);
    return DosCurrentFolder() + "/" + std::string(hostPath);
}

std::string DosWhatIsThere(std::string_view dosName, uint16_t error) {
    HostName name;
    bool exists = false;
    FileIdentity at;
    if (DosResolveAt(dosName, name, exists) != DosOk || !exists || DosStatName(name, &at, false) != 0) return "";
    std::string verb = "is ";
    if (at.IsLink) {
        if (DosStatName(name, &at, true) != 0) return "is a symbolic link that leads nowhere";
        verb = "leads to ";
    }
    if (at.IsFolder) return verb + "a folder, not a file";
    if (!at.IsRegular) return verb + "a device, FIFO or socket, not a file";
    std::string why = RunTimeErrorText(error);
    if (!DosRefusal().empty()) why += " (" + DosRefusal() + ")";
    return "cannot be read: " + why;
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
