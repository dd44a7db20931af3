// The index pass 1's result replaced, held; see replaced_index.h.
#include "vexlor/replaced_index.h"

#include "vexlor/vexlor.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_replace.h"
#include "platform/sharing/witness.h"
#include "platform/sharing/board_sharing.h"

namespace {

// Holds on to the file pass 1 read after its result has taken the index's name, and ends that hold
// in one of three ways: closed with its name left, closed with its name erased, or handed back as
// the pass's index. An open Replaced file is itself the sign of a hold, so every ending empties
// that record.
ReplacementState& State() { return Deletion.Replacement; }

}  // namespace

bool ReplacedHeld() { return RecordIsOpen(State().Replaced); }

bool ReplacedLeaseBroken() {
    ReplacementState& r = State();
    return ReplacedHeld() && r.ReplacedLeased && RecordLeaseBroken(r.Replaced);
}

void HoldReplaced(const std::string& work) {
    ReplacementState& r = State();
    bool held = NameHolds(work, r.SeenIndex);
    r.Replaced = Deletion.IndexFile;
    r.Replaced.Name = work;
    r.ReplacedIdentity = r.SeenIndex;
    r.ReplacedLeased = r.Leasing;
    r.DeletedBeforePassOne = r.DeletedAtPassStart;
    if (!held) {
        KeepReplaced();  // not at the work file's name: nothing of ours to hold
        return;
    }
    // Registered only once the name is known to carry this file, as a failing run would otherwise
    // remove whatever else stands there.
    DosRemoveHeldOnFailure(work, r.Replaced.Handle);
    // Under its lease the kernel tells of a writer; the checks need reports.
    if (!r.ReplacedLeased) ReportsWatch(r.Reports, ReplacedReportSlot, r.Replaced);
    ReportsClear(r.Reports, ReplacedReportSlot);
}

std::string KeepReplaced() {
    ReplacementState& r = State();
    std::string name = r.Replaced.Name;
    DosRemoveHeldOnFailure({}, -1);
    RecordReleaseLease(r.Replaced);
    RecordClose(r.Replaced);
    r.Replaced = {};
    return name;
}

void EraseReplaced() {
    ReplacementState& r = State();
    RecordReleaseLease(r.Replaced);
    // Saved first, because the reset below empties the record; the identity lives outside it and
    // survives for the last check.
    std::string name = r.Replaced.Name;
    DosRemoveHeldOnFailure({}, -1);
    DosCheck(RecordClose(r.Replaced), name);
    r.Replaced = {};
    EraseIfStill(name, r.ReplacedIdentity);
}

void ReplacedBecomesIndex() {
    ReplacementState& r = State();
    Deletion.IndexFile = r.Replaced;
    Deletion.IndexFile.Name = Deletion.IndexTarget;
    r.Replaced = {};
    r.SeenIndex = r.ReplacedIdentity;
    r.Leasing = r.ReplacedLeased;
    // Pass 1's marks went with its discarded result, so the count goes back too.
    r.DeletedAfterPassOne = r.DeletedBeforePassOne;
}

void EraseIfStill(const std::string& name, const FileIdentity& file) {
    if (!NameHolds(name, file)) return;
    DosCheck(DosErase(name), name);
    DosCheck(DosSyncFolder(name), name);
}
