// Lines that tell the operator what to do: the folder a program looked in,
// and whether the screen shows a line told.
#include "platform/dos/dos_hints.h"


#include "platform/dos/dos_errors.h"
#include "platform/host/host.h"
#include "platform/terminal/mirror.h"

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

