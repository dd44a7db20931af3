// The replacement of the index by a pass's work file; see replace.h.
#include "vexlor/replace.h"

#include <algorithm>
#include <cstring>

#include "common/screen.h"
#include "vexlor/copy_ahead.h"
#include "vexlor/replace_swap.h"
#include "vexlor/replaced_index.h"
#include "vexlor/vexlor.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_text.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_replace.h"
#include "platform/sharing/witness.h"
#include "platform/host/failure_cleanup.h"
#include "platform/host/host.h"
#include "platform/sharing/board_sharing.h"

namespace {

// A pass begins again from the index as it stands this many times at most
// when the board changed what it had read; and the board is let in this
// many times at most in one run.
constexpr int MaxRestarts = 5;
constexpr int MaxRounds = 50;
// How long the run waits for the board's record locks.
constexpr uint32_t BoardLockWaitMs = 10000;
// How long the run waits in all, by default, for processes that hold the
// index open for writing to close it; VEXLOR_WRITER_WAIT sets it in seconds.
// Beside a board that never stops writing the run thus ends within that
// time (and the copies of its passes), with 76.
constexpr uint32_t DefaultWriterWaitMs = 10000;
constexpr uint32_t MaxWriterWaitSeconds = 24 * 3600;
// How long one look at the processes may take (without a lease).
constexpr uint32_t LookBudgetMs = 1000;
// The work file goes to the disk while the pass runs, in parts of this many
// blocks (about 8 MB), so that the sync before the replacement is short.
constexpr uint32_t BlocksPerFlush = 200;
constexpr int IndexSlot = 0, ResultSlot = 1;
constexpr uint32_t WriteKinds = ReportWritten | ReportAttributes;

ReplacementState& State() { return Deletion.Replacement; }

std::string WorkPath(std::string_view name) { return Deletion.WorkFolder + std::string(name); }

// A whole number of seconds; anything else gives the default.
uint32_t WriterWaitMs() {
    int32_t seconds = 0;
    bool tooLarge = false;
    if (!DosTextToInteger(DosGetEnv("VEXLOR_WRITER_WAIT"), seconds, tooLarge) || seconds < 0)
        return tooLarge ? MaxWriterWaitSeconds * 1000 : DefaultWriterWaitMs;
    return uint32_t(std::min<int64_t>(seconds, MaxWriterWaitSeconds)) * 1000;
}

// Read and write failures of a pass: the index is untouched, and an
// incomplete work file would only keep the disk full for the board.
[[noreturn]] void AbandonWork(uint16_t code, std::string_view what) {
    RecordClose(Deletion.WorkFile);
    DosFailureCleanup();
    RunTimeError(code, what);
}

void Check(uint16_t code, std::string_view what) {
    if (code != DosOk) AbandonWork(code, what);
}

// What is left of the run's time for the board.
int64_t WaitLeftMs() { return int64_t(WriterWaitMs()) - State().WaitedMs; }

std::string SecondsText(int64_t ms) { return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100); }

std::string WaitedText() {
    return "the run waited " + SecondsText(State().WaitedMs) + " s for the board in all (VEXLOR_WRITER_WAIT " +
           SecondsText(WriterWaitMs()) + " s)";
}

// The look at the processes for a writer of `file`. With very many
// processes one look costs more than its budget: it is then skipped for the
// rest of the run, which says so once.
bool VisibleWriter(const FileIdentity& file, OpenWriter& writer) {
    ReplacementState& r = State();
    if (r.LookSkipped) return false;
    WriterLook look = DosLookForWriter(file, writer, LookBudgetMs);
    if (look != WriterLook::CutShort) return look == WriterLook::Found;
    r.LookSkipped = true;
    WriteStandardError("Vexlor: the look at other processes for writers of " + ShownName(Deletion.IndexTarget) +
                       " took more than " + SecondsText(LookBudgetMs) +
                       " s and is skipped from here on; other writers are seen only through write reports, the "
                       "index's size and time, and record locks\n");
    return false;
}

std::string HeldOpenText(const FileIdentity& file, const std::string& name) {
    OpenWriter writer;
    std::string who = VisibleWriter(file, writer)
                          ? "process " + std::to_string(writer.Pid) + " (" + writer.Command + ")"
                          : std::string("another process");
    return name + " is open for writing by " + who + "; " + WaitedText();
}

void TellFallback(int error) {
    ReplacementState& r = State();
    if (r.FallbackTold) return;
    r.FallbackTold = true;
    WriteStandardError("Vexlor: no lease on " + ShownName(Deletion.IndexTarget) + " (" + std::strerror(error) +
                       "); other writers are seen only through write reports, the index's size and time, record "
                       "locks and the processes this run may look at\n");
}

void TakeIndexLock(bool exclusive) {
    ReplacementState& r = State();
    bool got = false;
    int64_t start = DosClockMs();
    uint32_t wait = uint32_t(std::clamp<int64_t>(WaitLeftMs(), 0, BoardLockWaitMs));
    DosCheck(FileLocksTake(r.Locks, exclusive, wait, got), Deletion.IndexTarget);
    r.WaitedMs += DosClockMs() - start;
    if (!got) WriterInTheWay(Deletion.IndexTarget + " stayed locked by another program; " + WaitedText());
}

// Without a lease: write reports on the file the pass reads, the board's
// record locks, on a handle of their own, and on that same file (the board
// may have put another in its place).
void LockIndexForCopy() {
    ReplacementState& r = State();
    ReportsWatch(r.Reports, IndexSlot, Deletion.IndexFile);
    DosCheck(FileLocksOpen(r.Locks, Deletion.IndexTarget), Deletion.IndexTarget);
    TakeIndexLock(false);
    FileIdentity locked, reading;
    DosCheck(FileLocksIdentity(r.Locks, locked), Deletion.IndexTarget);
    DosCheck(RecordIdentity(Deletion.IndexFile, reading), Deletion.IndexTarget);
    if (!SameFile(locked, reading)) WriterInTheWay("the board kept replacing " + Deletion.IndexTarget);
}

// The lease on a file, once no process has it open for writing (within
// what is left of the run's time for the board); Unavailable where none can
// be had, told once.
LeaseTake AwaitLease(RecordFile& file, const std::string& name, int slot) {
    ReplacementState& r = State();
    int64_t start = DosClockMs(), left = WaitLeftMs();
    for (;;) {
        int error = 0;
        LeaseTake take = RecordTakeLease(file, error);
        if (take == LeaseTake::Unavailable) TellFallback(error);
        int64_t waited = DosClockMs() - start;
        if (take != LeaseTake::WriterOpen) {
            r.WaitedMs += waited;
            return take;
        }
        if (waited >= left) {
            r.WaitedMs += waited;
            FileIdentity held;
            DosCheck(RecordIdentity(file, held), name);
            WriterInTheWay(HeldOpenText(held, name));
        }
        // A writer's close ends the wait early. Under a lease only a wait
        // needs the reports: a run that opens none saves closing them, up
        // to 16 ms on a small board.
        ReportsWatch(r.Reports, slot, file);
        ReportsWait(r.Reports, 50);
    }
}

// Without a lease, the writers that the look at the processes can see.
void AwaitNoVisibleWriter() {
    ReplacementState& r = State();
    int64_t start = DosClockMs(), left = WaitLeftMs();
    OpenWriter writer;
    while (VisibleWriter(r.SeenIndex, writer)) {
        if (DosClockMs() - start >= left) {
            r.WaitedMs += DosClockMs() - start;
            WriterInTheWay(HeldOpenText(r.SeenIndex, Deletion.IndexTarget));
        }
        ReportsWait(r.Reports, 50);
    }
    r.WaitedMs += DosClockMs() - start;
}

// The where-it-stands of the pass's index, for a copy from its start.
void StartCopy() {
    ReplacementState& r = State();
    DosCheck(RecordIdentity(Deletion.IndexFile, r.SeenIndex), Deletion.IndexTarget);
    Deletion.IndexFile.Size = uint64_t(r.SeenIndex.Size) / IndexRecordSize;
    DosCheck(RecordReadAhead(Deletion.IndexFile), Deletion.IndexTarget);
    ReportsCollect(r.Reports);
    ReportsClear(r.Reports, IndexSlot);
    r.CopiedRecords = 0;
    r.ReadHash = 0;
    r.WrittenHash = 0;
}

bool IndexNameMoved() {
    FileIdentity named;
    bool exists = false;
    DosCheck(DosNameIdentity(Deletion.IndexTarget, named, exists), Deletion.IndexTarget);
    return !exists || !SameFile(named, State().SeenIndex);
}

// The hash of a file's first `records` records; `whole` is false when it
// holds fewer. Leaves the file at record `backTo`.
uint64_t HashPart(RecordFile& file, uint64_t records, bool& whole, uint64_t backTo) {
    Check(RecordSeek(file, 0), file.Name);
    uint64_t hash = 0, left = records;
    whole = true;
    while (left > 0) {
        uint32_t want = left < RecordsPerBlock ? uint32_t(left) : RecordsPerBlock;
        uint32_t got = 0;
        Check(RecordRead(file, RecordBuffer, want, &got), file.Name);
        hash = HashRecords(hash, RecordBuffer, got);
        left -= got;
        if (got != want) {
            whole = false;
            break;
        }
    }
    Check(RecordSeek(file, backTo), file.Name);
    return hash;
}

// The same of the index, left where the copy stands.
uint64_t HashIndexPart(uint64_t records, bool& whole) {
    return HashPart(Deletion.IndexFile, records, whole, State().CopiedRecords);
}

enum class Verdict : uint8_t { Unchanged, Appended, Changed, Replaced };

// Another process opened the index for writing (or the checks saw a write):
// it is let in, waited for, and then what it did is read off the index.
// Pass 1 can go on over records the board added; pass 2 relies on pass 1's
// counts of the whole index, so any change means pass 1 again.
Verdict LetWriterIn(const PassSteps& pass) {
    ReplacementState& r = State();
    if (++r.Rounds > MaxRounds) WriterInTheWay("the board kept writing " + Deletion.IndexTarget + " during the run");
    uint64_t upTo = r.CopiedRecords, before = r.ReadHash;
    if (r.Leasing) {
        // The opener waits in its open while the lease stands: what is read
        // now is what the pass read.
        FileIdentity now;
        DosCheck(RecordIdentity(Deletion.IndexFile, now), Deletion.IndexTarget);
        if (pass.CountsOnPassOne) upTo = uint64_t(now.Size) / IndexRecordSize;
        bool whole = false;
        before = HashIndexPart(upTo, whole);
        if (!whole || !RecordLeaseStands(Deletion.IndexFile)) return Verdict::Changed;
        RecordReleaseLease(Deletion.IndexFile);
        r.Leasing = AwaitLease(Deletion.IndexFile, Deletion.IndexTarget, IndexSlot) == LeaseTake::Held;
        if (!r.Leasing) LockIndexForCopy();  // the lease went: the checks from here on
    } else {
        FileLocksRelease(r.Locks);
        AwaitNoVisibleWriter();
        TakeIndexLock(false);
    }
    if (IndexNameMoved()) return Verdict::Replaced;
    FileIdentity now;
    DosCheck(RecordIdentity(Deletion.IndexFile, now), Deletion.IndexTarget);
    uint64_t records = uint64_t(now.Size) / IndexRecordSize;
    if (records < upTo) return Verdict::Changed;
    ReportsCollect(r.Reports);
    ReportsClear(r.Reports, IndexSlot);
    bool whole = false;
    if (HashIndexPart(upTo, whole) != before || !whole) return Verdict::Changed;
    r.SeenIndex = now;
    Deletion.IndexFile.Size = records;
    return records > upTo ? Verdict::Appended : Verdict::Unchanged;
}

Placement AfterWriter(const PassSteps& pass, Verdict verdict) {
    if (verdict == Verdict::Unchanged) return Placement::GoOn;
    if (verdict == Verdict::Appended && !pass.CountsOnPassOne) return Placement::GoOn;
    if (++State().Restarts > MaxRestarts)
        WriterInTheWay("the board kept changing " + Deletion.IndexTarget + " during the run");
    return Placement::Again;
}

// Without a lease: what the checks can see of a write since the pass read
// the index (or, after the exchange, since the old index was put aside).
bool ChecksSawWrite(const FileIdentity& seen, const RecordFile& file, int slot, bool lookAtProcesses) {
    ReplacementState& r = State();
    ReportsCollect(r.Reports);
    if (r.Reports.Seen[slot] & WriteKinds) return true;
    FileIdentity now;
    DosCheck(RecordIdentity(file, now), Deletion.IndexTarget);
    if (now.Size != seen.Size || now.ModifiedNs != seen.ModifiedNs) return true;
    OpenWriter writer;
    return lookAtProcesses && VisibleWriter(seen, writer);
}

// Before a step that cannot be undone: the lease taken again, so that an
// opener held on its way in counts too (or the checks, without a lease).
bool IndexWritten() {
    ReplacementState& r = State();
    if (r.Leasing) return RecordWriterPending(Deletion.IndexFile);
    return ChecksSawWrite(r.SeenIndex, Deletion.IndexFile, IndexSlot, true);
}

// The finished work file, read-only and under a lease of its own, before it
// takes the index's place: a board that opens the new index for writing is
// then seen as well.
void OpenResult(RecordFile& result, const std::string& work, FileIdentity& written) {
    ReplacementState& r = State();
    DosCheck(RecordOpenRead(result, work, IndexRecordSize), work);
    DosCheck(RecordIdentity(result, written), work);
    if (!SameFile(written, r.WorkIdentity)) WriterInTheWay(work + " is no longer the work file this run wrote");
    if (r.Leasing) {
        // The index could be leased, so a refusal here is the host failing,
        // not a writer: it ends the run as a failed call does.
        int error = 0;
        LeaseTake take = RecordTakeLease(result, error);
        if (take == LeaseTake::WriterOpen) WriterInTheWay(work + " was opened for writing by another program");
        if (take != LeaseTake::Held) AbandonWork(DosErrorFromErrno(error, false), work);
    }
    if (!r.Leasing) ReportsWatch(r.Reports, ResultSlot, result);
    ReportsClear(r.Reports, ResultSlot);
}

bool ResultWritten(RecordFile& result, const FileIdentity& written) {
    if (State().Leasing) return RecordWriterPending(result);
    return ChecksSawWrite(written, result, ResultSlot, false);
}

[[noreturn]] void WorkWritten(const std::string& work) {
    DosRemoveOnFailure({}, -1);  // the work file stays, for the sysop
    WriterInTheWay("the board wrote into this run's new " + Deletion.IndexTarget +
                   " in the moment it stood in the index's place; that file is kept as " + work +
                   ", and the index is the board's");
}

// The work file was asked for writing while it stood at the index's name
// (the names swapped and back): the opener is let in, waited for, and the
// work file compared with what it held. A write there is not in the index
// the board has, so it ends the run, the work file kept.
void LetInAtWork(RecordFile& result, const std::string& work) {
    FileIdentity before, after;
    DosCheck(RecordIdentity(result, before), work);
    uint64_t records = uint64_t(before.Size) / IndexRecordSize;
    bool whole = false, wholeAfter = false;
    uint64_t hash = HashPart(result, records, whole, 0);
    if (!RecordLeaseStands(result)) WorkWritten(work);
    RecordReleaseLease(result);
    (void)AwaitLease(result, work, ResultSlot);
    DosCheck(RecordIdentity(result, after), work);
    if (after.Size != before.Size || HashPart(result, records, wholeAfter, 0) != hash || !whole || !wholeAfter)
        WorkWritten(work);
}

// The work file back under its own name, open for writing at its end, so
// that the pass can go on into it. Its lease is looked at first: a board
// that opened it while it stood in the index's place is let in.
void ReopenWork(RecordFile& result, const std::string& work, const FileIdentity& written) {
    if (ResultWritten(result, written)) {
        if (!State().Leasing) WorkWritten(work);
        LetInAtWork(result, work);
    }
    RecordReleaseLease(result);
    RecordClose(result);
    DosCheck(RecordOpenWrite(Deletion.WorkFile, work, IndexRecordSize), work);
    FileIdentity now;
    DosCheck(RecordIdentity(Deletion.WorkFile, now), work);
    if (!SameFile(now, State().WorkIdentity)) WriterInTheWay(work + " is no longer the work file this run wrote");
    DosCheck(RecordSeek(Deletion.WorkFile, Deletion.WorkFile.Size), work);
    DosRemoveOnFailure(work, Deletion.WorkFile.Handle);
}

// The index pass 1's result replaced (replaced_index.h), asked before every
// step that cannot be undone, as IndexWritten.
bool ReplacedWritten() {
    ReplacementState& r = State();
    if (!ReplacedHeld()) return false;
    if (r.ReplacedLeased) return RecordWriterPending(r.Replaced);
    return ChecksSawWrite(r.ReplacedIdentity, r.Replaced, ReplacedReportSlot, true);
}

// A board opens the replaced index for writing (and waits in its open while
// the lease stands): its file goes back to the index's name first, pass 1's
// result to the work name, and, as for any change under pass 2, pass 1 runs
// again over the index as the board left it. A write into both ends the run.
Placement BringBackReplaced(const PassSteps& pass) {
    ReplacementState& r = State();
    std::string aside = r.Replaced.Name;
    RecordClose(Deletion.WorkFile);
    DosRemoveHeldOnFailure({}, -1);
    DosFailureCleanup();  // pass 2's work file
    auto bothWritten = [&](const std::string& index) {
        KeepReplaced();
        WriterInTheWay("the board wrote into both " + Deletion.IndexTarget + " and the index it replaced; " +
                       Deletion.IndexTarget + " holds " + index + ", and " + aside + " the other");
    };
    if (IndexWritten()) bothWritten("pass 1's result");
    SwapBack(aside, Deletion.IndexFile, true);
    r.PassOnePlaced = false;
    // An opener of the index by name just before the swap.
    if (IndexWritten()) bothWritten("the index before pass 1");
    RecordReleaseLease(Deletion.IndexFile);
    DosCheck(RecordClose(Deletion.IndexFile), Deletion.IndexTarget);
    FileLocksClose(r.Locks);
    EraseIfStill(aside, r.SeenIndex);
    // The board's open waits until pass 1 begins again over its file.
    ReplacedBecomesIndex();
    return AfterWriter(pass, Verdict::Replaced);
}

// The old index, now at the work file's name, becomes the replaced index
// after pass 1 (held at that name); after pass 2 it goes, with the replaced
// one. The new one becomes the pass's result, still under its lease.
void TakeResult(const PassSteps& pass, RecordFile& result, const std::string& work) {
    ReplacementState& r = State();
    if (!pass.CountsOnPassOne) {
        DosRemoveOnFailure({}, -1);
        FileLocksClose(r.Locks);
        HoldReplaced(work);
    } else {
        // Let go at once after the kernel's last answer: what stays uncovered
        // is an open that the kernel counts only between these calls.
        RecordReleaseLease(Deletion.IndexFile);
        if (ReplacedHeld()) RecordReleaseLease(r.Replaced);
        EraseIfStill(work, r.SeenIndex);
        DosRemoveOnFailure({}, -1);
        if (ReplacedHeld()) EraseReplaced();
        DosCheck(RecordClose(Deletion.IndexFile), Deletion.IndexTarget);
        FileLocksClose(r.Locks);
    }
    result.Name = Deletion.IndexTarget;
    Deletion.IndexFile = result;
}

// The replacement proper: the work file complete and on the disk, the last
// look at the index, the swap, and what the old index shows after it.
Placement Exchange(const PassSteps& pass, const std::string& work) {
    ReplacementState& r = State();
    Check(RecordSync(Deletion.WorkFile), work);
    Check(RecordClose(Deletion.WorkFile), work);
    RecordFile result;
    FileIdentity resultState;
    OpenResult(result, work, resultState);
    bool exchanged = false;
    if (IndexWritten()) {
        ReopenWork(result, work, resultState);
        return AfterWriter(pass, LetWriterIn(pass));
    }
    if (ReplacedWritten()) {
        ReopenWork(result, work, resultState);
        return BringBackReplaced(pass);
    }
    // Without an exchange the swap moves a file through the replaced index's
    // name: it is let go first, after the look just made.
    if (ReplacedHeld() && r.RenamesOnly) EraseReplaced();
    bool swapped = SwapIn(work, result, exchanged);
    if (!pass.CountsOnPassOne) r.RenamesOnly = !exchanged;
    if (!swapped) {
        ReopenWork(result, work, resultState);
        return AfterWriter(pass, Verdict::Replaced);
    }
    // A board that found the old index by name just before the swap opens it
    // afterwards, perhaps held on its way by an on-access scanner: the lease
    // taken again (or the checks) tell, and the old index goes back in place
    // for it, unless the new one was written as well.
    bool oldWritten = r.Leasing ? RecordWriterPending(Deletion.IndexFile)
                                : ChecksSawWrite(r.SeenIndex, Deletion.IndexFile, IndexSlot, true);
    bool replacedWritten = ReplacedWritten();
    if (oldWritten || replacedWritten) {
        if (ResultWritten(result, resultState)) {
            DosRemoveOnFailure({}, -1);  // the old index stays at the work file's name, for the sysop
            WriterInTheWay("the board wrote into both the old and the new " + Deletion.IndexTarget +
                           " as it was replaced; the index holds the new one, and " + work + " the old one");
        }
        SwapBack(work, result, exchanged);
        ReopenWork(result, work, resultState);
        if (replacedWritten) return BringBackReplaced(pass);
        return AfterWriter(pass, LetWriterIn(pass));
    }
    TakeResult(pass, result, work);
    return Placement::Placed;
}

}  // namespace

void WitnessIndex() {
    ReplacementState& r = State();
    r.Leasing = AwaitLease(Deletion.IndexFile, Deletion.IndexTarget, IndexSlot) == LeaseTake::Held;
    if (!r.Leasing) LockIndexForCopy();
    StartCopy();
}

void CopyPass(const PassSteps& pass) {
    ReplacementState& r = State();
    uint32_t blocks = 0;
    bool look = r.Leasing || ReplacedHeld();  // a break may have come before the pass began
    bool changed[RecordsPerBlock];
    for (;;) {
        if (look || DosLeaseBreakSignalled()) {
            // The replaced index is asked first, in the same way as the index.
            Placement next = Placement::GoOn;
            if (ReplacedLeaseBroken())
                next = BringBackReplaced(pass);
            else if (r.Leasing && RecordLeaseBroken(Deletion.IndexFile))
                next = AfterWriter(pass, LetWriterIn(pass));
            if (next == Placement::Again) {
                if (pass.CountsOnPassOne) {
                    r.PassOneAgain = true;
                    return;
                }
                RestartPass(pass);
            } else {
                // The board may have written what was copied ahead of the pass.
                Check(DropAhead(r.CopiedRecords), WorkPath(pass.WorkName));
            }
        }
        look = false;
        if (RecordEof(Deletion.IndexFile)) break;
        Check(AheadOfBlock(r.CopiedRecords, r.Leasing), WorkPath(pass.WorkName));
        uint32_t got = 0;
        Check(RecordRead(Deletion.IndexFile, RecordBuffer, RecordsPerBlock, &got), Deletion.IndexTarget);
        if (!r.Leasing) r.ReadHash = HashRecords(r.ReadHash, RecordBuffer, got);
        for (uint32_t i = 0; i < got; ++i) changed[i] = pass.Record(RecordBuffer + size_t(i) * IndexRecordSize);
        if (got) pass.ShowBlock();
        if (!r.Leasing && !pass.CountsOnPassOne) r.WrittenHash = HashRecords(r.WrittenHash, RecordBuffer, got);
        uint16_t code = PutBlock(r.CopiedRecords, RecordBuffer, got, changed);
        r.CopiedRecords += got;
        // Only what the pass has judged goes to the disk: the records ahead
        // of it may still be written.
        if (code == DosOk && ++blocks % BlocksPerFlush == 0)
            code = RecordStartFlush(Deletion.WorkFile, r.CopiedRecords);
        Check(code, WorkPath(pass.WorkName));
        // Less than one whole record left (or the index shrank under us).
        if (got == 0) break;
    }
    Check(DropAhead(r.CopiedRecords), WorkPath(pass.WorkName));
}

Placement PlaceResult(const PassSteps& pass) {
    ReplacementState& r = State();
    std::string work = WorkPath(pass.WorkName);
    if (!r.Leasing) TakeIndexLock(true);
    // Without a lease pass 2 compares what it read with pass 1's result.
    if (!r.Leasing && pass.CountsOnPassOne && (r.CopiedRecords != r.PassOneRecords || r.ReadHash != r.PassOneHash))
        return AfterWriter(pass, Verdict::Changed);
    uint64_t copied = r.CopiedRecords, hash = r.WrittenHash;
    Placement placed = Exchange(pass, work);
    if (placed == Placement::Placed && !pass.CountsOnPassOne) {
        r.PassOnePlaced = true;
        r.PassOneRecords = copied;
        r.PassOneHash = hash;
        r.DeletedAfterPassOne = Deletion.DeletedCount;
    }
    return placed;
}

void RestartPass(const PassSteps& pass) {
    ReplacementState& r = State();
    // The work file stays armed for removal until the new one takes its name.
    RecordClose(Deletion.WorkFile);
    RecordReleaseLease(Deletion.IndexFile);
    RecordClose(Deletion.IndexFile);
    FileLocksClose(r.Locks);
    Deletion.DeletedCount = r.DeletedAtPassStart;
    pass.Begin();
    DosCheck(RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize), Deletion.IndexTarget);
    WitnessIndex();
    DosCheck(CreateWorkFile(pass.WorkName), WorkPath(pass.WorkName));
}

void OpenCountPassFiles() {
    ReplacementState& r = State();
    r.SurplusAtPassStart = Deletion.LiveCount;
    r.DeletedAtPassStart = Deletion.DeletedCount;
    // Pass 1's result has been under a lease of ours since before it took
    // the index's place; without one, its locks and checks begin here.
    if (!r.Leasing) LockIndexForCopy();
    StartCopy();
    DosCheck(CreateWorkFile(CountWorkName), WorkPath(CountWorkName));
}

void ReopenPassOne() {
    ReplacementState& r = State();
    r.PassOneAgain = false;
    RecordClose(Deletion.WorkFile);
    // Pass 1's work name is wanted again: the index before pass 1's result
    // goes, after a last look (a write there cannot join the board's change).
    if (ReplacedWritten()) WriterInTheWay("the board changed " + Deletion.IndexTarget + " during pass 2");
    if (ReplacedHeld()) EraseReplaced();
    DosFailureCleanup();  // pass 2's work file, not wanted now
    RecordReleaseLease(Deletion.IndexFile);
    RecordClose(Deletion.IndexFile);
    FileLocksClose(r.Locks);
    Deletion.DeletedCount = r.DeletedAfterPassOne;
    r.DeletedAtPassStart = Deletion.DeletedCount;
    std::fill(Deletion.LiveCount.begin(), Deletion.LiveCount.end(), 0);
    DosCheck(RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize), Deletion.IndexTarget);
    WitnessIndex();
    DosCheck(CreateWorkFile(AgeWorkName), WorkPath(AgeWorkName));
}

void WriterInTheWay(const std::string& what) {
    ReplacementState& r = State();
    std::string kept;
    // The replaced index is asked once more: a board's write into it stays.
    if (ReplacedHeld() && ReplacedWritten())
        kept = "; the board also opened for writing the index that pass 1's result replaced, kept as " + KeepReplaced();
    RecordClose(Deletion.WorkFile);
    DosFailureCleanup();
    RecordReleaseLease(Deletion.IndexFile);
    RecordClose(Deletion.IndexFile);
    FileLocksClose(r.Locks);
    std::string state = r.PassOnePlaced ? "pass 1's marks were applied, pass 2's were not"
                                        : "the index was left as it is";
    std::string shown = ShownName(what + kept);
    NoteNotApplied(shown + "; " + state);
    ScreenCursorMode(0);
    ScreenGotoRC(23, 1);
    DosExitWithMessage(ExitWriterInTheWay, "Vexlor: " + shown + "; " + state);
}
