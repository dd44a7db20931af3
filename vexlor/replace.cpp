// The replacement of the index by a pass's work file, told from the top:
// the two placings of a run (pass 1's result, then pass 2's), the copy of a
// pass, and what a board's write at each moment leads to; see replace.h.
// The names are moved in replace_swap.cpp, the index pass 1 replaced is
// held in replaced_index.cpp, the bytes are copied in copy_ahead.cpp, the
// witness's two modes are made in witness_modes.cpp.
#include "vexlor/replace.h"

#include <algorithm>
#include <cstring>

#include "common/screen.h"
#include "vexlor/copy_ahead.h"
#include "vexlor/replace_swap.h"
#include "vexlor/witness_modes.h"
#include "vexlor/replaced_index.h"
#include "vexlor/vexlor.h"
#include "platform/dos/dos_errors.h"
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

enum class Verdict : uint8_t { Unchanged, Appended, Changed, Replaced };

// What a placing, or a board's write met during the copy, means for the
// pass: decided in one place (Follow) for both passes.
enum class NextStep : uint8_t {
    Done,          // the work file is the index
    CopyOn,        // copy what the board added, then place again
    PassAgain,     // pass 1 has begun again over the index as it stands
    PassOneAgain,  // under pass 2: pass 1, its report and pass 2 must run again
};
NextStep Follow(const PassSteps& pass, Placement placed);

ReplacementState& State();
std::string WorkPath(std::string_view name);
Placement PlaceResult(const PassSteps& pass);
Placement SwapInResult(const PassSteps& pass, const std::string& work);
Verdict LetWriterIn(const PassSteps& pass);
Placement AfterWriter(const PassSteps& pass, Verdict verdict);
Placement BringBackReplaced(const PassSteps& pass);
void TakeResult(const PassSteps& pass, RecordFile& result, const std::string& work);
void ReopenWork(RecordFile& result, const std::string& work, const FileIdentity& written);
bool ReplacedWritten();
void RestartPass(const PassSteps& pass);
void OpenCountPassFiles();
void ReopenPassOne();
bool IndexWritten();
void OpenResult(RecordFile& result, const std::string& work, FileIdentity& written);
bool ResultWritten(RecordFile& result, const FileIdentity& written);
void StartCopy();
bool IndexNameMoved();

}  // namespace

// Pass 1's result in the index's place, the report written anew from the
// pass's counts each time the pass goes on or begins again; then pass 2's files.
void PlacePassOne(void (*writeReport)()) {
    for (;;) {
        std::vector<int64_t> live = Deletion.LiveCount;
        writeReport();
        Placement placed = PlaceResult(AgeSteps);
        NextStep next = Follow(AgeSteps, placed);
        if (next == NextStep::Done) break;
        // Going on, the pass counts on from where it stood, not from the
        // report's surpluses; begun again, it counts from none.
        if (next == NextStep::CopyOn) Deletion.LiveCount = live;
        CopyPass(AgeSteps);
    }
    OpenCountPassFiles();
}

// Pass 2's result in the index's place. Its counts follow what the run
// keeps: when the board changed the index after pass 1 counted it (during
// pass 2, in the index, or in the index pass 1 replaced), pass 1 runs again
// over the index as it stands, with its report, and pass 2 after it.
void PlacePassTwo() {
    ReplacementState& r = State();
    for (;;) {
        if (!r.PassOneAgain) {
            NextStep next = Follow(CountSteps, PlaceResult(CountSteps));
            if (next == NextStep::Done) break;
            if (next == NextStep::CopyOn) {
                CopyPass(CountSteps);
                continue;
            }
        }
        ReopenPassOne();
        AgePass();
        WriteRunReport();
        CountPass();
    }
    RecordReleaseLease(Deletion.IndexFile);
    DosCheck(RecordClose(Deletion.IndexFile), Deletion.IndexTarget);
    ReportsClose(r.Reports);
}

void BeginPassCounts(const PassSteps& pass, uint64_t deleted) {
    ReplacementState& r = State();
    r.DeletedAtPassStart = deleted;
    Deletion.DeletedCount = deleted;
    if (pass.CountsOnPassOne) {
        Deletion.CountNumber = 0;
    } else {
        Deletion.MessageNumber = 0;
        std::fill(Deletion.LiveCount.begin(), Deletion.LiveCount.end(), 0);
    }
    r.CopiedRecords = 0;
    r.ReadHash = 0;
    r.WrittenHash = 0;
}

void WitnessIndex() {
    ReplacementState& r = State();
    r.Leasing = AwaitLease(Deletion.IndexFile, Deletion.IndexTarget, IndexSlot) == LeaseTake::Held;
    Witness().Begin();
    StartCopy();
}


void CopyPass(const PassSteps& pass) {
    ReplacementState& r = State();
    const std::string work = WorkPath(pass.WorkName);  // named once, not for every block
    uint32_t blocks = 0;
    bool look = Witness().KernelHolds || ReplacedHeld();  // a break may have come before the pass began
    bool changed[RecordsPerBlock];
    for (;;) {
        if (look || DosLeaseBreakSignalled()) {
            // The replaced index is asked first, in the same way as the index.
            Placement next = Placement::GoOn;
            if (ReplacedLeaseBroken())
                next = BringBackReplaced(pass);
            else if (Witness().LeaseBroken(Deletion.IndexFile))
                next = AfterWriter(pass, LetWriterIn(pass));
            NextStep step = Follow(pass, next);
            if (step == NextStep::PassOneAgain) return;
            // The board may have written what was copied ahead of the pass.
            if (step == NextStep::CopyOn) AbandonOnError(DropAhead(r.CopiedRecords), work);
        }
        look = false;
        if (RecordEof(Deletion.IndexFile)) break;
        AbandonOnError(AheadOfBlock(r.CopiedRecords, Witness().KernelHolds), work);
        uint32_t got = 0;
        AbandonOnError(RecordRead(Deletion.IndexFile, RecordBuffer, RecordsPerBlock, &got), Deletion.IndexTarget);
        Witness().BlockRead(got);
        for (uint32_t i = 0; i < got; ++i) changed[i] = pass.Record(RecordBuffer + size_t(i) * IndexRecordSize);
        if (got) pass.ShowBlock();
        Witness().BlockJudged(pass, got);
        uint16_t code = PutBlock(r.CopiedRecords, RecordBuffer, got, changed);
        r.CopiedRecords += got;
        // Only what the pass has judged goes to the disk: the records ahead
        // of it may still be written.
        if (code == DosOk && ++blocks % BlocksPerFlush == 0)
            code = RecordStartFlush(Deletion.WorkFile, r.CopiedRecords);
        AbandonOnError(code, work);
        // Less than one whole record left (or the index shrank under us).
        if (got == 0) break;
    }
    AbandonOnError(DropAhead(r.CopiedRecords), work);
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


namespace {

ReplacementState& State() { return Deletion.Replacement; }

// Pass 1 begins again here at once; pass 2 leaves pass 1's run to its
// placing (PlacePassTwo), the flag telling it.
NextStep Follow(const PassSteps& pass, Placement placed) {
    switch (placed) {
        case Placement::Placed: return NextStep::Done;
        case Placement::GoOn: return NextStep::CopyOn;
        case Placement::Again: break;
    }
    if (pass.CountsOnPassOne) {
        State().PassOneAgain = true;
        return NextStep::PassOneAgain;
    }
    RestartPass(pass);
    return NextStep::PassAgain;
}

std::string WorkPath(std::string_view name) { return Deletion.WorkFolder + std::string(name); }


Placement PlaceResult(const PassSteps& pass) {
    ReplacementState& r = State();
    std::string work = WorkPath(pass.WorkName);
    if (Witness().ReadOtherThanPassOne(pass)) return AfterWriter(pass, Verdict::Changed);
    uint64_t copied = r.CopiedRecords, hash = r.WrittenHash;
    Placement placed = SwapInResult(pass, work);
    if (placed == Placement::Placed && !pass.CountsOnPassOne) {
        r.PassOnePlaced = true;
        r.PassOneRecords = copied;
        r.PassOneHash = hash;
        r.DeletedAfterPassOne = Deletion.DeletedCount;
    }
    return placed;
}


// The replacement proper: the work file complete and on the disk, the last
// look at the index, the swap, and what the old index shows after it.
Placement SwapInResult(const PassSteps& pass, const std::string& work) {
    ReplacementState& r = State();
    AbandonOnError(RecordSync(Deletion.WorkFile), work);
    AbandonOnError(RecordClose(Deletion.WorkFile), work);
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
    bool oldWritten = IndexWritten();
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


// Another process opened the index for writing (or the checks saw a write):
// it is let in, waited for, and then what it did is read off the index.
// Pass 1 can go on over records the board added; pass 2 relies on pass 1's
// counts of the whole index, so any change means pass 1 again.
Verdict LetWriterIn(const PassSteps& pass) {
    ReplacementState& r = State();
    if (++r.Rounds > MaxRounds) WriterInTheWay("the board kept writing " + Deletion.IndexTarget + " during the run");
    uint64_t upTo = r.CopiedRecords, before = r.ReadHash;
    if (!Witness().LetIn(pass, upTo, before)) return Verdict::Changed;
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


// The work file back under its own name, open for writing at its end, so
// that the pass can go on into it. Its lease is looked at first: a board
// that opened it while it stood in the index's place is let in.
void ReopenWork(RecordFile& result, const std::string& work, const FileIdentity& written) {
    if (ResultWritten(result, written)) Witness().AskedAtIndexName(result, work);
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
    return ModeOf(r.ReplacedLeased).Written(r.Replaced, r.ReplacedIdentity, ReplacedReportSlot, true);
}


void RestartPass(const PassSteps& pass) {
    ReplacementState& r = State();
    // The work file stays armed for removal until the new one takes its name.
    RecordClose(Deletion.WorkFile);
    RecordReleaseLease(Deletion.IndexFile);
    RecordClose(Deletion.IndexFile);
    FileLocksClose(r.Locks);
    BeginPassCounts(pass, r.DeletedAtPassStart);
    DosCheck(RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize), Deletion.IndexTarget);
    WitnessIndex();
    DosCheck(CreateWorkFile(pass.WorkName), WorkPath(pass.WorkName));
}

void OpenCountPassFiles() {
    BeginPassCounts(CountSteps, Deletion.DeletedCount);
    // Pass 1's result has been under a lease of ours since before it took
    // the index's place; without one, its locks and checks begin here.
    Witness().Begin();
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
    BeginPassCounts(AgeSteps, r.DeletedAfterPassOne);
    DosCheck(RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize), Deletion.IndexTarget);
    WitnessIndex();
    DosCheck(CreateWorkFile(AgeWorkName), WorkPath(AgeWorkName));
}


// Before a step that cannot be undone: the lease taken again, so that an
// opener held on its way in counts too (or the checks, without a lease).
bool IndexWritten() {
    return Witness().Written(Deletion.IndexFile, State().SeenIndex, IndexSlot, true);
}


// The finished work file, read-only and under a lease of its own, before it
// takes the index's place: a board that opens the new index for writing is
// then seen as well.
void OpenResult(RecordFile& result, const std::string& work, FileIdentity& written) {
    ReplacementState& r = State();
    DosCheck(RecordOpenRead(result, work, IndexRecordSize), work);
    DosCheck(RecordIdentity(result, written), work);
    if (!SameFile(written, r.WorkIdentity)) WriterInTheWay(work + " is no longer the work file this run wrote");
    Witness().WatchResult(result, work);
    ReportsClear(r.Reports, ResultSlot);
}


bool ResultWritten(RecordFile& result, const FileIdentity& written) {
    return Witness().Written(result, written, ResultSlot, false);
}


// The where-it-stands of the pass's index, for a copy from its start (the
// copy's place and hashes are set by BeginPassCounts).
void StartCopy() {
    ReplacementState& r = State();
    DosCheck(RecordIdentity(Deletion.IndexFile, r.SeenIndex), Deletion.IndexTarget);
    Deletion.IndexFile.Size = uint64_t(r.SeenIndex.Size) / IndexRecordSize;
    DosCheck(RecordReadAhead(Deletion.IndexFile), Deletion.IndexTarget);
    ReportsCollect(r.Reports);
    ReportsClear(r.Reports, IndexSlot);
}

bool IndexNameMoved() { return !NameHolds(Deletion.IndexTarget, State().SeenIndex); }

}  // namespace
