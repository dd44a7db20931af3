// Records the host calls that make a replacement durable (writes, syncs,
// closes, renames), each handle named by the last part of the path or name
// it was opened with ("folder MSGS" for a folder), so that a test can check their
// order.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace hostlog {

inline std::vector<std::string> Calls;
inline std::map<int, std::string> Names;

inline std::string LastPart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string NameOf(int handle) {
    auto it = Names.find(handle);
    return it == Names.end() ? "#" + std::to_string(handle) : it->second;
}

// From now on DosHost records; everything else is the host's own.
inline void Start() {
    Calls.clear();
    Names.clear();
    DosHost = DosHostDefault;
    DosHost.Open = [](const char* path, int flags, unsigned mode) {
        int fd = DosHostDefault.Open(path, flags, mode);
        if (fd >= 0) Names[fd] = (flags & O_DIRECTORY) ? "folder " + std::string(path) : LastPart(path);
        return fd;
    };
    DosHost.OpenAt = [](int folder, const char* name, int flags, unsigned mode) {
        int fd = DosHostDefault.OpenAt(folder, name, flags, mode);
        if (fd >= 0) Names[fd] = (flags & O_DIRECTORY) ? "folder " + std::string(name) : LastPart(name);
        return fd;
    };
    DosHost.Write = [](int h, const void* b, size_t n) -> int64_t {
        Calls.push_back("write " + NameOf(h));
        return DosHostDefault.Write(h, b, n);
    };
    // The kernel's copy into a file and a write at a place count as writes.
    DosHost.KernelCopy = [](int to, int from, int64_t* at, size_t n) -> int64_t {
        Calls.push_back("write " + NameOf(to));
        return DosHostDefault.KernelCopy(to, from, at, n);
    };
    DosHost.WriteAt = [](int h, const void* b, size_t n, int64_t at) -> int64_t {
        Calls.push_back("write " + NameOf(h));
        return DosHostDefault.WriteAt(h, b, n, at);
    };
    DosHost.Fsync = [](int h) {
        Calls.push_back("fsync " + NameOf(h));
        return DosHostDefault.Fsync(h);
    };
    DosHost.Close = [](int h) {
        Calls.push_back("close " + NameOf(h));
        Names.erase(h);
        return DosHostDefault.Close(h);
    };
    DosHost.Rename = [](const char* from, const char* to) {
        Calls.push_back("rename " + LastPart(from) + " " + LastPart(to));
        return DosHostDefault.Rename(from, to);
    };
    // An exchange of the two names puts the work file in place just as a rename does.
    DosHost.Exchange = [](int fromFolder, const char* from, int toFolder, const char* to) {
        Calls.push_back("rename " + LastPart(from) + " " + LastPart(to));
        return DosHostDefault.Exchange(fromFolder, from, toFolder, to);
    };
    DosHost.RenameAt = [](int fromFolder, const char* from, int toFolder, const char* to) {
        Calls.push_back("rename " + LastPart(from) + " " + LastPart(to));
        return DosHostDefault.RenameAt(fromFolder, from, toFolder, to);
    };
}

// `work` took the place of `target` durably: its last write, then its sync,
// then its close, then the rename (or exchange), then the sync of `folder`, in that order.
inline ::testing::AssertionResult ReplacedDurably(const std::string& work, const std::string& target,
                                                  const std::string& folder) {
    auto find = [](const std::string& call, size_t from, size_t to) {
        for (size_t i = from; i < to && i < Calls.size(); ++i)
            if (Calls[i] == call) return i;
        return std::string::npos;
    };
    std::string all;
    for (const auto& c : Calls) all += "\n  " + c;
    size_t rename = find("rename " + work + " " + target, 0, Calls.size());
    if (rename == std::string::npos) return ::testing::AssertionFailure() << "no rename of " << work << ":" << all;
    size_t lastWrite = std::string::npos;
    for (size_t i = 0; i < rename; ++i)
        if (Calls[i] == "write " + work) lastWrite = i;
    if (lastWrite == std::string::npos) return ::testing::AssertionFailure() << "nothing written to " << work << all;
    size_t sync = find("fsync " + work, lastWrite, rename);
    if (sync == std::string::npos)
        return ::testing::AssertionFailure() << work << " not synced after its last write, before the rename:" << all;
    if (find("close " + work, sync, rename) == std::string::npos)
        return ::testing::AssertionFailure() << work << " not closed after its sync, before the rename:" << all;
    if (find("fsync folder " + folder, rename, Calls.size()) == std::string::npos)
        return ::testing::AssertionFailure() << "folder " << folder << " not synced after the rename:" << all;
    return ::testing::AssertionSuccess();
}

}  // namespace hostlog
