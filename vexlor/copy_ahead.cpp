// How the index's bytes reach a pass's work file; see copy_ahead.h.
#include "vexlor/copy_ahead.h"

#include "vexlor/vexlor.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_records.h"

namespace {

// A window of about 8 MB, as large as the parts whose write-back the pass
// starts: few calls, and the kernel's copy stays close ahead of the loop.
constexpr uint64_t WindowRecords = BlocksPerFlush * uint64_t(RecordsPerBlock);

}  // namespace

uint16_t AheadOfBlock(uint64_t copied, bool witnessed) {
    RecordFile& work = Deletion.WorkFile;
    ReplacementState& r = Deletion.Replacement;
    uint64_t end = Deletion.IndexFile.Size;
    if (copied == 0 && work.Size == 0) {
        uint16_t code = RecordReserve(work, end);
        if (code != DosOk) return code;
    }
    if (!witnessed || r.SendRefused) return DosOk;
    if (work.Position >= end || work.Position >= copied + RecordsPerBlock) return DosOk;
    uint64_t want = end - work.Position < WindowRecords ? end - work.Position : WindowRecords;
    uint64_t sent = 0;
    bool refused = false;
    uint16_t code = RecordSendFrom(work, Deletion.IndexFile, work.Position, want, sent, refused);
    // Where the kernel cannot, the blocks are written as read, from here on.
    if (refused) r.SendRefused = true;
    return code;
}

uint16_t PutBlock(uint64_t copied, const uint8_t* block, uint32_t got, const bool* changed) {
    RecordFile& work = Deletion.WorkFile;
    // Records [0, inWork) of the block are in the work file already.
    uint64_t ahead = work.Position > copied ? work.Position - copied : 0;
    uint32_t inWork = ahead < got ? uint32_t(ahead) : got;
    uint32_t first = 0;
    while (first < inWork && !changed[first]) ++first;
    // Still one write a block at most: from its first changed record to its
    // last, or to its end where the work file lacks the rest.
    if (inWork < got) {
        if (work.Position != copied + first) {
            uint16_t code = RecordSeek(work, copied + first);
            if (code != DosOk) return code;
        }
        return RecordWrite(work, block + size_t(first) * IndexRecordSize, got - first);
    }
    if (first == got) return DosOk;
    uint32_t last = got - 1;
    while (!changed[last]) --last;
    return RecordWriteAt(work, copied + first, block + size_t(first) * IndexRecordSize, last - first + 1);
}

uint16_t DropAhead(uint64_t copied) {
    RecordFile& work = Deletion.WorkFile;
    if (work.Position <= copied) return DosOk;
    return RecordCut(work, copied);
}
