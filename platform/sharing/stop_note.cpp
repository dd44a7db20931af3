// The stop note's step runs in a fatal signal's handler: fixed storage,
// prepared before, and only calls that are safe there.
#include "platform/sharing/stop_note.h"

#include <climits>
#include <csignal>
#include <cstring>

#include "platform/cleanup/cleanup.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/host/failure_cleanup.h"
#include "platform/host/host.h"

namespace {

constexpr size_t LineMax = 256;  // with its line end
constexpr int Files = 16;

struct NoteLine {
    char Text[LineMax + 2];
    size_t Length = 0;
};

struct StopFile {
    uint64_t Device = 0, Inode = 0;
    NoteLine Line;
};

char WatchedLeaf[PATH_MAX + 1];
int WatchedFolder = -100;  // AT_FDCWD
NoteLine Otherwise;
StopFile Known[Files];
int KnownCount = 0, NextSlot = 0;
bool Watched = false;
volatile sig_atomic_t Watching = 0;

void Prepare(NoteLine& note, std::string_view line) {
    std::string text = DosHost.IsTerminal(2) == 1 ? "\r\n" : "";
    text += ShownName(line.substr(0, LineMax - 1));
    text += '\n';
    std::memcpy(note.Text, text.data(), text.size());
    note.Length = text.size();
}

void StopNoteStep() {
    if (!Watching) return;
    Watching = 0;
    // The incomplete file goes first, so that the line tells the disk as it is left.
    DosFailureCleanup();
    const NoteLine* note = &Otherwise;
    FileIdentity now;
    if (DosHost.StatAt(WatchedFolder, WatchedLeaf, &now, false) == 0)
        for (int i = 0; i < KnownCount; ++i)
            if (Known[i].Device == now.Device && Known[i].Inode == now.Inode) note = &Known[i].Line;
    int64_t ignored = DosHost.Write(2, note->Text, note->Length);
    (void)ignored;
}

}  // namespace

void DosStopNoteWatch(std::string_view dosName, std::string_view otherwise) {
    HostName name;
    bool exists = false;
    if (DosResolveAt(dosName, name, exists) != DosOk || name.Leaf.size() > PATH_MAX) return;
    Watching = 0;
    std::memcpy(WatchedLeaf, name.Leaf.c_str(), name.Leaf.size() + 1);
    WatchedFolder = name.Folder;
    Prepare(Otherwise, otherwise);
    KnownCount = 0;
    NextSlot = 0;
    Watched = CleanupAtFatalSignal(StopNoteStep);
    Watching = Watched ? 1 : 0;
}

void DosStopNoteFile(int handle, std::string_view line) {
    FileIdentity identity;
    if (DosHost.StatHandle(handle, &identity) != 0) return;
    Watching = 0;
    StopFile& slot = Known[NextSlot];
    slot.Device = identity.Device;
    slot.Inode = identity.Inode;
    Prepare(slot.Line, line);
    NextSlot = (NextSlot + 1) % Files;
    if (KnownCount < Files) ++KnownCount;
    Watching = Watched ? 1 : 0;
}
