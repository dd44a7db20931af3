// The index that pass 1's result replaced, held until the run's result is
// in place. A board may have found it before the replacement, through a
// handle it holds or a second name, and open it for writing at any later
// moment: while it is held (open, under its lease where it had one, at pass
// 1's work name) such an opener is reported like one of the index. Its name
// goes only at the end, since a file without a name could not be brought
// back. The decisions over it are made in replace.cpp.
#pragma once

#include <string>

#include "platform/host/host.h"

// Its slot among the run's write reports.
constexpr int ReplacedReportSlot = 2;

bool ReplacedHeld();
// The cheap test of a pass's loop, after a lease break was signalled.
bool ReplacedLeaseBroken();
// After pass 1's exchange: the pass's index, now at `work`, is held there.
void HoldReplaced(const std::string& work);
// The replaced index closed (a board waiting in its open goes on into it);
// its name stays, and is returned, for the sysop.
std::string KeepReplaced();
// It lets go and its name goes; the caller has just asked the kernel (or
// the checks) for a writer.
void EraseReplaced();
// After its name and the index's were swapped back: it is the pass's index
// again, still under its lease, and goes with the deleted count before pass 1.
void ReplacedBecomesIndex();
// Erases `name` (and syncs its folder, so that no stale copy of the index
// comes back after a crash) where `file` still stands there.
void EraseIfStill(const std::string& name, const FileIdentity& file);
