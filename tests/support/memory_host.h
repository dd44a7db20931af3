// Files in memory behind the host-call table, for tests and fuzz targets
// that run the file services many times a second: paths map to bytes and
// folders, handles have their own positions, and a file that loses its name
// stays readable through the handles open on it, as on the host.
//
// Paths are taken as the host's, relative ones from the memory's own top
// folder ("" or "."); there are no links, so a link is never found. Calls on
// handles the memory did not hand out (standard input and output, say) go to
// the table that was installed before. Memory handles start at
// memhost::FirstHandle, above any descriptor the host hands out, so a host
// call that is given one by mistake fails with EBADF rather than touching a
// real file. Calls of the table without a memory form (the environment, the
// user, signals, and any call added after this was written) stay those of
// the previous table; a call that needs a memory form is given one in
// memhost::Install.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace memhost {

constexpr int FirstHandle = 1 << 20;

struct Node {
    bool Folder = false;
    std::string Bytes;
    uint32_t Mode = 0644;  // permission bits
    uint32_t Owner = 0, Group = 0;
    uint64_t Number = 0;   // the inode number
    uint32_t Links = 0;    // names it has
    // Written (or, for a folder, an entry renamed) since the last fsync.
    bool Dirty = false;
};

struct Handle {
    std::shared_ptr<Node> File;
    std::string Path;  // as opened, normalised
    int64_t Position = 0;
    bool Reading = false, Writing = false, Appending = false;
};

struct Listing {
    std::vector<std::string> Names;
    size_t Next = 0;
};

struct Memory {
    std::map<std::string, std::shared_ptr<Node>> Nodes;  // normalised path -> node; "" is the top folder
    std::map<int, Handle> Handles;
    int NextHandle = FirstHandle;
    uint64_t NextNumber = 1;
    uint32_t Owner = 0, Group = 0;  // of what is made new
    // Renames that put a file whose data had not been synced in the place
    // of another: a crash could leave that name with a part file.
    uint32_t UnsyncedReplaces = 0;
};

extern Memory Files;

// Empties the memory: only the top folder stays, owned by the effective user.
void Reset();
// Frees everything, the top folder too: a fuzz input leaves nothing behind.
void Release();
// Puts the memory's calls in DosHost, keeping the table that was there for
// the calls it does not serve; Restore puts that table back.
void Install();
void Restore();

// Direct access that bypasses the code under test. Paths as above.
std::string Normalise(const std::string& path);
void MakeFolder(const std::string& path);
void PutFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::string GetFile(const std::string& path);  // empty when missing
std::shared_ptr<Node> Find(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> Names(const std::string& folder);

}  // namespace memhost
