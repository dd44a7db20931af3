// The message index: its record fields, the hash of records that tells a
// change, and the work file a pass writes.
#include <cstring>

#include "vexlor/vexlor.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_records.h"
#include "platform/sharing/board_sharing.h"
#include "platform/sharing/stop_note.h"

uint8_t RecordBuffer[RecordsPerBlock * IndexRecordSize];

namespace {

uint16_t Word(const uint8_t* record, size_t offset) {
    return uint16_t(record[offset] | (record[offset + 1] << 8));
}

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

}  // namespace

uint64_t HashRecords(uint64_t hash, const uint8_t* records, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) hash = HashRecord(hash, records + size_t(i) * IndexRecordSize);
    return hash;
}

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

uint16_t CreateWorkFile(std::string_view workName) {
    std::string work = Deletion.WorkFolder + std::string(workName);
    uint16_t code = RecordCreate(Deletion.WorkFile, work, IndexRecordSize);
    if (code != DosOk) return code;
    // Armed at once: a run stopped from here on leaves no work file.
    DosRemoveOnFailure(work, Deletion.WorkFile.Handle);
    // Once this file is the index, a stopped run says what it holds.
    DosStopNoteFile(Deletion.WorkFile.Handle,
                    "Vexlor: stopped: " + Deletion.IndexTarget +
                        (workName == AgeWorkName ? " holds pass 1's marks, not pass 2's (the next run makes them)"
                                                 : " holds the marks of both passes") +
                        "; no work file is left behind.");
    code = RecordTakeOwnershipOf(Deletion.WorkFile, Deletion.IndexFile);
    if (code == DosOk) code = RecordIdentity(Deletion.WorkFile, Deletion.Replacement.WorkIdentity);
    return code;
}
