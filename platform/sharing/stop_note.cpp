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
#include "platform/host/host_flags.h"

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

// The unit's state across calls: the name watched, the line for a file it
// does not know and the files it knows, read by the fatal-signal step.
struct StopNoteState {
    char WatchedLeaf[PATH_MAX + 1] = {};
    int WatchedFolder = AT_FDCWD;
    NoteLine Otherwise;
    StopFile Known[Files];
    int KnownCount = 0, NextSlot = 0;
    bool Watched = false;
    volatile sig_atomic_t Watching = 0;
};
StopNoteState N;

void Prepare(NoteLine& note, std::string_view line) {
    std::string text = DosHost.IsTerminal(2) == 1 ? "\r\n" : "";
    text += ShownName(line.substr(0, LineMax - 1));
    text += '\n';
    std::memcpy(note.Text, text.data(), text.size());
    note.Length = text.size();
}

void StopNoteStep() {
    if (!N.Watching) return;
    N.Watching = 0;
    // The incomplete file goes first, so that the line tells the disk as it is left.
    DosFailureCleanup();
    const NoteLine* note = &N.Otherwise;
    FileIdentity now;
    if (DosHost.StatAt(N.WatchedFolder, N.WatchedLeaf, &now, false) == 0)
        for (int i = 0; i < N.KnownCount; ++i)
            if (N.Known[i].Device == now.Device && N.Known[i].Inode == now.Inode) note = &N.Known[i].Line;
    int64_t ignored = DosHost.Write(2, note->Text, note->Length);
    (void)ignored;
}

}  // namespace

void DosStopNoteWatch(std::string_view dosName, std::string_view otherwise) {
    HostName name;
    bool exists = false;
    if (DosResolveAt(dosName, name, exists) != DosOk || name.Leaf.size() > PATH_MAX) return;
    N.Watching = 0;
    std::memcpy(N.WatchedLeaf, name.Leaf.c_str(), name.Leaf.size() + 1);
    N.WatchedFolder = name.Folder;
    Prepare(N.Otherwise, otherwise);
    N.KnownCount = 0;
    N.NextSlot = 0;
    N.Watched = CleanupAtFatalSignal(StopNoteStep);
    N.Watching = N.Watched ? 1 : 0;
}

void DosStopNoteFile(int handle, std::string_view line) {
    FileIdentity identity;
    if (DosHost.StatHandle(handle, &identity) != 0) return;
    N.Watching = 0;
    StopFile& slot = N.Known[N.NextSlot];
    slot.Device = identity.Device;
    slot.Inode = identity.Inode;
    Prepare(slot.Line, line);
    N.NextSlot = (N.NextSlot + 1) % Files;
    if (N.KnownCount < Files) ++N.KnownCount;
    N.Watching = N.Watched ? 1 : 0;
}
