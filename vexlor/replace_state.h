// What the replacement of the index knows of a pass and keeps of a run
// (see replace.h): plain records, part of the run's state.
#pragma once

#include <cstdint>

#include "platform/dos/dos_records.h"
#include "platform/sharing/witness.h"
#include "platform/host/host.h"
#include "platform/sharing/board_sharing.h"

// One pass as the replacement sees it.
struct PassSteps {
    const char* WorkName;              // without its folder
    // The per-record step, also for records the board appends; true when it
    // changed the record (only changed records are written where the index's
    // bytes reach the work file inside the kernel).
    bool (*Record)(uint8_t* record);
    void (*ShowBlock)();               // the screen rows of the pass, once a block
    // Pass 2 relies on pass 1's counts of the whole index: any change of the
    // index after pass 1 read it means pass 1 must run again.
    bool CountsOnPassOne;
};

enum class Placement : uint8_t {
    Placed,    // the work file is the index
    GoOn,      // the board wrote, but only added records: copy them, then place again
    Again,     // the pass (pass 1), or pass 1 and pass 2, must run again over the index as it stands
};

// The run's replacement state; part of the run's state, so that a fresh
// RunState starts it afresh.
struct ReplacementState {
    bool Leasing = false;     // the index is under a read lease of ours
    bool FallbackTold = false;
    WriteReports Reports;     // slot 0: the index being copied; 1: the finished work file; 2: Replaced
    FileLocks Locks;          // the board's record locks, honoured where there is no lease
    FileIdentity SeenIndex;   // the index the pass reads
    FileIdentity WorkIdentity;
    uint64_t CopiedRecords = 0;
    // Without a lease: the records as read, and as written, so that a change
    // of the index shows; pass 2 compares what it read with pass 1's result.
    uint64_t ReadHash = 0;
    uint64_t WrittenHash = 0;
    uint64_t PassOneRecords = 0;
    uint64_t PassOneHash = 0;
    int Restarts = 0;
    int Rounds = 0;
    int64_t WaitedMs = 0;     // all the run's waits for the board together
    bool LookSkipped = false; // the looks at the processes took their budget
    int64_t LookSpentMs = 0;  // what they took so far
    bool PassOneAgain = false;  // set by pass 2's copy: the index changed under it
    bool PassOnePlaced = false;
    uint64_t DeletedAtPassStart = 0;  // where the pass's count of marks began (BeginPassCounts)
    uint64_t DeletedAfterPassOne = 0;
    // The index that pass 1's result replaced, still held (read-only, under
    // its lease where it had one) at pass 1's work name until the run's
    // result is in place, so that a board that found it before (a handle it
    // holds, a second name) and opens it for writing during pass 2 is seen
    // as in pass 1. Closed while pass 1 runs.
    RecordFile Replaced;
    FileIdentity ReplacedIdentity;
    bool ReplacedLeased = false;
    bool RenamesOnly = false;  // the file system cannot exchange names (seen at pass 1's swap)
    uint64_t DeletedBeforePassOne = 0;  // the count the replaced index goes with
    bool SendRefused = false;  // the kernel cannot copy the index into a work file: read and write
};

