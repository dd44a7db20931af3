// The replacement of the index by a pass's work file; see replace.h.
#include "vexlor/replace.h"

#include <algorithm>
#include <cstring>

#include "common/screen.h"
#include "vexlor/copy_ahead.h"
#include "vexlor/vexlor.h"
#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_env.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_input.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_replace.h"
#include "platform/dos/dos_witness.h"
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
// How long the run waits, by default, for a process that holds the index
// open for writing to close it; VEXLOR_WRITER_WAIT sets it in seconds.
constexpr uint32_t DefaultWriterWaitMs = 10000;
constexpr uint32_t MaxWriterWaitSeconds = 24 * 3600;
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

std::string HeldOpenText() {
    OpenWriter writer;
    if (DosFindWriter(State().SeenIndex, writer))
        return Deletion.IndexTarget + " is open for writing by process " + std::to_string(writer.Pid) + " (" +
               writer.Command + ")";
    return Deletion.IndexTarget + " is open for writing by another process";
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
    bool got = false;
    DosCheck(FileLocksTake(State().Locks, exclusive, BoardLockWaitMs, got), Deletion.IndexTarget);
    if (!got) WriterInTheWay(Deletion.IndexTarget + " stayed locked by another program");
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

// The lease on the index, once no process has it open for writing (within
// the writer wait); Unavailable where none can be had, told once.
LeaseTake AwaitLease() {
    ReplacementState& r = State();
    int64_t until = DosClockMs() + WriterWaitMs();
    for (;;) {
        int error = 0;
        LeaseTake take = RecordTakeLease(Deletion.IndexFile, error);
        if (take == LeaseTake::Unavailable) TellFallback(error);
        if (take != LeaseTake::WriterOpen) return take;
        if (DosClockMs() >= until) {
            DosCheck(RecordIdentity(Deletion.IndexFile, r.SeenIndex), Deletion.IndexTarget);
            WriterInTheWay(HeldOpenText());
        }
        // A writer's close ends the wait early. Under a lease only a wait
        // needs the reports: a run that opens none saves closing them, up
        // to 16 ms on a small board.
        ReportsWatch(r.Reports, IndexSlot, Deletion.IndexFile);
        ReportsWait(r.Reports, 50);
    }
}

// Without a lease, the writers that the look at the processes can see.
void AwaitNoVisibleWriter() {
    ReplacementState& r = State();
    int64_t until = DosClockMs() + WriterWaitMs();
    OpenWriter writer;
    while (DosFindWriter(r.SeenIndex, writer)) {
        if (DosClockMs() >= until) WriterInTheWay(HeldOpenText());
        ReportsWait(r.Reports, 50);
    }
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

// The hash of the index's first `records` records; `whole` is false when
// it holds fewer. Leaves the index where the copy stands.
uint64_t HashIndexPart(uint64_t records, bool& whole) {
    RecordFile& index = Deletion.IndexFile;
    Check(RecordSeek(index, 0), Deletion.IndexTarget);
    uint64_t hash = 0, left = records;
    whole = true;
    while (left > 0) {
        uint32_t want = left < RecordsPerBlock ? uint32_t(left) : RecordsPerBlock;
        uint32_t got = 0;
        Check(RecordRead(index, RecordBuffer, want, &got), Deletion.IndexTarget);
        hash = HashRecords(hash, RecordBuffer, got);
        left -= got;
        if (got != want) {
            whole = false;
            break;
        }
    }
    Check(RecordSeek(index, State().CopiedRecords), Deletion.IndexTarget);
    return hash;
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
        r.Leasing = AwaitLease() == LeaseTake::Held;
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
    return lookAtProcesses && DosFindWriter(seen, writer);
}

bool IndexWritten() {
    ReplacementState& r = State();
    if (r.Leasing) return RecordLeaseBroken(Deletion.IndexFile);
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
        int error = 0;
        if (RecordTakeLease(result, error) != LeaseTake::Held)
            WriterInTheWay(work + " was opened for writing by another program");
    }
    if (!r.Leasing) ReportsWatch(r.Reports, ResultSlot, result);
    ReportsClear(r.Reports, ResultSlot);
}

bool ResultWritten(const RecordFile& result, const FileIdentity& written) {
    if (State().Leasing) return RecordLeaseBroken(result);
    return ChecksSawWrite(written, result, ResultSlot, false);
}

// The work file back under its own name, open for writing at its end, so
// that the pass can go on into it.
void ReopenWork(RecordFile& result, const std::string& work) {
    RecordReleaseLease(result);
    RecordClose(result);
    DosCheck(RecordOpenWrite(Deletion.WorkFile, work, IndexRecordSize), work);
    FileIdentity now;
    DosCheck(RecordIdentity(Deletion.WorkFile, now), work);
    if (!SameFile(now, State().WorkIdentity)) WriterInTheWay(work + " is no longer the work file this run wrote");
    DosCheck(RecordSeek(Deletion.WorkFile, Deletion.WorkFile.Size), work);
    DosRemoveOnFailure(work, Deletion.WorkFile.Handle);
}

void ExchangeBack(const std::string& work) {
    bool supported = true;
    DosCheck(DosExchange(work, Deletion.IndexTarget, supported), work);
    if (!supported) WriterInTheWay("the board wrote into " + Deletion.IndexTarget + " as it was being replaced");
}

// The work file in the index's place, by an exchange of the names, or by a
// rename right after a check of the name where the file system cannot
// exchange. False when the board had put another index in place: the
// board's index is then back at the name, and the work file at its own.
bool SwapIn(const std::string& work, const RecordFile& result, bool& exchanged) {
    // Whichever of the two stands at the work file's name, the work file or
    // (once exchanged) the old index, a run stopped from here on removes it.
    DosRemoveOnFailure(work, result.Handle, Deletion.IndexFile.Handle);
    exchanged = true;
    DosCheck(DosExchange(work, Deletion.IndexTarget, exchanged), work);
    if (!exchanged) {
        if (IndexNameMoved()) return false;
        DosCheck(DosReplace(work, Deletion.IndexTarget), work);
        return true;
    }
    // The file the work file displaced must be the index the pass read.
    FileIdentity displaced;
    bool exists = false;
    DosCheck(DosNameIdentity(work, displaced, exists), work);
    if (exists && SameFile(displaced, State().SeenIndex)) return true;
    ExchangeBack(work);
    return false;
}

// The old index, now at the work file's name, goes; the new one becomes the
// pass's result, still under its lease.
void TakeResult(RecordFile& result, const std::string& work, bool exchanged) {
    ReplacementState& r = State();
    if (exchanged) {
        FileIdentity old;
        bool exists = false;
        DosCheck(DosNameIdentity(work, old, exists), work);
        if (exists && SameFile(old, r.SeenIndex)) DosCheck(DosErase(work), work);
    }
    DosRemoveOnFailure({}, -1);
    RecordReleaseLease(Deletion.IndexFile);
    DosCheck(RecordClose(Deletion.IndexFile), Deletion.IndexTarget);
    FileLocksClose(r.Locks);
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
    bool exchanged = false, indexWritten = IndexWritten();
    if (indexWritten || !SwapIn(work, result, exchanged)) {
        ReopenWork(result, work);
        return AfterWriter(pass, indexWritten ? LetWriterIn(pass) : Verdict::Replaced);
    }
    // A board that found the old index by name just before the swap opens it
    // afterwards: the lease (or the checks) tell, and the old index goes back
    // in place for it, unless the new one was written as well.
    bool oldWritten = r.Leasing ? RecordLeaseBroken(Deletion.IndexFile)
                                : ChecksSawWrite(r.SeenIndex, Deletion.IndexFile, IndexSlot, true);
    if (oldWritten) {
        if (!exchanged)
            WriterInTheWay("the board wrote into the old " + Deletion.IndexTarget +
                           " as it was replaced; that write is not in the index");
        if (ResultWritten(result, resultState)) {
            DosRemoveOnFailure({}, -1);  // the old index stays at the work file's name, for the sysop
            WriterInTheWay("the board wrote into both the old and the new " + Deletion.IndexTarget +
                           " as it was replaced; the index holds the new one, and " + work + " the old one");
        }
        ExchangeBack(work);
        ReopenWork(result, work);
        return AfterWriter(pass, LetWriterIn(pass));
    }
    TakeResult(result, work, exchanged);
    return Placement::Placed;
}

}  // namespace

void WitnessIndex() {
    ReplacementState& r = State();
    r.Leasing = AwaitLease() == LeaseTake::Held;
    if (!r.Leasing) LockIndexForCopy();
    StartCopy();
}

void CopyPass(const PassSteps& pass) {
    ReplacementState& r = State();
    uint32_t blocks = 0;
    bool look = r.Leasing;  // a break may have come before the pass began
    bool changed[RecordsPerBlock];
    for (;;) {
        if (r.Leasing && (look || DosLeaseBreakSignalled()) && RecordLeaseBroken(Deletion.IndexFile)) {
            Placement next = AfterWriter(pass, LetWriterIn(pass));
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
    RecordClose(Deletion.WorkFile);
    DosFailureCleanup();
    RecordReleaseLease(Deletion.IndexFile);
    RecordClose(Deletion.IndexFile);
    FileLocksClose(r.Locks);
    std::string state = r.PassOnePlaced ? "pass 1's marks were applied, pass 2's were not"
                                        : "the index was left as it is";
    std::string shown = ShownName(what);
    NoteNotApplied(shown + "; " + state);
    ScreenCursorMode(0);
    ScreenGotoRC(23, 1);
    DosExitWithMessage(ExitWriterInTheWay, "Vexlor: " + shown + "; " + state);
}
