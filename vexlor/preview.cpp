// The preview of a deletion run: the board judged exactly as a run judges it,
// told on standard output, and nothing on the disk changed. No work file, no
// replaced index, no VEXLOR.LOG, no MSGERR.LOG. The index is read twice:
// once for pass 1's counts, and once more for the marks of both passes, pass
// 1 judged again in memory so that pass 2 sees its marks.
#include "common/screen.h"
#include "vexlor/vexlor.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_output.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_text.h"

namespace {

constexpr size_t OutputFlushAt = 32768;
constexpr const char* StdoutName = "standard output";

PreviewState& P() { return Deletion.Preview; }

constexpr uint64_t FingerprintStart = 14695981039346656037ull;

// The bytes that a judgement looks at (date text to receipt word), folded
// into a running FNV-1a hash.
uint64_t Fold(uint64_t hash, const uint8_t* record) {
    for (size_t i = DateTextOffset; i < ReceiptWordOffset + 2; ++i) hash = (hash ^ record[i]) * 1099511628211ull;
    return hash;
}

std::string MarkPrefix(uint16_t area, uint64_t n, int pass) {
    return "Area " + RightAligned(NumberText(area), 3) + " message " + RightAligned(NumberText(n), 7) + " pass " +
           NumberText(pass) + ": ";
}

void ReadWholeIndex(void (*action)(uint8_t* record)) {
    while (!RecordEof(Deletion.IndexFile)) {
        uint32_t got = 0;
        DosCheck(RecordRead(Deletion.IndexFile, RecordBuffer, RecordsPerBlock, &got), Deletion.IndexFile.Name);
        for (uint32_t i = 0; i < got; ++i) action(RecordBuffer + size_t(i) * IndexRecordSize);
        if (got == 0) break;
    }
}

// One whole read under its heading, the pass's counter on `row`; "none"
// when `listed` stayed 0.
void ListSection(uint8_t row, std::string_view pass, std::string_view heading, void (*action)(uint8_t* record),
                 const uint64_t& listed) {
    ScreenWrite(row, 1, -1, pass);
    PreviewLine(heading);
    ReadWholeIndex(action);
    if (listed == 0) PreviewLine("none");
    PreviewLine("");
}

// A log that the run would refuse to write ends the preview as it would end
// the run.
void PreviewLogCheck(std::string_view name = ErrorLogName, bool append = true) {
    uint16_t code = TextCheckWrite(name, append);
    if (code == DosOk || code == DosFileNotFound || code == DosPathNotFound) return;
    PreviewFlush();
    RunTimeError(code, name);
}

void PreviewAgeRecord(uint8_t* record) {
    P().FirstFingerprint = Fold(P().FirstFingerprint, record);
    ++Deletion.MessageNumber;
    ShowNumber(8, Deletion.MessageNumber);
    AgeJudgement j = JudgeAgeRecord(record);
    if (j.Verdict == AgeVerdict::BadDate) {
        // The run would stop at its first entry where it cannot append one.
        if (++P().BadDateCount == 1) PreviewLogCheck();
        PreviewLine(ShowBadDate(Deletion.MessageNumber));
    }
    if (AgeCountsLive(j)) ++Deletion.LiveCount[j.Area];
}

void PreviewMarkRecord(uint8_t* record) {
    P().SecondFingerprint = Fold(P().SecondFingerprint, record);
    ++Deletion.CountNumber;
    ShowNumber(10, Deletion.CountNumber);
    AgeJudgement j = JudgeAgeRecord(record);
    if (AgeMarks(j)) {
        ++Deletion.DeletedCount;
        PreviewLine(AgeMarkLine(Deletion.CountNumber, j));
    } else if (TakeSurplus(record)) {
        ++Deletion.DeletedCount;
        PreviewLine(SurplusMarkLine(Deletion.CountNumber, RecordAreaNumber(record)));
    }
}

}  // namespace

bool PreviewRequested() {
    std::string value = DosGetEnv("VEXLOR_PREVIEW");
    return !value.empty() && value != "0";
}

void PreviewLine(std::string_view text) {
    P().Output += text;
    P().Output += "\r\n";
    if (P().Output.size() >= OutputFlushAt) PreviewFlush();
}

void PreviewFlush() {
    if (P().Output.empty()) return;
    std::string pending;
    pending.swap(P().Output);
    DosCheck(DosWriteStdout(pending), StdoutName);
}

void PreviewProblem(std::string_view message, uint8_t code) {
    std::string_view cut = message.substr(0, ErrorMessageMax);
    if (code == 0) {
        PreviewLogCheck();
        PreviewLine(ShownName(cut));
        return;
    }
    // As a run's abort shows it, and then on standard output, since the
    // preview keeps no log.
    ShowAbort(cut);
    PreviewFlush();
    DosStdoutPlainLines();
    PreviewLine(ShownName(cut));
    // The line that says where the run looked and what to do, as a run tells it.
    if (!Deletion.ErrorLog.AbortHint.empty()) PreviewLine(ShownName(Deletion.ErrorLog.AbortHint));
    PreviewFlush();
    DosExit(code);
}

std::string AgeMarkLine(uint64_t n, const AgeJudgement& j) {
    std::string line = MarkPrefix(j.Area, n, 1);
    switch (j.Verdict) {
        case AgeVerdict::OldPublic:
        case AgeVerdict::OldPrivate:
            line += NumberText(j.Age) + " days old, " + (j.Verdict == AgeVerdict::OldPublic ? "public" : "private") +
                    " limit " + NumberText(j.Limit) + " days";
            break;
        case AgeVerdict::ReceivedPrivate: line += "received private mail, which the area deletes"; break;
        default: line += "not marked"; break;
    }
    return line;
}

std::string SurplusMarkLine(uint64_t n, uint16_t area) {
    return MarkPrefix(area, n, 2) + "surplus over the area's maximum of " + NumberText(Deletion.MaxMessages[area]);
}

void PreviewOpenIndex() {
    Deletion.MessagePath = MessageDirectory();
    if (Deletion.MessagePath.empty()) {
        HintNoConfiguration();
        PreviewProblem("Couldn't find your configuration file!", 5);
    }
    std::string index = Deletion.MessagePath + IndexName;
    // The index the run would read, refused where the run refuses it.
    FindIndexTarget(false);
    if (uint16_t opened = RecordOpenRead(Deletion.IndexFile, Deletion.IndexTarget, IndexRecordSize); opened != DosOk) {
        HintIndexNotOpened(opened);
        PreviewProblem("Couldn't open " + index, 5);
    }
}

void PreviewAgePass() {
    Deletion.MessageNumber = 0;
    P().BadDateCount = 0;
    P().FirstFingerprint = FingerprintStart;
    ListSection(8, "Pass 1 -- ", "Entries MSGERR.LOG would get:", PreviewAgeRecord, P().BadDateCount);
}

void PreviewRunReport() {
    PreviewLogCheck(RunReportName, false);
    PreviewLine("VEXLOR.LOG would read:");
    for (const std::string& line : RunReportLines()) PreviewLine(line);
    PreviewLine("");
    ScreenWrite(9, 1, -1, "Preview: no file is changed.");
}

void PreviewMarks() {
    // From the start of the index once more, as pass 2 would read it.
    std::string index = Deletion.IndexFile.Name;
    DosCheck(RecordClose(Deletion.IndexFile), index);
    DosCheck(RecordOpenRead(Deletion.IndexFile, index, IndexRecordSize), index);
    Deletion.CountNumber = 0;
    P().SecondFingerprint = FingerprintStart;
    ListSection(10, "Pass 2 -- ", "Messages the run would mark deleted:", PreviewMarkRecord, Deletion.DeletedCount);
    DosCheck(RecordClose(Deletion.IndexFile), index);
}

void StartPreview() {
    Deletion.Previewing = true;
    Deletion.ProblemsTo = PreviewProblem;
}

bool PreviewIndexChanged() { return Deletion.CountNumber != Deletion.MessageNumber || P().SecondFingerprint != P().FirstFingerprint; }

void PreviewFinish() {
    std::string total = NumberText(Deletion.DeletedCount) + " messages would be deleted";
    PreviewLine(total);
    ScreenWrite(15, 1, 7, total);
    bool changed = PreviewIndexChanged();
    if (changed)
        PreviewLine("MESSAGES.PTR changed while the preview read it, so these lists may not fit it: "
                    "preview again while the board is quiet.");
    PreviewFlush();
    ScreenCursorMode(0);
    ScreenGotoRC(23, 1);
    if (changed) DosExit(76);
}

void PreviewRun() {
    PreviewOpenIndex();
    // On the terminal the lists go out as lines it scrolls; the run's screen
    // would show only their last screenful.
    if (DosStdoutIsConsole()) {
        ScreenGotoRC(8, 1);
        ScreenCursorMode(0);
        DosStdoutPlainLines();
    }
    PreviewLine("Preview of a deletion run: no file is changed.");
    PreviewLine("");
    PreviewAgePass();
    PreviewRunReport();
    PreviewMarks();
    PreviewFinish();
}
