// Lines that tell the operator what to do: the folder a program looked in,
// and whether the screen shows a line told.
#include "platform/dos/dos_hints.h"

#include <sstream>

#include "platform/charset/ascii.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/host/host.h"
#include "platform/host/host_flags.h"
#include "platform/terminal/mirror.h"

namespace {

// The name of a user or group in a file of the passwd form
// ("name:x:id:..."), or "" where it has none there.
std::string IdName(const std::string& file, uint32_t id) {
    std::istringstream lines(DosSmallFile(file));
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

std::string DosSmallFile(const std::string& path) {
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
