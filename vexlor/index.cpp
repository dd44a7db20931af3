// The message index: its record fields, the block loop that both passes
// copy it with, and the replacement of the index by a finished work file,
// beside a board that may write the index while a pass runs.
#include <cstring>

#include "common/screen.h"
#include "vexlor/vexlor.h"

uint8_t RecordBuffer[RecordsPerBlock * IndexRecordSize];

namespace {

// The work file goes to the disk while the pass runs, in parts of this many
// blocks (about 8 MB), so that the disk works while the pass copies and the
// sync before the replacement is short.
constexpr uint32_t BlocksPerFlush = 200;
// How long the run waits for the board: for its record locks, and for a
// process that holds the index open for writing to close it.
constexpr uint32_t BoardLockWaitMs = 10000;
constexpr uint32_t WriterWaitMs = 10000;
// Longer than the steps of a file's modification time on the usual file
// systems, so that a write after this pause changes that time.
constexpr uint32_t TimestampStepMs = 25;
// A pass starts again from the index as it stands this many times at most
// when the board changed what the pass had copied.
constexpr int MaxRestarts = 3;
constexpr int MaxRounds = 50;

FileLocks IndexLocks;
FileLocks NewIndexLocks;   // the work file's, from just before it becomes the index
FileIdentity SeenIndex;    // the index as the copy holds it
FileIdentity WorkIdentity; // the work file this run made
FileIdentity WorkWritten;  // and how it stood when it was complete
uint64_t CopiedRecords = 0;
uint64_t CopiedHash = 0;   // of the records as read, before the pass changed them
// The records the pass changed, in order: the record number shifted left by
// two, with the bits of what it changed. A board that writes a copied record
// in the old file after the replacement gets its record merged into the new
// index with these changes made again. The list is bounded, so that the
// run's memory does not grow with the index: past the bound such a merge is
// not attempted and the run says the board's change may be missing.
constexpr uint64_t PassMarked = 1, PassRepairedDate = 2;
constexpr size_t PassChangesMax = size_t(1) << 15;  // 256 KB
std::vector<uint64_t> PassChanges;
bool PassChangesWhole = true;
uint64_t DeletedBeforeCount = 0;
std::vector<int64_t> SurplusBeforeCount;

uint16_t Word(const uint8_t* record, size_t offset) {
    return uint16_t(record[offset] | (record[offset + 1] << 8));
}

std::string WorkFileName(std::string_view name) { return Deletion.WorkFolder + std::string(name); }

// Four independent lanes, so that the multiplications overlap: the copy
// hashes every record it reads.
uint64_t HashRecord(uint64_t hash, const uint8_t* record) {
    constexpr uint64_t Mix = 0x9E3779B97F4A7C15ull;
    uint64_t a = hash, b = hash + 1, c = hash + 2, d = hash + 3;
    size_t i = 0;
    for (; i + 32 <= IndexRecordSize; i += 32) {
        uint64_t w[4];
        std::memcpy(w, record + i, sizeof w);
        a = (a ^ w[0]) * Mix;
        b = (b ^ w[1]) * Mix;
        c = (c ^ w[2]) * Mix;
        d = (d ^ w[3]) * Mix;
    }
    uint64_t tail[4] = {};
    std::memcpy(tail, record + i, IndexRecordSize - i);
    a = (a ^ tail[0]) * Mix;
    b = (b ^ tail[1]) * Mix;
    c = (c ^ tail[2]) * Mix;
    d = (d ^ tail[3]) * Mix;
    uint64_t h = ((a ^ (b >> 29)) * Mix) ^ ((c ^ (d >> 31)) * Mix) ^ (b << 7) ^ (d << 13);
    return (h ^ (h >> 32)) * Mix;
}

// The index is untouched; an incomplete work file would only keep the disk
// full for the board, so it goes before the run ends.
[[noreturn]] void AbandonWorkFile(uint16_t code, std::string_view workName) {
    RecordClose(Deletion.WorkFile);
    DosRemoveOnFailure({}, -1);
    FileIdentity named;
    bool exists = false;
    if (DosNameIdentity(WorkFileName(workName), named, exists) == DosOk && exists && SameFile(named, WorkIdentity))
        DosErase(WorkFileName(workName));
    RunTimeError(code, WorkFileName(workName));
}

// Another writer kept the run from putting its result in place: the index
// stays as that writer left it, and the run's own work file goes.
[[noreturn]] void WriterInTheWay(const std::string& what) {
    RecordClose(Deletion.IndexFile);
    RecordClose(Deletion.WorkFile);
    FileLocksClose(IndexLocks);
    FileLocksClose(NewIndexLocks);
    ScreenCursorMode(0);
    ScreenGotoRC(23, 1);
    DosExitWithMessage(ExitWriterInTheWay, "Vexlor: " + ShownName(what) + "; the index was left as it is");
}

bool SameState(const FileIdentity& a, const FileIdentity& b) {
    return a.Size == b.Size && a.ModifiedNs == b.ModifiedNs;
}

// A process that has the index open for writing would write into the old
// file once it is replaced. Our locks are let go while it is waited for, so
// that a board that locks can finish its write. The look at every process
// is slow (tens of milliseconds as root), so it is made once before each
// rename and waited on only when that found a writer.
bool WriterSeen = false;

// False when a process still holds the index the copy read open for
// writing after WriterWaitMs; `writer` then names it.
bool WaitUntilNoWriter(OpenWriter& writer) {
    int64_t until = DosClockMs() + WriterWaitMs;
    while (DosFindWriter(SeenIndex, writer)) {
        if (DosClockMs() >= until) return false;
        DosSleepMs(20);
    }
    return true;
}

std::string OpenForWritingBy(const OpenWriter& writer) {
    return Deletion.IndexTarget + " is open for writing by process " + std::to_string(writer.Pid) + " (" + writer.Command + ")";
}

void WaitForWriters() {
    OpenWriter writer;
    if (!WriterSeen) return;
    WriterSeen = false;
    if (!DosFindWriter(SeenIndex, writer)) return;
    FileLocksRelease(IndexLocks);
    if (!WaitUntilNoWriter(writer)) WriterInTheWay(OpenForWritingBy(writer));
}

void TakeIndexLock(bool exclusive) {
    bool got = false;
    DosCheck(FileLocksTake(IndexLocks, exclusive, BoardLockWaitMs, got), Deletion.IndexTarget);
    if (!got) WriterInTheWay(Deletion.IndexTarget + " stayed locked by another program");
}

}  // namespace

uint16_t RecordAreaNumber(const uint8_t* record) { return Word(record, AreaNumberOffset); }
uint16_t RecordReceiptWord(const uint8_t* record) { return Word(record, ReceiptWordOffset); }
bool RecordIsDeleted(const uint8_t* record) { return record[IsDeletedOffset] != 0; }
bool RecordIsKept(const uint8_t* record) { return (record[AttributeBitsOffset] & KeepBit) != 0; }
bool RecordIsPrivate(const uint8_t* record) { return record[IsPrivateOffset] != 0; }

std::string_view RecordDateText(const uint8_t* record) {
    uint8_t length = record[DateTextOffset];
    if (length > DateTextField) length = DateTextField;
    return {reinterpret_cast<const char*>(record + DateTextOffset + 1), length};
}

void GuardIndex() {
    DosCheck(FileLocksOpen(IndexLocks, Deletion.IndexTarget), Deletion.IndexTarget);
    TakeIndexLock(false);
    // The lock and the reading must be on one file: the board may have put
    // another in its place between the two opens. And the copy must end
    // where the file stands now: a board that appended while the lock was
    // waited for is past the end the reading saw when it was opened.
    for (int tries = 0;; ++tries) {
        FileIdentity locked, reading;
        DosCheck(FileLocksIdentity(IndexLocks, locked), Deletion.IndexTarget);
        DosCheck(RecordIdentity(Deletion.IndexFile, reading), Deletion.IndexTarget);
        if (SameFile(locked, reading) && uint64_t(reading.Size) / IndexRecordSize == Deletion.IndexFile.Size) {
            SeenIndex = reading;
            break;
        }
        if (tries == MaxRestarts) WriterInTheWay("the board kept replacing " + Deletion.IndexTarget);
        DosCheck(RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize), Deletion.IndexTarget);
    }
    DosCheck(RecordReadAhead(Deletion.IndexFile), Deletion.IndexTarget);
    CopiedRecords = 0;
    CopiedHash = 0;
    PassChanges.clear();
    PassChangesWhole = true;
    // A write from now on changes the modification time the pass compares.
    DosSleepMs(TimestampStepMs);
}

uint16_t CreateWorkFile(std::string_view workName) {
    std::string work = WorkFileName(workName);
    uint16_t code = RecordCreate(Deletion.WorkFile, work, IndexRecordSize);
    if (code != DosOk) return code;
    code = RecordTakeOwnershipOf(Deletion.WorkFile, Deletion.IndexFile);
    if (code == DosOk) code = RecordIdentity(Deletion.WorkFile, WorkIdentity);
    if (code != DosOk) return code;
    DosRemoveOnFailure(work, Deletion.WorkFile.Handle);
    return DosOk;
}

namespace {

// Reads from the index's current position to its end into the work file.
void CopyOn(void (*action)(uint8_t* record), std::string_view workName, bool toEnd) {
    uint32_t blocks = 0;
    while (toEnd || !RecordEof(Deletion.IndexFile)) {
        uint32_t got = 0;
        uint16_t code = RecordRead(Deletion.IndexFile, RecordBuffer, RecordsPerBlock, &got);
        if (code != DosOk) AbandonWorkFile(code, workName);
        for (uint32_t i = 0; i < got; ++i) {
            uint8_t* record = RecordBuffer + size_t(i) * IndexRecordSize;
            CopiedHash = HashRecord(CopiedHash, record);
            uint8_t deleted = record[IsDeletedOffset];
            uint8_t date[DateTextField + 1];
            std::memcpy(date, record + DateTextOffset, sizeof date);
            action(record);
            uint64_t changed = (record[IsDeletedOffset] != deleted ? PassMarked : 0) |
                               (std::memcmp(date, record + DateTextOffset, sizeof date) != 0 ? PassRepairedDate : 0);
            if (changed && PassChangesWhole) {
                if (PassChanges.size() == PassChangesMax)
                    PassChangesWhole = false;
                else
                    PassChanges.push_back((CopiedRecords + i) << 2 | changed);
            }
        }
        CopiedRecords += got;
        code = RecordWrite(Deletion.WorkFile, RecordBuffer, got);
        if (code == DosOk && ++blocks % BlocksPerFlush == 0) code = RecordStartFlush(Deletion.WorkFile);
        if (code != DosOk) AbandonWorkFile(code, workName);
        // Less than one whole record left (or the index shrank under us).
        if (got == 0) break;
    }
}

// The records the pass copied are still those in the index.
bool CopyStillHolds(std::string_view workName) {
    uint16_t code = RecordSeek(Deletion.IndexFile, 0);
    if (code != DosOk) AbandonWorkFile(code, workName);
    uint64_t hash = 0, left = CopiedRecords;
    while (left > 0) {
        uint32_t want = left < RecordsPerBlock ? uint32_t(left) : RecordsPerBlock;
        uint32_t got = 0;
        code = RecordRead(Deletion.IndexFile, RecordBuffer, want, &got);
        if (code != DosOk) AbandonWorkFile(code, workName);
        if (got != want) return false;
        for (uint32_t i = 0; i < got; ++i) hash = HashRecord(hash, RecordBuffer + size_t(i) * IndexRecordSize);
        left -= got;
    }
    return hash == CopiedHash;
}

enum class Settling { Still, Restart };

// Holds the index still under a write lock and makes the copy match it:
// records the board appended go through the pass; any other change (the
// index replaced, shorter, or a copied record changed) needs the pass again.
Settling SettleIndex(const PassSteps& pass) {
    for (int round = 0; round < MaxRounds; ++round) {
        WaitForWriters();
        TakeIndexLock(true);
        FileIdentity named, now;
        bool exists = false;
        DosCheck(DosNameIdentity(Deletion.IndexTarget, named, exists), Deletion.IndexTarget);
        if (!exists || !SameFile(named, SeenIndex)) return Settling::Restart;
        DosCheck(RecordIdentity(Deletion.IndexFile, now), Deletion.IndexTarget);
        if (uint64_t(now.Size) / IndexRecordSize < CopiedRecords) return Settling::Restart;
        if (SameState(now, SeenIndex)) return Settling::Still;
        // Written since: once a timestamp step has passed after this look,
        // a later write shows again, and one before it is in what is read.
        DosSleepMs(TimestampStepMs);
        if (!CopyStillHolds(pass.WorkName)) return Settling::Restart;
        CopyOn(pass.Record, pass.WorkName, true);
        SeenIndex.Size = now.Size;
        SeenIndex.ModifiedNs = now.ModifiedNs;
    }
    return Settling::Restart;
}

void RestartPass(const PassSteps& pass) {
    RecordClose(Deletion.IndexFile);
    RecordClose(Deletion.WorkFile);
    DosRemoveOnFailure({}, -1);
    FileLocksClose(IndexLocks);
    pass.Restart();
    DosCheck(RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize), Deletion.IndexTarget);
    GuardIndex();
    DosCheck(CreateWorkFile(pass.WorkName), WorkFileName(pass.WorkName));
    pass.Run();
}

// Just before the rename: a write lock on the work file, which is then the
// index, so that a board that locks and opens the new index by name waits
// until what it wrote into the old one is carried over.
void LockWorkFile(const std::string& work) {
    DosCheck(FileLocksOpen(NewIndexLocks, work), work);
    DosCheck(FileLocksIdentity(NewIndexLocks, WorkWritten), work);
    if (!SameFile(WorkWritten, WorkIdentity)) WriterInTheWay(work + " is no longer the work file this run wrote");
    bool got = false;
    DosCheck(FileLocksTake(NewIndexLocks, true, BoardLockWaitMs, got), work);
    if (!got) WriterInTheWay(work + " stayed locked by another program");
}

const std::string LostChange = " while it was being replaced; its last change may be missing";

[[noreturn]] void BoardWroteDuringReplacement() { WriterInTheWay("the board wrote into " + Deletion.IndexTarget + LostChange); }

RecordFile NewIndex;  // the new index read back, for the merge
uint8_t NewIndexBuffer[RecordsPerBlock * IndexRecordSize];

void ReadWhole(RecordFile& file, uint8_t* buffer, uint32_t want) {
    uint32_t got = 0;
    DosCheck(RecordRead(file, buffer, want, &got), Deletion.IndexTarget);
    if (got != want) BoardWroteDuringReplacement();
}

// Copied records the board changed in the old file go into the new index as
// the board left them, with the pass's own changes made again: its mark, and
// its repair of a date that still does not read.
void MergeCopiedPart() {
    if (!PassChangesWhole) BoardWroteDuringReplacement();
    DosCheck(RecordSeek(Deletion.IndexFile, 0), Deletion.IndexTarget);
    DosCheck(RecordOpenRead(NewIndex, Deletion.IndexTarget, IndexRecordSize), Deletion.IndexTarget);
    FileIdentity reading;
    DosCheck(RecordIdentity(NewIndex, reading), Deletion.IndexTarget);
    if (!SameFile(reading, WorkWritten)) BoardWroteDuringReplacement();
    size_t next = 0;
    for (uint64_t at = 0; at < CopiedRecords;) {
        uint32_t want = CopiedRecords - at < RecordsPerBlock ? uint32_t(CopiedRecords - at) : RecordsPerBlock;
        ReadWhole(Deletion.IndexFile, RecordBuffer, want);
        ReadWhole(NewIndex, NewIndexBuffer, want);
        for (uint32_t i = 0; i < want; ++i) {
            uint8_t* board = RecordBuffer + size_t(i) * IndexRecordSize;
            const uint8_t* ours = NewIndexBuffer + size_t(i) * IndexRecordSize;
            uint64_t n = at + i;
            while (next < PassChanges.size() && (PassChanges[next] >> 2) < n) ++next;
            uint64_t changed = next < PassChanges.size() && (PassChanges[next] >> 2) == n ? PassChanges[next] & 3 : 0;
            if (changed & PassMarked) board[IsDeletedOffset] = ours[IsDeletedOffset];
            if ((changed & PassRepairedDate) && DateTextToDay(RecordDateText(board)) == 0)
                RepairDateText(board + DateTextOffset);
            if (std::memcmp(board, ours, IndexRecordSize) == 0) continue;
            DosCheck(RecordSeek(Deletion.WorkFile, n), Deletion.IndexTarget);
            DosCheck(RecordWrite(Deletion.WorkFile, board, 1), Deletion.IndexTarget);
        }
        at += want;
    }
    DosCheck(RecordClose(NewIndex), Deletion.IndexTarget);
}

// A process that opened the old index before the rename writes into it once
// our lock on it goes, and a board without locks may have written it in the
// moment of the rename. Such writers are waited for (a bounded time), and
// what they wrote is carried into the new index: appended records through
// the pass, changed ones merged. The new index stays locked meanwhile.
void CarryOverOldIndex(const PassSteps& pass) {
    // A board whose open found the old index by name just before the rename
    // has its handle a moment later: only then does the look at the
    // processes see it, or the old file show its write.
    DosSleepMs(TimestampStepMs);
    OpenWriter writer;
    bool writing = DosFindWriter(SeenIndex, writer);
    FileIdentity old;
    DosCheck(RecordIdentity(Deletion.IndexFile, old), Deletion.IndexTarget);
    if (!writing && SameState(old, SeenIndex)) return;
    FileLocksRelease(IndexLocks);
    bool stayed = writing && !WaitUntilNoWriter(writer);
    // Only a writer without locks can have changed the new index meanwhile:
    // what it wrote there cannot be told from what the board wrote before.
    FileIdentity now;
    DosCheck(FileLocksIdentity(NewIndexLocks, now), Deletion.IndexTarget);
    if (!SameState(now, WorkWritten)) BoardWroteDuringReplacement();
    DosCheck(RecordIdentity(Deletion.IndexFile, old), Deletion.IndexTarget);
    uint64_t oldRecords = uint64_t(old.Size) / IndexRecordSize;
    if (oldRecords < CopiedRecords) BoardWroteDuringReplacement();
    DosCheck(RecordOpenWrite(Deletion.WorkFile, Deletion.IndexTarget, IndexRecordSize), Deletion.IndexTarget);
    FileIdentity updating;
    DosCheck(RecordIdentity(Deletion.WorkFile, updating), Deletion.IndexTarget);
    if (!SameFile(updating, WorkWritten)) BoardWroteDuringReplacement();
    if (!CopyStillHolds(pass.WorkName)) MergeCopiedPart();
    uint64_t expected = uint64_t(WorkWritten.Size) / IndexRecordSize;
    if (oldRecords > CopiedRecords) {
        // The report of pass 1 is written again with them.
        if (pass.Unsettle) pass.Unsettle();
        DosCheck(RecordSeek(Deletion.IndexFile, CopiedRecords), Deletion.IndexTarget);
        DosCheck(RecordSeek(Deletion.WorkFile, expected), Deletion.IndexTarget);
        uint64_t before = CopiedRecords;
        CopyOn(pass.Record, pass.WorkName, true);
        expected += CopiedRecords - before;
        if (pass.Settled) pass.Settled();
    }
    DosCheck(RecordSync(Deletion.WorkFile), Deletion.IndexTarget);
    DosCheck(RecordClose(Deletion.WorkFile), Deletion.IndexTarget);
    DosCheck(FileLocksIdentity(NewIndexLocks, now), Deletion.IndexTarget);
    if (uint64_t(now.Size) / IndexRecordSize != expected) BoardWroteDuringReplacement();
    if (stayed) WriterInTheWay(OpenForWritingBy(writer) + ", which opened it" + LostChange);
    // A writer the look at the processes cannot see may still have written.
    FileIdentity after;
    DosCheck(RecordIdentity(Deletion.IndexFile, after), Deletion.IndexTarget);
    if (!SameState(after, old)) BoardWroteDuringReplacement();
}

}  // namespace

void RunBlockLoop(void (*action)(uint8_t* record), std::string_view workName) { CopyOn(action, workName, false); }

void ReplaceIndex(const PassSteps& pass) {
    std::string work = WorkFileName(pass.WorkName);
    int restarts = 0;
    for (int round = 0;; ++round) {
        if (round == MaxRounds) WriterInTheWay("the board kept changing " + Deletion.IndexTarget + " during the run");
        if (SettleIndex(pass) == Settling::Restart) {
            if (++restarts > MaxRestarts)
                WriterInTheWay("the board kept changing " + Deletion.IndexTarget + " during the run");
            RestartPass(pass);
            continue;
        }
        if (pass.Settled) pass.Settled();
        uint16_t code = RecordSync(Deletion.WorkFile);
        if (code != DosOk) AbandonWorkFile(code, pass.WorkName);
        // Last look before the rename, under the write lock: the index as
        // the copy holds it, and nobody who opened it meanwhile (a board
        // waiting for our lock would write into the old file afterwards).
        // The slow look at other processes first, the quick one at the
        // index last, so that little time is left between it and the rename.
        OpenWriter writer;
        WriterSeen = DosFindWriter(SeenIndex, writer);
        // Only the file this run wrote takes the index's place.
        FileIdentity named, now;
        bool exists = false;
        DosCheck(DosNameIdentity(work, named, exists), work);
        if (!exists || !SameFile(named, WorkIdentity))
            WriterInTheWay(work + " is no longer the work file this run wrote");
        DosCheck(RecordIdentity(Deletion.IndexFile, now), Deletion.IndexTarget);
        if (!WriterSeen && SameState(now, SeenIndex)) break;
        if (pass.Unsettle) pass.Unsettle();
    }
    LockWorkFile(work);
    uint16_t code = RecordClose(Deletion.WorkFile);
    if (code != DosOk) AbandonWorkFile(code, pass.WorkName);
    DosCheck(DosReplace(work, Deletion.IndexTarget), work);
    DosRemoveOnFailure({}, -1);
    CarryOverOldIndex(pass);
    DosCheck(RecordClose(Deletion.IndexFile), Deletion.IndexTarget);
    FileLocksClose(IndexLocks);
    // Let go before the close: should the close fail and leave the handle
    // open, its lock would keep the next pass from the new index.
    FileLocksRelease(NewIndexLocks);
    FileLocksClose(NewIndexLocks);
}

void OpenCountPassFiles() {
    DeletedBeforeCount = Deletion.DeletedCount;
    SurplusBeforeCount = Deletion.LiveCount;
    DosCheck(RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize), Deletion.IndexTarget);
    GuardIndex();
    DosCheck(CreateWorkFile(CountWorkName), WorkFileName(CountWorkName));
}

void RestartCountPass() {
    Deletion.DeletedCount = DeletedBeforeCount;
    Deletion.LiveCount = SurplusBeforeCount;
}
