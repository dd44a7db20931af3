// The replacement of the index by a pass's work file, beside a board that
// may write the index while the run works. A pass copies the index into its
// work file; once the copy is complete and the index is known to hold
// nothing the copy lacks, the work file takes the index's place in one
// step. The kernel is the witness where it can be: a read lease on the
// index reports every opener for writing (any user, any name, however slow)
// and holds it back until the run lets go; the exchange of the two names
// shows which file the work file displaced. Where no lease can be had the
// run falls back to what it can check itself: write reports, the index's
// size and time, record locks, and the processes it may look at.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos.h"
#include "platform/witness.h"

// One pass as the replacement sees it.
struct PassSteps {
    const char* WorkName;              // without its folder
    void (*Record)(uint8_t* record);   // the per-record step, also for records the board appends
    void (*ShowBlock)();               // the screen rows of the pass, once a block
    void (*Begin)();                   // the pass's counters as they stand where it begins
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
    WriteReports Reports;     // slot 0: the index being copied; slot 1: the finished work file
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
    bool PassOneAgain = false;  // set by pass 2's copy: the index changed under it
    bool PassOnePlaced = false;
    uint64_t DeletedAtPassStart = 0;
    uint64_t DeletedAfterPassOne = 0;
    std::vector<int64_t> SurplusAtPassStart;
};

// The pass's index (Deletion.IndexFile, open for reading) under the witness
// of the kernel, or under the board's record locks where there is none;
// waits (a bounded time) for a process that holds it open for writing.
void WitnessIndex();
// The copy of the whole index through the pass's step into Deletion.WorkFile,
// from the record where it stands; a board that writes meanwhile is let in
// and the copy goes on, or the pass begins again, as its write requires.
void CopyPass(const PassSteps& pass);
// Puts the pass's work file in the place of the index, or tells why it
// could not (the index is then as the board left it).
Placement PlaceResult(const PassSteps& pass);
// The pass from its first record again, over the index as it stands.
void RestartPass(const PassSteps& pass);
// After pass 1's result took the index's place: the files of pass 2.
void OpenCountPassFiles();
// Pass 1 must run again (the board changed the index pass 2 reads): pass 2's
// work file goes and pass 1's files are opened afresh.
void ReopenPassOne();
// Ends the run with ExitWriterInTheWay after another writer kept it from
// applying its result: the logs and standard error say so.
[[noreturn]] void WriterInTheWay(const std::string& what);
