// The witness's two modes (the kernel's lease, or the run's own checks)
// behind one table, and the waits and looks they are made of: the lease taken once no
// process holds a file open for writing, the board's record locks, the look
// at the processes, and what write reports, size and time show. All waits
// of a run together stay within one bound, VEXLOR_WRITER_WAIT.
#pragma once

#include <string>

#include "platform/dos/dos_records.h"
#include "platform/sharing/witness.h"
#include "vexlor/replace_state.h"

// The slots of the run's write reports: the index being copied, the
// finished work file (the replaced index's is in replaced_index.h).
constexpr int IndexSlot = 0, ResultSlot = 1;

// The lease on a file, once no process has it open for writing (within
// what is left of the run's time for the board); Unavailable where none can
// be had, told once.
LeaseTake AwaitLease(RecordFile& file, const std::string& name, int slot);
// Without a lease: write reports on the file the pass reads, the board's
// record locks, on a handle of their own, and on that same file.
void LockIndexForCopy();
// The board's record lock on the index, shared or exclusive, within what is
// left of the run's time for the board.
void TakeIndexLock(bool exclusive);
// Without a lease, the writers that the look at the processes can see.
void AwaitNoVisibleWriter();

// The witness of the board's writes, in one of its two modes: the kernel's
// read lease on the file, or, where none can be had, the run's own checks
// (write reports, size and time, record locks, the look at the processes).
struct WitnessMode {
    // The kernel holds the file still and signals an opener: the index may
    // be copied ahead of the loop, and the loop looks for the signal.
    bool KernelHolds;
    // The pass's index is open, its lease taken or refused: what the mode
    // needs before the copy.
    void (*Begin)();
    // Whether `file` (seen as `seen`) was opened for writing or written;
    // asked before every step that cannot be undone.
    bool (*Written)(RecordFile& file, const FileIdentity& seen, int slot, bool lookAtProcesses);
    // The loop's cheap test after a signal.
    bool (*LeaseBroken)(RecordFile& file);
    // Lets the index's writer in and waits until it is done. `upTo` and
    // `hash` come in as the pass's copied records and their hash, and go out
    // as what the comparison afterwards must find; false: changed already.
    bool (*LetIn)(const PassSteps& pass, uint64_t& upTo, uint64_t& hash);
    // The finished work file, open for reading: watched like the index.
    void (*WatchResult)(RecordFile& result, const std::string& work);
    // A board asked for the work file while it stood at the index's name.
    void (*AskedAtIndexName)(RecordFile& result, const std::string& work);
    // The last hold on the index before the swap; true where pass 2 read
    // other records than pass 1 left.
    bool (*ReadOtherThanPassOne)(const PassSteps& pass);
    // A block read, and the same block judged.
    void (*BlockRead)(uint32_t got);
    void (*BlockJudged)(const PassSteps& pass, uint32_t got);
};
// The mode of a file under a lease of ours or not, and that of the pass's
// index: the one place that chooses.
const WitnessMode& ModeOf(bool leased);
const WitnessMode& Witness();


// The hash of a file's first `records` records; `whole` is false when it
// holds fewer. Leaves the file at record `backTo`.
uint64_t HashPart(RecordFile& file, uint64_t records, bool& whole, uint64_t backTo);
// The same of the index, left where the copy stands.
uint64_t HashIndexPart(uint64_t records, bool& whole);
// The work file was asked for writing while it stood at the index's name
// (the names swapped and back): under a lease the opener is let in, waited
// for, and the work file compared with what it held. A write there is not
// in the index the board has, so it ends the run, the work file kept.
void LetInAtWork(RecordFile& result, const std::string& work);
[[noreturn]] void WorkWritten(const std::string& work);
// Read and write failures of a pass: the index is untouched, and an
// incomplete work file would only keep the disk full for the board.
[[noreturn]] void AbandonWork(uint16_t code, std::string_view what);
void AbandonOnError(uint16_t code, std::string_view what);
