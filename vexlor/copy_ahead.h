// How the index's bytes reach a pass's work file. While the index is under
// our read lease nothing can change it between the kernel's copy of a window
// and the block loop's read of the same records: the kernel copies the index
// into the work file a window ahead of the loop, and the run writes only
// what the pass changed, from a block's first changed record to its last
// (one write a block at most, as before). Without the lease, or where the
// kernel cannot copy from file to file, every block the loop read is
// written, as read and judged. The work file's position is where the copied
// bytes end; the pass's CopiedRecords is where the judged ones end.
#pragma once

#include <cstdint>

// The work file goes to the disk while the pass runs, in parts of this many
// blocks (about 8 MB), so that the sync before the replacement is short; the
// kernel's copy runs the same part ahead of the block loop.
constexpr uint32_t BlocksPerFlush = 200;

// Before the block at `copied` is read: room on the disk for the whole
// index where the work file is new (the file system then allocates nothing
// while the pass writes, and a disk without that room fails the pass at
// once), and the next window, where the kernel may copy (`witnessed`: the
// lease holds the index still).
uint16_t AheadOfBlock(uint64_t copied, bool witnessed);
// The judged block of `got` records at `copied` into the work file: the
// changed ones (`changed`) where the window already holds the block, all of
// them where it does not.
uint16_t PutBlock(uint64_t copied, const uint8_t* block, uint32_t got, const bool* changed);
// The work file back to the judged records, `copied`: what was copied past
// them is dropped (the board may have written those records since).
uint16_t DropAhead(uint64_t copied);
