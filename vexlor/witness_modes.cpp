// The witness's two modes, their waits and looks; see witness_modes.h.
#include "vexlor/witness_modes.h"

#include <algorithm>
#include <cstring>

#include "vexlor/vexlor.h"
#include "platform/host/failure_cleanup.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/dos_replace.h"
#include "platform/dos/dos_text.h"
#include "platform/sharing/board_sharing.h"

namespace {

// How long the run waits for the board's record locks.
constexpr uint32_t BoardLockWaitMs = 10000;
// How long the run waits in all, by default, for processes that hold the
// index open for writing to close it; VEXLOR_WRITER_WAIT sets it in seconds.
// Beside a board that never stops writing the run thus ends within that
// time (and the copies of its passes), with 76.
constexpr uint32_t DefaultWriterWaitMs = 10000;
constexpr uint32_t MaxWriterWaitSeconds = 24 * 3600;
// How long the looks at the processes may take in all (without a lease).
constexpr int64_t LookBudgetMs = 1000;
constexpr uint32_t WriteKinds = ReportWritten | ReportAttributes;

ReplacementState& State() { return Deletion.Replacement; }

// A whole number of seconds; anything else gives the default.
uint32_t WriterWaitMs() {
    int32_t seconds = 0;
    bool tooLarge = false;
    if (!DosTextToInteger(DosGetEnv("VEXLOR_WRITER_WAIT"), seconds, tooLarge) || seconds < 0)
        return tooLarge ? MaxWriterWaitSeconds * 1000 : DefaultWriterWaitMs;
    return uint32_t(std::min<int64_t>(seconds, MaxWriterWaitSeconds)) * 1000;
}

// What is left of the run's time for the board.
int64_t WaitLeftMs() { return int64_t(WriterWaitMs()) - State().WaitedMs; }

std::string SecondsText(int64_t ms) { return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100); }

std::string WaitedText() {
    return "the run waited " + SecondsText(State().WaitedMs) + " s for the board in all (VEXLOR_WRITER_WAIT " +
           SecondsText(WriterWaitMs()) + " s)";
}

// The look at the processes for a writer of `file`. With very many
// processes the run's looks together would cost seconds: once they have
// taken their budget they are skipped for the rest of the run, which says
// so once.
bool VisibleWriter(const FileIdentity& file, OpenWriter& writer) {
    ReplacementState& r = State();
    if (r.LookSkipped) return false;
    int64_t start = DosClockMs();
    WriterLook look = DosLookForWriter(file, writer, uint32_t(std::max<int64_t>(1, LookBudgetMs - r.LookSpentMs)));
    r.LookSpentMs += DosClockMs() - start;
    if (look != WriterLook::CutShort) return look == WriterLook::Found;
    r.LookSkipped = true;
    WriteStandardError("Vexlor: the looks at other processes for writers of " + ShownName(Deletion.IndexTarget) +
                       " took " + SecondsText(LookBudgetMs) +
                       " s in all and are skipped from here on; other writers are seen only through write reports, "
                       "the index's size and time, and record locks\n");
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

}  // namespace

namespace {

// The board's record lock on the index, shared or exclusive, within what is
// left of the run's time for the board.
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

}  // namespace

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

namespace {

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

// Read and write failures of a pass: the index is untouched, and an
// incomplete work file would only keep the disk full for the board.
[[noreturn]] void AbandonWork(uint16_t code, std::string_view what) {
    RecordClose(Deletion.WorkFile);
    DosFailureCleanup();
    RunTimeError(code, what);
}

}  // namespace

void AbandonOnError(uint16_t code, std::string_view what) {
    if (code != DosOk) AbandonWork(code, what);
}


namespace {

// The hash of a file's first `records` records; `whole` is false when it
// holds fewer. Leaves the file at record `backTo`.
uint64_t HashPart(RecordFile& file, uint64_t records, bool& whole, uint64_t backTo) {
    AbandonOnError(RecordSeek(file, 0), file.Name);
    uint64_t hash = 0, left = records;
    whole = true;
    while (left > 0) {
        uint32_t want = left < RecordsPerBlock ? uint32_t(left) : RecordsPerBlock;
        uint32_t got = 0;
        AbandonOnError(RecordRead(file, RecordBuffer, want, &got), file.Name);
        hash = HashRecords(hash, RecordBuffer, got);
        left -= got;
        if (got != want) {
            whole = false;
            break;
        }
    }
    AbandonOnError(RecordSeek(file, backTo), file.Name);
    return hash;
}

}  // namespace

// The same of the index, left where the copy stands.
uint64_t HashIndexPart(uint64_t records, bool& whole) {
    return HashPart(Deletion.IndexFile, records, whole, State().CopiedRecords);
}


namespace {

// A write into the work file while it stood at the index's name ends the
// run, that file kept.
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

}  // namespace



namespace {

// The lease: the kernel tells of every opener for writing and holds it in
// its open until the run lets go.
void NothingMore() {}
bool LeaseWritten(RecordFile& file, const FileIdentity&, int, bool) { return RecordWriterPending(file); }
bool LeaseIsBroken(RecordFile& file) { return RecordLeaseBroken(file); }

bool LeaseLetIn(const PassSteps& pass, uint64_t& upTo, uint64_t& hash) {
    ReplacementState& r = State();
    // The opener waits in its open while the lease stands: what is read
    // now is what the pass read.
    FileIdentity now;
    DosCheck(RecordIdentity(Deletion.IndexFile, now), Deletion.IndexTarget);
    if (pass.CountsOnPassOne) upTo = uint64_t(now.Size) / IndexRecordSize;
    bool whole = false;
    hash = HashIndexPart(upTo, whole);
    if (!whole || !RecordLeaseStands(Deletion.IndexFile)) return false;
    RecordReleaseLease(Deletion.IndexFile);
    r.Leasing = AwaitLease(Deletion.IndexFile, Deletion.IndexTarget, IndexSlot) == LeaseTake::Held;
    Witness().Begin();  // where the lease went: the checks from here on
    return true;
}

// The finished work file under a lease of its own. The index could be
// leased, so a refusal here is the host failing, not a writer: it ends the
// run as a failed call does.
void LeaseWatchResult(RecordFile& result, const std::string& work) {
    int error = 0;
    LeaseTake take = RecordTakeLease(result, error);
    if (take == LeaseTake::WriterOpen) WriterInTheWay(work + " was opened for writing by another program");
    if (take != LeaseTake::Held) AbandonWork(DosErrorFromErrno(error, false), work);
}

bool NeverOtherThanPassOne(const PassSteps&) { return false; }
void NoReadHash(uint32_t) {}
void NoWrittenHash(const PassSteps&, uint32_t) {}

// The checks: what the run can see itself of a write since the pass read
// the index (or, after the exchange, since the old index was put aside).
bool ChecksWritten(RecordFile& file, const FileIdentity& seen, int slot, bool lookAtProcesses) {
    ReplacementState& r = State();
    ReportsCollect(r.Reports);
    if (r.Reports.Seen[slot] & WriteKinds) return true;
    FileIdentity now;
    DosCheck(RecordIdentity(file, now), Deletion.IndexTarget);
    if (now.Size != seen.Size || now.ModifiedNs != seen.ModifiedNs) return true;
    OpenWriter writer;
    return lookAtProcesses && VisibleWriter(seen, writer);
}

bool NoLeaseToBreak(RecordFile&) { return false; }

bool ChecksLetIn(const PassSteps&, uint64_t&, uint64_t&) {
    FileLocksRelease(State().Locks);
    AwaitNoVisibleWriter();
    TakeIndexLock(false);
    return true;
}

void ChecksWatchResult(RecordFile& result, const std::string&) { ReportsWatch(State().Reports, ResultSlot, result); }

// No lease told of the opener: whatever it wrote cannot be told apart.
void ChecksAskedAtIndexName(RecordFile&, const std::string& work) { WorkWritten(work); }

// The index locked against the board's writers; pass 2 compares what it
// read with pass 1's result.
bool ChecksReadOtherThanPassOne(const PassSteps& pass) {
    ReplacementState& r = State();
    TakeIndexLock(true);
    return pass.CountsOnPassOne && (r.CopiedRecords != r.PassOneRecords || r.ReadHash != r.PassOneHash);
}

// The records as read, and as written, so that a change of the index shows.
void ChecksReadHash(uint32_t got) { State().ReadHash = HashRecords(State().ReadHash, RecordBuffer, got); }

void ChecksWrittenHash(const PassSteps& pass, uint32_t got) {
    if (!pass.CountsOnPassOne) State().WrittenHash = HashRecords(State().WrittenHash, RecordBuffer, got);
}

const WitnessMode LeaseMode = {true,         NothingMore,      LeaseWritten,          LeaseIsBroken, LeaseLetIn,
                               LeaseWatchResult, LetInAtWork, NeverOtherThanPassOne, NoReadHash,   NoWrittenHash};
const WitnessMode ChecksMode = {false,           LockIndexForCopy,       ChecksWritten,
                                NoLeaseToBreak,  ChecksLetIn,            ChecksWatchResult,
                                ChecksAskedAtIndexName, ChecksReadOtherThanPassOne, ChecksReadHash,
                                ChecksWrittenHash};

}  // namespace

const WitnessMode& ModeOf(bool leased) { return leased ? LeaseMode : ChecksMode; }

const WitnessMode& Witness() { return ModeOf(State().Leasing); }

