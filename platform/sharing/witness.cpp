// The kernel as witness of other writers: leases and write reports.
#include "platform/sharing/witness.h"

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/dos/dos_process.h"
#include "platform/host/host.h"
#include "platform/host/host_flags.h"

// ---------------------------------------------------------------------------
// Leases

namespace {

// The leases' state across calls: a break told by the signal, and whether
// its handler is in place.
struct LeaseState {
    volatile sig_atomic_t LeaseBreaks = 0;
    bool BreakHandlerInstalled = false;
};
LeaseState L;

void OnLeaseBreak(int) { L.LeaseBreaks = 1; }

}  // namespace

LeaseTake RecordTakeLease(RecordFile& file, int& error) {
    error = 0;
    if (!L.BreakHandlerInstalled) {
        // The break is told by SIGIO, whose default would end the program; a
        // report must not fail the read or write it interrupts, and a mask
        // inherited from the starter (a scheduler) must not hold it back.
        if (DosHost.SignalHandle(SIGIO, OnLeaseBreak, true, nullptr) != 0 ||
            DosHost.SignalMask(SignalsUnblock, SignalBit(SIGIO), nullptr) != 0) {
            error = errno;
            return LeaseTake::Unavailable;
        }
        L.BreakHandlerInstalled = true;
    }
    if (DosHost.SetLease(file.Handle, F_RDLCK) == 0) return LeaseTake::Held;
    error = errno;
    if (error == EAGAIN || error == EBUSY) return LeaseTake::WriterOpen;
    // Neither the owner nor allowed to lease others' files, or a file
    // system without leases.
    return LeaseTake::Unavailable;
}

bool RecordLeaseBroken(const RecordFile& file) {
    if (file.Handle < 0) return true;
    return DosHost.GetLease(file.Handle) != F_RDLCK;
}

bool RecordWriterPending(RecordFile& file) {
    if (RecordLeaseBroken(file)) return true;
    // Taking the lease held already changes nothing, unless a writer counts.
    return DosHost.SetLease(file.Handle, F_RDLCK) != 0;
}

void RecordReleaseLease(const RecordFile& file) {
    if (file.Handle >= 0) (void)DosHost.SetLease(file.Handle, F_UNLCK);
}

bool RecordLeaseStands(const RecordFile& file) {
    if (file.Handle < 0) return false;
    // The kernel lists the leases of a handle among its locks.
    std::string path = "/proc/self/fdinfo/" + std::to_string(file.Handle);
    int fd = DosHost.Open(path.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    std::string text;
    char chunk[1024];
    int64_t n;
    while ((n = DosHost.Read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
    DosHost.Close(fd);
    return n == 0 && text.find(" LEASE ") != std::string::npos;
}

bool DosLeaseBreakSignalled() {
    if (!L.LeaseBreaks) return false;
    L.LeaseBreaks = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Write reports

namespace {

uint32_t EventsOf(uint32_t kinds) {
    return (kinds & ReportWritten ? IN_MODIFY : 0) | (kinds & ReportWriterClosed ? IN_CLOSE_WRITE : 0) |
           (kinds & ReportAttributes ? IN_ATTRIB : 0) |
           // A name removed or added changes the link count: IN_ATTRIB.
           (kinds & ReportNames ? IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF : 0);
}

uint32_t KindsOf(uint32_t mask) {
    return (mask & IN_MODIFY ? ReportWritten : 0) | (mask & IN_CLOSE_WRITE ? ReportWriterClosed : 0) |
           (mask & IN_ATTRIB ? ReportAttributes | ReportNames : 0) |
           (mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT) ? ReportNames : 0);
}

}  // namespace

bool ReportsWatch(WriteReports& reports, int slot, const RecordFile& file) {
    return ReportsWatchHandle(reports, slot, file.Handle, ReportWritten | ReportWriterClosed | ReportAttributes);
}

bool ReportsWatchHandle(WriteReports& reports, int slot, int handle, uint32_t kinds) {
    if (slot < 0 || slot >= ReportSlots || handle < 0) return false;
    if (reports.Watcher < 0) {
        reports.Watcher = DosHost.WatchOpen();
        if (reports.Watcher < 0) return false;
    }
    // The open file itself, whatever its name is now or becomes.
    std::string path = "/proc/self/fd/" + std::to_string(handle);
    int watch = DosHost.WatchAdd(reports.Watcher, path.c_str(), EventsOf(kinds));
    if (watch < 0) return false;
    // Another slot may share the watch (one file): both then see its reports.
    reports.Watches[slot] = watch;
    reports.Seen[slot] = 0;
    return true;
}

void ReportsCollect(WriteReports& reports) {
    if (reports.Watcher < 0) return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        int64_t n = DosHost.Read(reports.Watcher, buffer, sizeof buffer);
        if (n <= 0) {
            // EAGAIN: nothing more. Any other failure loses reports.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                for (uint32_t& seen : reports.Seen) seen |= EveryReport;
            return;
        }
        for (int64_t at = 0; at + int64_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW)
                for (uint32_t& seen : reports.Seen) seen |= EveryReport;
            for (int slot = 0; slot < ReportSlots; ++slot)
                if (reports.Watches[slot] == event->wd) reports.Seen[slot] |= KindsOf(event->mask);
            at += int64_t(sizeof(inotify_event)) + event->len;
        }
    }
}

void ReportsWait(WriteReports& reports, int ms) {
    if (reports.Watcher < 0) {
        DosSleepMs(uint32_t(ms));
        return;
    }
    (void)DosHost.Poll(reports.Watcher, ms);
    ReportsCollect(reports);
}

void ReportsClear(WriteReports& reports, int slot) {
    if (slot >= 0 && slot < ReportSlots) reports.Seen[slot] = 0;
}

void ReportsClose(WriteReports& reports) {
    if (reports.Watcher >= 0) DosHost.Close(reports.Watcher);
    reports = WriteReports{};
}
