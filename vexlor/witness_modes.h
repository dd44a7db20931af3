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


// The same of the index, left where the copy stands.
uint64_t HashIndexPart(uint64_t records, bool& whole);
// Read and write failures of a pass end the run: the index is untouched,
// and an incomplete work file would only keep the disk full for the board.
void AbandonOnError(uint16_t code, std::string_view what);
