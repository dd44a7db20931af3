// The message index: its record fields, the block loop that both passes
// copy it with, and the replacement of the index by a finished work file.
#include "vexlor/vexlor.h"

uint8_t RecordBuffer[RecordsPerBlock * IndexRecordSize];

namespace {

// The work file goes to the disk while the pass runs, every this many
// blocks (about 8 MB), so that the sync before the replacement is short.
constexpr uint32_t BlocksPerFlush = 200;

uint16_t Word(const uint8_t* record, size_t offset) {
    return uint16_t(record[offset] | (record[offset + 1] << 8));
}

std::string FullName(std::string_view name) { return MessagePath + std::string(name); }

// The index is untouched; an incomplete work file would only keep the disk
// full for the board, so it goes before the run ends.
[[noreturn]] void AbandonWorkFile(uint16_t code, std::string_view workName) {
    RecordClose(WorkFile);
    DosErase(FullName(workName));
    RunTimeError(code, FullName(workName));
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

void RunBlockLoop(void (*action)(uint8_t* record), std::string_view workName) {
    uint32_t blocks = 0;
    while (!RecordEof(IndexFile)) {
        uint32_t got = 0;
        DosCheck(RecordRead(IndexFile, RecordBuffer, RecordsPerBlock, &got), IndexFile.Name);
        for (uint32_t i = 0; i < got; ++i) action(RecordBuffer + size_t(i) * IndexRecordSize);
        uint16_t code = RecordWrite(WorkFile, RecordBuffer, got);
        if (code == DosOk && ++blocks % BlocksPerFlush == 0) code = RecordStartFlush(WorkFile);
        if (code != DosOk) AbandonWorkFile(code, workName);
        // Less than one whole record left (or the index shrank under us).
        if (got == 0) break;
    }
}

void ReplaceIndex(std::string_view workName) {
    std::string work = FullName(workName);
    std::string index = FullName(IndexName);
    uint16_t code = RecordSync(WorkFile);
    if (code != DosOk) AbandonWorkFile(code, workName);
    DosCheck(RecordClose(IndexFile), index);
    code = RecordClose(WorkFile);
    if (code != DosOk) AbandonWorkFile(code, workName);
    DosCheck(DosReplace(work, index), work);
}

void OpenCountPassFiles() {
    std::string index = FullName(IndexName);
    std::string work = FullName(CountWorkName);
    DosCheck(RecordOpenRead(IndexFile, index, IndexRecordSize), index);
    DosCheck(RecordCreate(WorkFile, work, IndexRecordSize), work);
}
