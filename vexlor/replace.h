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

#include <string>

#include "vexlor/replace_state.h"

// The one place that sets a pass's counters to where it begins, or begins
// again: its record number, the deleted count it begins from (kept for a
// beginning again), pass 1's live counts at none (pass 2 spends the
// surpluses pass 1's report left in them), and the copy's place and hashes
// at the index's first record. Called where a pass begins: the message
// base opened, pass 1 again, pass 2's files opened.
void BeginPassCounts(const PassSteps& pass, uint64_t deleted);
// The pass's index (Deletion.IndexFile, open for reading) under the witness
// of the kernel, or under the board's record locks where there is none;
// waits (a bounded time) for a process that holds it open for writing.
void WitnessIndex();
// The copy of the whole index through the pass's step into Deletion.WorkFile,
// from the record where it stands; a board that writes meanwhile is let in
// and the copy goes on, or the pass begins again, as its write requires.
void CopyPass(const PassSteps& pass);
// Pass 1's result in the index's place, after `writeReport` (written anew
// each time the pass goes on or begins again over the board's change); then
// pass 2's files, open.
void PlacePassOne(void (*writeReport)());
// Pass 2's result in the index's place; where the board changed what pass 1
// counted, pass 1, its report and pass 2 run again first. The index is
// closed after.
void PlacePassTwo();
