// What the kernel can witness of other writers of a file: a read lease
// (every open of the file for writing, by any process of this machine, is
// reported and held back until the lease is let go), write reports of the
// file's changes.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_records.h"

enum class LeaseTake : uint8_t {
    Held,         // nobody has the file open for writing, and any later opener is reported
    WriterOpen,   // another process has the file open for writing now
    Unavailable,  // this process may not lease the file (neither its owner nor root), or the file system cannot
};
// A read lease on a record file opened for reading. `error` is the host's
// reason when the lease is unavailable.
LeaseTake RecordTakeLease(RecordFile& file, int& error);
// True when another process has asked to open the file for writing (or to
// cut it) since the lease was taken, or the lease is gone; that process
// waits in its open until RecordReleaseLease.
bool RecordLeaseBroken(const RecordFile& file);
void RecordReleaseLease(const RecordFile& file);
// RecordLeaseBroken, or a writer on its way in: an open that has found the
// file but is held before it reaches the lease (by an on-access scanner's
// permission check, say) already counts as a writer to the kernel, which
// then refuses to grant the lease again. Asked before every step that
// cannot be undone; the lease stays as it was.
bool RecordWriterPending(RecordFile& file);
// The lease still stands (held, or broken with its opener still waiting).
// Once a break is older than the system's lease-break time the kernel drops
// the lease and lets the opener write: what was read before this answer
// came true is then known to be what the file held when the lease was taken.
bool RecordLeaseStands(const RecordFile& file);
// A lease break was signalled since the last call: a cheap test for a loop,
// after which RecordLeaseBroken tells which file.
bool DosLeaseBreakSignalled();

// Write reports on open files: what happened to them since the last look.
constexpr uint32_t ReportWritten = 1;       // its bytes or size changed
constexpr uint32_t ReportWriterClosed = 2;  // a handle that could write it was closed
constexpr uint32_t ReportAttributes = 4;    // its times, owner or mode changed
// A name of it went or came (a removal, a rename over it, a new link), it
// was moved, or its reports ended (the file gone, its file system unmounted).
constexpr uint32_t ReportNames = 8;
constexpr uint32_t EveryReport = ReportWritten | ReportWriterClosed | ReportAttributes | ReportNames;
constexpr int ReportSlots = 3;
struct WriteReports {
    int Watcher = -1;                 // -1: no reports on this host
    int Watches[ReportSlots] = {-1, -1, -1};
    uint32_t Seen[ReportSlots] = {};  // what was reported for each, or'ed up
};
// Starts reports for `file` in `slot` (any earlier watch of the slot goes).
// False where the host gives none: the caller then relies on other checks.
bool ReportsWatch(WriteReports& reports, int slot, const RecordFile& file);
// The same for any open handle, with the kinds of report asked for.
bool ReportsWatchHandle(WriteReports& reports, int slot, int handle, uint32_t kinds);
// Collects what the host reported, without waiting; a lost report (the
// queue ran over) counts as every kind for every slot.
void ReportsCollect(WriteReports& reports);
// Waits up to `ms` for a report (or returns at once where there are none).
void ReportsWait(WriteReports& reports, int ms);
void ReportsClear(WriteReports& reports, int slot);
void ReportsClose(WriteReports& reports);
