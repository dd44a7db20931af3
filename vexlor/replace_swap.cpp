// The swap of the index's name and a pass's work file's; see replace_swap.h.
#include "vexlor/replace_swap.h"

#include "vexlor/vexlor.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_replace.h"
#include "platform/sharing/board_sharing.h"

namespace {

const FileIdentity& SeenIndex() { return Deletion.Replacement.SeenIndex; }

// The other pass's work name: free while this pass places its result.
std::string AsideName(const std::string& work) {
    return Deletion.WorkFolder + (work == Deletion.WorkFolder + AgeWorkName ? CountWorkName : AgeWorkName);
}

// A rename that never replaces; where the file system can do none, the run
// ends before anything moved, naming the file system. `putBack`, where the
// index's name is free: a failing call ends the run only once the index is
// back at its name from there (never over another file), so that a failed
// run leaves the index whole.
bool MoveNoReplace(const std::string& from, const std::string& to, const std::string& putBack = {}) {
    bool supported = true, existed = false;
    uint16_t code = DosRenameNoReplace(from, to, supported, existed);
    if (!supported)
        WriterInTheWay("the file system of " + Deletion.IndexTarget + ", " +
                       DosFileSystemText(Deletion.IndexFile.Handle) +
                       ", can neither exchange two names nor rename without replacing a file, so the index cannot "
                       "be replaced beside the board without a risk to its own renames");
    if (code != DosOk && !existed && !putBack.empty()) {
        bool again = true, taken = false;
        DosRenameNoReplace(putBack, Deletion.IndexTarget, again, taken);
    }
    if (!existed) DosCheck(code, from);
    return !existed;
}

[[noreturn]] void NamesLeftAt(const std::string& what, const std::string& board, const std::string& ours) {
    DosRemoveOnFailure({}, -1);
    WriterInTheWay("the board " + what + " while the run moved the names; its file is at " + board +
                   ", this run's at " + ours);
}

// Without an exchange the swap is made of renames that never replace a
// file: the work file steps aside to the other pass's work name, whatever
// stands at the index's name moves to the work file's name, and the work
// file takes the index's name only where none stands. Every file keeps a
// name throughout: a rename of the board's before the move is found at the
// work file's name and put back; one in the moment between the two renames
// (the only moment the index's name is free) keeps the index's name, and the
// run ends with 76, the index it moved kept. False when the board had put
// another index in place (the work file is then back at its own name).
bool SwapByRenames(const std::string& work, const RecordFile& result) {
    std::string aside = AsideName(work);
    uint16_t erased = DosErase(aside);  // an earlier run's leftover
    if (erased != DosFileNotFound) DosCheck(erased, aside);
    if (!MoveNoReplace(work, aside)) NamesLeftAt("made " + aside, aside, work);
    DosRemoveOnFailure(aside, result.Handle);
    uint16_t moved = DosRename(Deletion.IndexTarget, work);
    if (moved == DosFileNotFound) {
        if (!MoveNoReplace(aside, work)) NamesLeftAt("made " + work, work, aside);
        DosRemoveOnFailure(work, result.Handle);
        return false;
    }
    DosCheck(moved, Deletion.IndexTarget);
    if (!MoveNoReplace(aside, Deletion.IndexTarget, work)) {
        // Whatever was moved stays at the work file's name; this run's result goes.
        WriterInTheWay("another " + Deletion.IndexTarget + " was put in place in the moment the index was moved "
                       "aside; the index this run found is kept as " + work);
    }
    DosRemoveOnFailure(work, result.Handle, Deletion.IndexFile.Handle);
    if (NameHolds(work, SeenIndex())) return true;
    // The board's own index had taken the name: it goes back there.
    SwapBack(work, result, false);
    return false;
}

}  // namespace

bool NameHolds(const std::string& name, const FileIdentity& file) {
    FileIdentity there;
    bool exists = false;
    DosCheck(DosNameIdentity(name, there, exists), name);
    return exists && SameFile(there, file);
}

void SwapBack(const std::string& work, const RecordFile& result, bool exchanged) {
    if (exchanged) {
        bool supported = true;
        DosCheck(DosExchange(work, Deletion.IndexTarget, supported), work);
        if (supported) return;
    }
    std::string aside = AsideName(work);
    DosCheck(DosRename(Deletion.IndexTarget, aside), Deletion.IndexTarget);
    FileIdentity ours;
    DosCheck(RecordIdentity(result, ours), aside);
    if (!NameHolds(aside, ours)) NamesLeftAt("put another index in place", aside, work);
    if (!MoveNoReplace(work, Deletion.IndexTarget)) NamesLeftAt("put another index in place", Deletion.IndexTarget, aside);
    if (!MoveNoReplace(aside, work)) NamesLeftAt("made " + work, Deletion.IndexTarget, aside);
}

bool SwapIn(const std::string& work, const RecordFile& result, bool& exchanged) {
    // Whichever of the two stands at the work file's name, the work file or
    // (once swapped) the old index, a run stopped from here on removes it.
    DosRemoveOnFailure(work, result.Handle, Deletion.IndexFile.Handle);
    exchanged = true;
    DosCheck(DosExchange(work, Deletion.IndexTarget, exchanged), work);
    if (!exchanged) return SwapByRenames(work, result);
    // The file the work file displaced must be the index the pass read.
    if (NameHolds(work, SeenIndex())) return true;
    SwapBack(work, result, true);
    return false;
}

